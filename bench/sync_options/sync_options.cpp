// dtw_sync_options: the ways of making a batch of replaced listings durable,
// timed against each other on one disk. Never part of the program: it is
// what the choice in PosixPlatform::syncTogether was made by.
//
// Usage: dtw_sync_options [--scratch DIR] [--folders N] [--per-folder N]
//                         [--bytes N] [--repeat N] [--other-dirty MB]
//                         [--methods LIST]
//
// A tree of FOLDERS folders of PER-FOLDER listings (DIR1.TXT ..) is made in
// a scratch directory (default $TMPDIR or /var/tmp), the listings' sizes
// spread around BYTES (default 200 x 9 of about 8.6 KB: the large board's
// first run, 1,800 listings, 15.5 MB). Each batch then writes every listing
// anew as DIR<j>.NEW beside it and puts it in place by rename, the way the
// method makes it durable:
//
//   each        the file's fsync before its rename, its folder's fsync after,
//               one listing completely, then the next
//   syncfs      all written, one syncfs, all renamed, one syncfs
//   threads-N   all written, their fsyncs issued from N threads (each file
//               opened again by name), all renamed, one fsync per folder
//               from N threads
//   start-each  the writeback of each file started as it is written
//               (sync_file_range WRITE), then an fsync of each in turn, all
//               renamed, one fsync per folder
//   range       sync_file_range(WAIT_BEFORE|WRITE|WAIT_AFTER) of each file,
//               all renamed, one fsync per folder. Not durable: it writes
//               the file's pages, not its inode (its size, where its blocks
//               are), and flushes no disk cache; it is here to show what the
//               data alone costs
//
// The methods take turns (each repetition starts one method later), a sync
// before each batch so that nothing written earlier is flushed during it.
// With --other-dirty MB, MB of unrelated data is written (not flushed) to
// the same file system before each batch, standing for what other programs
// have not yet flushed there: a syncfs writes it too, an fsync does not.
// Prints per method the median of the batch's seconds and of its phases.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

void fail(const std::string& what, const std::string& path) {
  std::fprintf(stderr, "dtw_sync_options: %s %s: %s\n", what.c_str(), path.c_str(),
               std::strerror(errno));
  std::exit(1);
}

struct Listing {
  std::string path;     // DIR<j>.TXT
  std::string newPath;  // DIR<j>.NEW
  std::string bytes;
};

struct Tree {
  std::vector<std::string> folders;
  std::vector<Listing> listings;
};

// splitmix64: the same tree on every machine.
std::uint64_t nextRandom(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

int openOrFail(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot open", path);
  return fd;
}

void writeAll(int fd, const std::string& bytes, const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) fail("cannot write", path);
    done += static_cast<std::size_t>(put);
  }
}

void closeOrFail(int fd, const std::string& path) {
  if (::close(fd) != 0) fail("cannot close", path);
}

void fsyncOrFail(int fd, const std::string& path) {
  if (::fsync(fd) != 0) fail("cannot fsync", path);
}

void fsyncName(const std::string& path, int flags) {
  const int fd = openOrFail(path, O_RDONLY | flags);
  fsyncOrFail(fd, path);
  closeOrFail(fd, path);
}

void renameOrFail(const Listing& listing) {
  if (::rename(listing.newPath.c_str(), listing.path.c_str()) != 0) {
    fail("cannot rename", listing.newPath);
  }
}

void syncfsOf(const std::string& path) {
  const int fd = openOrFail(path, O_RDONLY | O_DIRECTORY);
  if (::syncfs(fd) != 0) fail("cannot syncfs", path);
  closeOrFail(fd, path);
}

// Runs work(i) for i in [0, count) from `threads` threads.
void inThreads(std::size_t count, int threads, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) work(i);
    });
  }
  for (std::thread& thread : pool) thread.join();
}

using Clock = std::chrono::steady_clock;

// A batch's seconds, whole and by phase.
struct Times {
  double total = 0, write = 0, flushFiles = 0, rename = 0, flushFolders = 0;
};

class Stopwatch {
 public:
  double lap() {
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    return seconds;
  }

 private:
  Clock::time_point last_ = Clock::now();
};

// The bytes of a listing change a little from batch to batch, as a night's
// counts do; the size stays.
void touchBytes(Listing& listing, unsigned batch) {
  if (listing.bytes.empty()) return;
  listing.bytes[batch % listing.bytes.size()] = static_cast<char>('0' + batch % 10);
}

struct Method {
  std::string name;
  std::function<Times(Tree&, unsigned)> run;
};

// The listing's new bytes written whole to its .NEW, the file left open.
int writeOpen(Listing& listing, unsigned batch) {
  touchBytes(listing, batch);
  const int fd = openOrFail(listing.newPath, O_WRONLY | O_CREAT | O_TRUNC);
  writeAll(fd, listing.bytes, listing.newPath);
  return fd;
}

void writeListing(Listing& listing, unsigned batch) {
  closeOrFail(writeOpen(listing, batch), listing.newPath);
}

