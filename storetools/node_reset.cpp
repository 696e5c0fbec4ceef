/*
 * Zeroes the marker records of chosen nodes in an in-memory copy of the marker file, then replaces
 * the file if a byte changed. The file-level function drops repeated nodes, reads the bytes, keeps
 * a copy and has resetNodes blank the records. It then builds one report line per node from that
 * copy and the returned marker texts.
 */
#include "storetools/node_reset.h"

#include <algorithm>

#include "formats/marker_file.h"
#include "recordfiles/marker_file_io.h"
#include "storetools/store_listing.h"

namespace dtw {

std::vector<std::string> resetNodes(std::vector<std::uint8_t>& markers,
                                    std::span<const int> nodes) {
  std::vector<std::string> before;
  for (int node : nodes) {
    auto start = markers.begin() + static_cast<std::ptrdiff_t>(markerOffset(node));
    MarkerRecord record{};
    std::copy_n(start, kMarkerRecordSize, record.begin());
    // The text must be taken before the fill below, which wipes it from the buffer.
    before.emplace_back(markerText(record));
    std::fill_n(start, kMarkerRecordSize, std::uint8_t{0});
  }
  return before;
}

void resetNodesInMarkerFile(StageContext& context, std::span<const int> nodes, bool dryRun) {
  // Nodes 3, 1, 3 become 3, 1: first-seen order is kept, and before[i] later belongs to
  // distinct[i].
  std::vector<int> distinct;
  for (int node : nodes) {
    if (std::find(distinct.begin(), distinct.end(), node) == distinct.end()) {
      distinct.push_back(node);
    }
  }
  std::optional<std::vector<std::uint8_t>> markers =
      readMarkerFile(context, *std::max_element(distinct.begin(), distinct.end()));
  if (!markers) {
    context.console.writeStdout(
        std::string(kMarkerFileName) +
        " is not there: every node's log is counted from its start on the next "
        "run; nothing to reset\n");
    return;
  }
  // resetNodes edits the buffer in place, so this copy is what tells already empty records from
  // emptied ones.
  const std::vector<std::uint8_t> old = *markers;
  std::vector<std::string> before = resetNodes(*markers, distinct);
  std::string out;
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    std::string node = "node " + std::to_string(distinct[i]);
    auto start = old.begin() + static_cast<std::ptrdiff_t>(markerOffset(distinct[i]));
    if (std::all_of(start, start + kMarkerRecordSize, [](std::uint8_t b) { return b == 0; })) {
      out.append(node).append(": its record is empty already\n");
      continue;
    }
    out.append(node)
        .append(dryRun ? ": would empty its record (marker '" : ": record emptied (marker '")
        .append(shownName(before[i]))
        .append("'); its log is counted from its start on the next run\n");
  }
  // Equal only if every chosen record was all zeros beforehand; the file is then not replaced.
  if (*markers == old) {
    context.console.writeStdout(out + std::string(kMarkerFileName) + " is left as it is\n");
    return;
  }
  // Reached in a dry run too: in this function dryRun only selects the wording.
  replaceMarkerFile(context, *markers);
  context.console.writeStdout(
      out + std::string(kMarkerFileName) +
      (dryRun ? " would be written anew; nothing was written (dry run)\n" : " written anew\n"));
}

}  // namespace dtw
