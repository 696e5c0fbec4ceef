/*
 * Flattens each result of splitDosPath into one string, so that drive, root, components and fault
 * are compared at once. shapeOf looks at the fault first and gives its name alone, so whatever
 * else a faulty path holds is not compared.
 */
#include "dos/dos_path.h"

#include <gtest/gtest.h>

#include <string>

namespace dtw::dos {
namespace {

// The components joined with "|", or the fault's name.
std::string shapeOf(const DosPath& path) {
  if (path.fault == DosPath::Fault::Nul) return "NUL";
  if (path.fault == DosPath::Fault::AboveDriveRoot) return "ABOVE";
  std::string shape;
  // A drive of 0 means that the name gave none. The colon goes with the letter, so "C:BBS" and
  // "C:\BBS" differ only in the root mark.
  if (path.drive != 0) shape += std::string(1, path.drive) + ":";
  if (path.rooted) shape += "\\";
  for (std::size_t i = 0; i < path.components.size(); ++i) {
    if (i > 0) shape += "|";
    shape += path.components[i];
  }
  return shape;
}

TEST(DosPathSplit, DrivesRootsAndDots) {
  struct Case {
    // A view with its own length, because a C string would end at the NUL: "DIR1.TXT", the NUL and
    // ".NEW" make 13 characters. The last row also climbs above the root, and the NUL wins.
    std::string_view name;
    std::string shape;
  } cases[] = {
      {"C:\\BBS\\udlog3.txt", "C:\\BBS|udlog3.txt"},
      {"c:BBS/udlog3.txt", "C:BBS|udlog3.txt"},
      {"DW-FILE.DAT", "DW-FILE.DAT"},
      {"\\tmp\\\\x\\", "\\tmp|x"},
      {"1:\\X", "1:|X"},  // no drive: a folder named "1:"
      {"C:\\BBS\\.\\..\\FILES\\.", "C:\\FILES"},
      {"C:\\GONE\\..\\BBS\\x\\y\\..\\..\\DIR1.TXT", "C:\\BBS|DIR1.TXT"},
      {"C:\\BBS\\..", "C:\\"},
      {"C:\\..", "ABOVE"},
      {"C:..\\DIR1.TXT", "ABOVE"},
      {"C:\\BBS\\..\\..\\OUTSIDE", "ABOVE"},
      // Without a drive, what the name cannot take back leads it.
      {"..\\..\\OUTSIDE\\x", "..|..|OUTSIDE|x"},
      {"BBS\\..\\..\\DIR1.TXT", "..|DIR1.TXT"},
      {"\\tmp\\..\\..\\x", "\\..|x"},
      {std::string_view("DIR1.TXT\0.NEW", 13), "NUL"},
      {std::string_view("C:\\..\\\0", 7), "NUL"},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(shapeOf(splitDosPath(each.name)), each.shape) << each.name;
  }
}

}  // namespace
}  // namespace dtw::dos