Times eachInTurn(Tree& tree, unsigned batch) {
  Times times;
  Stopwatch clock;
  for (Listing& listing : tree.listings) {
    const int fd = writeOpen(listing, batch);
    times.write += clock.lap();
    fsyncOrFail(fd, listing.newPath);
    closeOrFail(fd, listing.newPath);
    times.flushFiles += clock.lap();
    renameOrFail(listing);
    times.rename += clock.lap();
    fsyncName(listing.path.substr(0, listing.path.find_last_of('/')), O_DIRECTORY);
    times.flushFolders += clock.lap();
  }
  return times;
}

Times withSyncfs(Tree& tree, unsigned batch) {
  Times times;
  Stopwatch clock;
  for (Listing& listing : tree.listings) writeListing(listing, batch);
  times.write = clock.lap();
  syncfsOf(tree.folders.front());
  times.flushFiles = clock.lap();
  for (const Listing& listing : tree.listings) renameOrFail(listing);
  times.rename = clock.lap();
  syncfsOf(tree.folders.front());
  times.flushFolders = clock.lap();
  return times;
}

Times inThreadsOf(int threads, Tree& tree, unsigned batch) {
  Times times;
  Stopwatch clock;
  for (Listing& listing : tree.listings) writeListing(listing, batch);
  times.write = clock.lap();
  inThreads(tree.listings.size(), threads,
            [&](std::size_t i) { fsyncName(tree.listings[i].newPath, 0); });
  times.flushFiles = clock.lap();
  for (const Listing& listing : tree.listings) renameOrFail(listing);
  times.rename = clock.lap();
  inThreads(tree.folders.size(), threads,
            [&](std::size_t i) { fsyncName(tree.folders[i], O_DIRECTORY); });
  times.flushFolders = clock.lap();
  return times;
}

Times startThenEach(Tree& tree, unsigned batch) {
  Times times;
  Stopwatch clock;
  std::vector<int> open;
  for (Listing& listing : tree.listings) {
    const int fd = writeOpen(listing, batch);
    if (::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0) {
      fail("cannot start the writeback of", listing.newPath);
    }
    open.push_back(fd);
  }
  times.write = clock.lap();
  for (std::size_t i = 0; i < open.size(); ++i) {
    fsyncOrFail(open[i], tree.listings[i].newPath);
    closeOrFail(open[i], tree.listings[i].newPath);
  }
  times.flushFiles = clock.lap();
  for (const Listing& listing : tree.listings) renameOrFail(listing);
  times.rename = clock.lap();
  for (const std::string& folder : tree.folders) fsyncName(folder, O_DIRECTORY);
  times.flushFolders = clock.lap();
  return times;
}

Times withRanges(Tree& tree, unsigned batch) {
  Times times;
  Stopwatch clock;
  for (Listing& listing : tree.listings) {
    const int fd = writeOpen(listing, batch);
    times.write += clock.lap();
    if (::sync_file_range(fd, 0, 0,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                              SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
      fail("cannot write out", listing.newPath);
    }
    closeOrFail(fd, listing.newPath);
    times.flushFiles += clock.lap();
  }
  for (const Listing& listing : tree.listings) renameOrFail(listing);
  times.rename = clock.lap();
  for (const std::string& folder : tree.folders) fsyncName(folder, O_DIRECTORY);
  times.flushFolders = clock.lap();
  return times;
}

std::vector<Method> allMethods() {
  std::vector<Method> methods{{"each", eachInTurn}, {"syncfs", withSyncfs}};
  for (int threads : {4, 16}) {
    methods.push_back({"threads-" + std::to_string(threads), [threads](Tree& tree, unsigned batch) {
                         return inThreadsOf(threads, tree, batch);
                       }});
  }
  methods.push_back({"start-each", startThenEach});
  methods.push_back({"range", withRanges});
  return methods;
}

Tree makeTree(const std::string& root, int folders, int perFolder, std::size_t bytes) {
  Tree tree;
  std::uint64_t random = 1;
  for (int f = 1; f <= folders; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "/AREA%03d", f);
    const std::string folder = root + name;
    if (::mkdir(folder.c_str(), 0755) != 0) fail("cannot make", folder);
    tree.folders.push_back(folder);
    for (int j = 1; j <= perFolder; ++j) {
      Listing listing;
      listing.path = folder + "/DIR" + std::to_string(j) + ".TXT";
      listing.newPath = folder + "/DIR" + std::to_string(j) + ".NEW";
      // From a fifth of BYTES to nine fifths of it, BYTES on average.
      const std::size_t size = bytes / 5 + nextRandom(random) % (bytes * 8 / 5 + 1);
      while (listing.bytes.size() < size) {
        listing.bytes += "FILE" + std::to_string(nextRandom(random) % 10000) +
                         ".ZIP   123456  12-24-26  A file of the board  [DL: 7]\r\n";
      }
      listing.bytes.resize(size);
      const int fd = openOrFail(listing.path, O_WRONLY | O_CREAT | O_TRUNC);
      writeAll(fd, listing.bytes, listing.path);
      closeOrFail(fd, listing.path);
      tree.listings.push_back(std::move(listing));
    }
  }
  return tree;
}

