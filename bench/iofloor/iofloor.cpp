// dtw_iofloor: the least file-system work any correct run of the program
// can do on a board, for the whole-run benchmarks to hold the program
// against (bench/floor-bench.sh). Never part of the program.
//
// Usage: dtw_iofloor PLAN
//
// PLAN is a text file of lines, each a tab-separated record:
//   read <TAB> PATH            a file of the run's input, read whole once
//   write <TAB> SIZE <TAB> PATH  a file the run leaves changed (or new),
//                                SIZE bytes long afterwards
// Every input file is read once, whole. Then each changed file is written
// beside itself (PATH with its extension replaced by .NEW, as the program
// names it), all of them are made durable with one syncfs, renamed over
// their old names, and the renames made durable with one more syncfs.
//
// The bytes written are the file's old bytes, as read, cut or padded to
// SIZE: the floor writes as many bytes into the same folders as the run
// does, but reads nothing beyond the input to know what to write. A plan
// is made by comparing a board before a real run with the same board after
// it (bench/floor-bench.sh does), so that the floor replaces exactly the
// files the run changed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 17;  // what cat reads at a time

void fail(const std::string& what, const std::string& path) {
  std::fprintf(stderr, "dtw_iofloor: %s %s: %s\n", what.c_str(), path.c_str(),
               std::strerror(errno));
  std::exit(1);
}

struct Change {
  std::string path;
  std::size_t size = 0;
  std::string bytes;  // the old bytes, once read
};

std::string newNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  const std::size_t stem =
      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path.size() : dot;
  return path.substr(0, stem) + ".NEW";
}

// Reads a file whole; keeps its bytes when `keep` is given.
void readWhole(const std::string& path, std::vector<char>& chunk, std::string* keep) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open", path);
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0) fail("cannot read", path);
    if (got == 0) break;
    if (keep != nullptr) keep->append(chunk.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
}

void writeWhole(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot create", path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) fail("cannot write", path);
    done += static_cast<std::size_t>(put);
  }
  if (::close(fd) != 0) fail("cannot write", path);
}

void syncFileSystem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open", path);
  if (::syncfs(fd) != 0) fail("cannot sync the file system of", path);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: dtw_iofloor PLAN (lines 'read\\tPATH' and 'write\\tSIZE\\tPATH')\n", stderr);
    return 2;
  }
  std::FILE* plan = std::fopen(argv[1], "rb");
  if (plan == nullptr) fail("cannot open", argv[1]);
  std::vector<std::string> reads;
  std::vector<Change> changes;
  std::string line;
  for (int c = 0;;) {
    line.clear();
    while ((c = std::fgetc(plan)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (line.empty() && c == EOF) break;
    if (line.rfind("read\t", 0) == 0) {
      reads.push_back(line.substr(5));
    } else if (line.rfind("write\t", 0) == 0) {
      const std::size_t tab = line.find('\t', 6);
      Change change;
      const auto [end, error] = std::from_chars(line.data() + 6, line.data() + tab, change.size);
      if (tab == std::string::npos || error != std::errc{} || end != line.data() + tab) {
        std::fprintf(stderr, "dtw_iofloor: bad plan line: %s\n", line.c_str());
        return 2;
      }
      change.path = line.substr(tab + 1);
      changes.push_back(std::move(change));
    } else if (!line.empty()) {
      std::fprintf(stderr, "dtw_iofloor: bad plan line: %s\n", line.c_str());
      return 2;
    }
  }
  std::fclose(plan);

  std::unordered_map<std::string, std::size_t> changeOf;
  for (std::size_t i = 0; i < changes.size(); ++i) changeOf[changes[i].path] = i;
  std::vector<char> chunk(kChunk);
  for (const std::string& path : reads) {
    const auto found = changeOf.find(path);
    readWhole(path, chunk, found == changeOf.end() ? nullptr : &changes[found->second].bytes);
  }
  if (changes.empty()) return 0;

  for (Change& change : changes) {
    std::string& bytes = change.bytes;
    if (bytes.size() > change.size) {
      bytes.resize(change.size);
    } else {
      while (bytes.size() < change.size) {
        bytes.append(std::min(change.size - bytes.size(), std::size_t{64}), ' ');
        if (bytes.size() < change.size) bytes.append("\r\n");
      }
      bytes.resize(change.size);
    }
    writeWhole(newNameOf(change.path), bytes);
  }
  syncFileSystem(newNameOf(changes.front().path));
  for (const Change& change : changes) {
    if (::rename(newNameOf(change.path).c_str(), change.path.c_str()) != 0) {
      fail("cannot rename", newNameOf(change.path));
    }
  }
  syncFileSystem(changes.front().path);
  return 0;
}