// A file made anew each time: one truncated by its open would have its
// writeback started by the file system when it is closed.
void dirtyOther(const std::string& path, std::size_t megabytes) {
  if (megabytes == 0) return;
  const std::string block(std::size_t{1} << 20, 'x');
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("cannot remove", path);
  ::sync();
  const int fd = openOrFail(path, O_WRONLY | O_CREAT | O_EXCL);
  for (std::size_t i = 0; i < megabytes; ++i) writeAll(fd, block, path);
  closeOrFail(fd, path);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::size_t number(const char* text, const char* option) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0') {
    std::fprintf(stderr, "dtw_sync_options: %s wants a number\n", option);
    std::exit(2);
  }
  return static_cast<std::size_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  std::string scratchParent = tmp != nullptr && *tmp != '\0' ? tmp : "/var/tmp";
  int folders = 200, perFolder = 9;
  std::size_t bytes = 8600, repeat = 7, otherDirty = 0;
  std::string wanted;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "dtw_sync_options: unknown or incomplete option %s\n", argv[i]);
      return 2;
    }
    const char* value = argv[++i];
    if (option == "--scratch") {
      scratchParent = value;
    } else if (option == "--folders") {
      folders = static_cast<int>(number(value, argv[i - 1]));
    } else if (option == "--per-folder") {
      perFolder = static_cast<int>(number(value, argv[i - 1]));
    } else if (option == "--bytes") {
      bytes = number(value, argv[i - 1]);
    } else if (option == "--repeat") {
      repeat = number(value, argv[i - 1]);
    } else if (option == "--other-dirty") {
      otherDirty = number(value, argv[i - 1]);
    } else if (option == "--methods") {
      wanted.assign(1, ',').append(value).push_back(',');
    } else {
      std::fprintf(stderr, "dtw_sync_options: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  if (folders < 1 || perFolder < 1 || repeat < 1) {
    std::fputs("dtw_sync_options: --folders, --per-folder and --repeat want at least 1\n", stderr);
    return 2;
  }
  std::vector<Method> methods;
  for (Method& method : allMethods()) {
    std::string listed(1, ',');
    listed.append(method.name).push_back(',');
    if (wanted.empty() || wanted.find(listed) != std::string::npos) {
      methods.push_back(std::move(method));
    }
  }
  if (methods.empty()) {
    std::fputs(
        "dtw_sync_options: --methods names none of each, syncfs, threads-4, threads-16, "
        "start-each, range\n",
        stderr);
    return 2;
  }

  std::string scratch = scratchParent + "/dtw-sync.XXXXXX";
  if (::mkdtemp(scratch.data()) == nullptr) fail("cannot make a directory in", scratchParent);
  Tree tree = makeTree(scratch, folders, perFolder, bytes);
  std::size_t total = 0;
  for (const Listing& listing : tree.listings) total += listing.bytes.size();
  std::printf("%zu listings in %d folders, %.1f MB, in %s; median of %zu batches per method",
              tree.listings.size(), folders, static_cast<double>(total) / 1e6, scratch.c_str(),
              repeat);
  if (otherDirty > 0) std::printf(", %zu MB of other data unflushed before each", otherDirty);
  std::printf("\n");

  const std::string other = scratch + "/other.dat";
  std::vector<std::vector<Times>> results(methods.size());
  // One round not counted: the first batch of a tree costs more.
  for (std::size_t round = 0; round <= repeat; ++round) {
    for (std::size_t k = 0; k < methods.size(); ++k) {
      const std::size_t m = (round + k) % methods.size();
      ::sync();
      dirtyOther(other, otherDirty);
      const Clock::time_point start = Clock::now();
      Times times = methods[m].run(tree, static_cast<unsigned>(round * methods.size() + k));
      times.total = std::chrono::duration<double>(Clock::now() - start).count();
      if (round > 0) results[m].push_back(times);
    }
  }

  std::printf("%-12s %8s %8s %8s %8s %8s %9s\n", "method", "total_s", "write_s", "files_s",
              "rename_s", "folders_s", "range_s");
  for (std::size_t m = 0; m < methods.size(); ++m) {
    auto column = [&](double Times::*field) {
      std::vector<double> values;
      for (const Times& times : results[m]) values.push_back(times.*field);
      return median(values);
    };
    std::vector<double> totals;
    for (const Times& times : results[m]) totals.push_back(times.total);
    std::printf("%-12s %8.3f %8.3f %8.3f %8.3f %8.3f %4.2f-%4.2f\n", methods[m].name.c_str(),
                column(&Times::total), column(&Times::write), column(&Times::flushFiles),
                column(&Times::rename), column(&Times::flushFolders),
                *std::min_element(totals.begin(), totals.end()),
                *std::max_element(totals.begin(), totals.end()));
  }

  for (const Listing& listing : tree.listings) ::unlink(listing.path.c_str());
  for (const std::string& folder : tree.folders) ::rmdir(folder.c_str());
  ::unlink(other.c_str());
  ::rmdir(scratch.c_str());
  return 0;
}
