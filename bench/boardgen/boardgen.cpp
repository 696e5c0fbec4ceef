// dtw_boardgen: writes a synthetic board for the whole-run benchmarks.
//
// The same size and seed give the same bytes on every machine: the random
// numbers come from a fixed generator written here, all arithmetic is on
// integers, and nothing depends on the iteration order of a hash container.
//
// Layout under --out (the board's drive C:):
//   drive-c/BBS/udlog0.txt .. udlog9.txt   node transfer logs
//   drive-c/BBS/CONFER.CFG                 200 conference slots
//   drive-c/FILES/AREAkkk/DIR<j>.TXT       listings of slot kkk
// Run the program with DOSDRIVE_C=<out>/drive-c and BOARDROOT=C:\BBS.
//
// --append-percent P adds about P% new lines to each log of a board made
// with the same size and seed (the nightly run's new transfers), continuing
// each log's clock from its last line.
//
// --host-spelling lower-folders spells the host folders in lower case
// (drive-c/bbs, drive-c/files/areakkk), as a DOS emulator creates them,
// while CONFER.CFG keeps naming them in upper case; lower spells the files
// in lower case too (confer.cfg, dir<j>.txt).
//
// --history N puts N-1 times the log's history before each log, earlier in
// time: the same log then ends in the same lines, and an append to it (given
// the same --history) adds the same new lines as to the one-fold board.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "formats/confer_cfg.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNodes = 10;
constexpr int kSlots = 200;
constexpr int kListingsPerSlot = 9;
constexpr std::size_t kFlushAt = std::size_t{1} << 20;

struct BoardSize {
  const char* name;
  int downloadsPerNode;  // download lines in each node log
  int downloadedNames;   // distinct names those lines name
  int listings;          // DIR<j>.TXT files, nine per slot in use
  int entries;           // entry lines over all listings
};

// Each size is four times the one below it.
constexpr BoardSize kSizes[] = {
    {"small", 9375, 3125, 112, 6250},
    {"medium", 37500, 12500, 450, 25000},
    {"large", 150000, 50000, 1800, 100000},
    // Four times large; CONFER.CFG has room for no more listings, so they
    // hold four times as many entries each.
    {"xlarge", 600000, 200000, 1800, 400000},
    // Not a step of the series: the board on which host folder spellings
    // are compared, 600 listings and about 50 MB.
    {"folders", 31250, 10500, 600, 33000},
    // Ten times large, the board on which a first run's counting meets
    // logs of 2.2 GB: 1,800 listings of ten times the entries. Last, so
    // that every other size draws what it drew before.
    {"huge", 1500000, 500000, 1800, 1000000},
};

enum class HostSpelling { kExact, kLowerFolders, kLower };

// ---------------------------------------------------------------------------
// Random numbers: splitmix64. Every part of the board draws from its own
// stream, derived from the seed and a tag, so that changing how one part is
// drawn leaves the others as they were.

struct Random {
  std::uint64_t state;
};

std::uint64_t next(Random& random) {
  random.state += 0x9E3779B97F4A7C15u;
  std::uint64_t z = random.state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

Random stream(std::uint64_t seed, std::uint64_t tag, std::uint64_t index = 0) {
  Random random{seed};
  random.state ^= next(random) + tag * 0xD1B54A32D192ED03u + index * 0x8CB92BA72F3D8DD7u;
  next(random);
  return random;
}

// 0 .. n-1; n at most 2^32 - 1.
std::uint32_t below(Random& random, std::uint32_t n) {
  return static_cast<std::uint32_t>(((next(random) >> 32) * n) >> 32);
}

int below(Random& random, int n) {
  return static_cast<int>(below(random, static_cast<std::uint32_t>(n)));
}

int between(Random& random, int low, int high) {
  return low + below(random, high - low + 1);
}

template <typename T, std::size_t N>
const T& pick(Random& random, const T (&table)[N]) {
  return table[below(random, static_cast<std::uint32_t>(N))];
}

// ---------------------------------------------------------------------------
// Text pieces.

constexpr const char* kFragments[] = {
    "PK",   "ZIP",  "ARJ",  "LHA",  "DOOM", "VGA",  "UTIL", "TET",  "RIS",  "SND",  "BLST", "QED",
    "MODM", "TERM", "COM",  "GAME", "WOLF", "SPC",  "ANSI", "EDIT", "DISK", "FIX",  "TOOL", "MAIL",
    "QWK",  "OFF",  "LINE", "NET",  "FIDO", "MOD",  "PLAY", "GIF",  "VIEW", "PCX",  "FONT", "DRV",
    "MEM",  "SCAN", "VIR",  "CHK",  "BAK",  "TAPE", "PRN",  "LASR", "CAD",  "MATH", "CALC", "STAR",
    "TREK", "SHIP", "CARD", "POKR", "CHES", "GO",   "KING", "QUST", "MAZE", "TANK", "JET",  "SIM",
    "BAS",  "PAS",  "ASM",  "LIB",  "TSR",  "CLK",  "DATE", "HEX",  "DUMP", "SORT", "FIND", "SPL",
    "WORD", "TXT",  "DOC",  "HLP",  "MENU", "SHEL", "BOOT", "CMOS", "IRQ",  "DMA",  "UART", "FAX"};

constexpr const char* kExtensions[] = {"ZIP", "ZIP", "ZIP", "ZIP", "ARJ", "ARJ", "LZH", "EXE",
                                       "EXE", "TXT", "GIF", "DOC", "COM", "ARC", "PAK", "ZOO",
                                       "RAR", "PCX", "MOD", "QWK", "LST", "NFO"};

constexpr const char* kFirstNames[] = {
    "JOHN",  "MARY",   "PETER", "SUSAN", "DAVID", "LINDA", "MIKE",  "KAREN", "PAUL",  "NANCY",
    "STEVE", "LISA",   "MARK",  "DONNA", "GARY",  "CAROL", "BRIAN", "ANN",   "KEVIN", "JOAN",
    "ERIC",  "SANDRA", "TOM",   "RUTH",  "FRANK", "JANET", "SCOTT", "ALICE", "RAY",   "DIANE",
    "JOE",   "GLORIA", "LARRY", "JUDY",  "DAN",   "RITA",  "BOB",   "EVE",   "AL",    "KIM"};

constexpr const char* kLastNames[] = {
    "SMITH",   "JONES",  "MILLER",   "BROWN",    "DAVIS",  "WILSON", "MOORE",   "TAYLOR",
    "CLARK",   "LEWIS",  "WALKER",   "HALL",     "ALLEN",  "YOUNG",  "KING",    "WRIGHT",
    "HILL",    "SCOTT",  "GREEN",    "ADAMS",    "BAKER",  "NELSON", "CARTER",  "PEREZ",
    "ROBERTS", "TURNER", "PHILLIPS", "CAMPBELL", "PARKER", "EVANS",  "EDWARDS", "COLLINS",
    "STEWART", "MORRIS", "ROGERS",   "REED",     "COOK",   "MORGAN", "BELL",    "MURPHY"};

constexpr const char* kProtocols[] = {"Zmodem", "Zmodem",    "Zmodem", "Ymodem-G",
                                      "Ymodem", "Xmodem/1K", "Kermit", "HS/Link"};

constexpr int kBauds[] = {2400, 9600, 14400, 14400, 16800, 19200, 28800, 28800, 33600};

constexpr const char* kWords[] = {
    "the",        "best",    "shareware", "utility", "for",        "your",     "PC",
    "with",       "full",    "source",    "code",    "and",        "docs",     "fast",
    "small",      "new",     "version",   "of",      "popular",    "game",     "levels",
    "editor",     "viewer",  "player",    "archive", "fixes",      "bugs",     "in",
    "older",      "release", "works",     "under",   "DOS",        "Windows",  "requires",
    "VGA",        "mouse",   "sound",     "card",    "EGA",        "color",    "mono",
    "support",    "memory",  "manager",   "disk",    "cache",      "backup",   "restore",
    "tape",       "modem",   "terminal",  "program", "offline",    "mail",     "reader",
    "door",       "BBS",     "sysop",     "tools",   "registered", "freeware", "public",
    "domain",     "by",      "author",    "update",  "patch",      "demo",     "shareware",
    "collection", "pack",    "clip",      "art",     "fonts",      "printer",  "drivers",
    "laser",      "network", "files"};

constexpr const char* kCategories[] = {
    "Utilities",     "Games",        "Communications", "Graphics",    "Programming",
    "Sound & Music", "Business",     "Education",      "Text & Docs", "Disk Tools",
    "Networking",    "BBS Software", "Virus Scanners", "Fonts",       "Miscellaneous"};

constexpr const char* kSearchWords[] = {"DOOM",   "ZIP",  "MODEM", "VGA",   "QWK",    "GIF",
                                        "TETRIS", "ANSI", "PKZIP", "FONTS", "WOLF3D", "SOUND"};

// ---------------------------------------------------------------------------
// Writing.

void fail(const std::string& message) {
  std::fprintf(stderr, "dtw_boardgen: %s\n", message.c_str());
  std::exit(1);
}

// A file written in large chunks from a text buffer.
struct Output {
  std::FILE* file = nullptr;
  std::string path;
  std::string buffer;
  std::uint64_t written = 0;
};

Output openOutput(const fs::path& path, bool append) {
  Output out;
  out.path = path.string();
  out.file = std::fopen(out.path.c_str(), append ? "ab" : "wb");
  if (out.file == nullptr) fail("cannot write " + out.path + ": " + std::strerror(errno));
  out.buffer.reserve(kFlushAt + 4096);
  return out;
}

// An Output without a file only counts what it is given (a dry run).
void flush(Output& out) {
  if (out.buffer.empty()) return;
  if (out.file != nullptr &&
      std::fwrite(out.buffer.data(), 1, out.buffer.size(), out.file) != out.buffer.size()) {
    fail("cannot write " + out.path + ": " + std::strerror(errno));
  }
  out.written += out.buffer.size();
  out.buffer.clear();
}

// Ends the current line; flushes once the buffer is full.
void endLine(Output& out) {
  out.buffer += "\r\n";
  if (out.buffer.size() >= kFlushAt) flush(out);
}

void closeOutput(Output& out) {
  flush(out);
  if (std::fclose(out.file) != 0) fail("cannot write " + out.path + ": " + std::strerror(errno));
  out.file = nullptr;
}

void appendNumber(std::string& text, std::uint64_t value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, result.ptr);
}

void appendNumber(std::string& text, int value) {
  appendNumber(text, static_cast<std::uint64_t>(value));
}

// value in `width` digits, zero-padded.
void appendPadded(std::string& text, std::uint64_t value, int width) {
  char digits[24];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  text.append(digits, static_cast<std::size_t>(width));
}

// value right-aligned in `width` columns.
void appendRight(std::string& text, std::uint64_t value, std::size_t width) {
  std::string digits;
  appendNumber(digits, value);
  if (digits.size() < width) text.append(width - digits.size(), ' ');
  text += digits;
}

// ---------------------------------------------------------------------------
// Calendar: seconds since 1970-01-01 00:00:00 and the 19-character log stamp
// "MM/DD/YYYY HH:MM:SS".

struct Date {
  std::int64_t year;
  std::int64_t month;
  std::int64_t day;
};

Date dateFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = days / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  Date date;
  date.day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  date.month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  date.year = yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

std::int64_t daysFromDate(Date date) {
  const std::int64_t year = date.year - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = year / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear =
      (153 * (date.month > 2 ? date.month - 3 : date.month + 9) + 2) / 5 + date.day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void appendStamp(std::string& text, std::int64_t seconds) {
  const Date date = dateFromDays(seconds / 86400);
  const std::int64_t time = seconds % 86400;
  appendPadded(text, static_cast<std::uint64_t>(date.month), 2);
  text += '/';
  appendPadded(text, static_cast<std::uint64_t>(date.day), 2);
  text += '/';
  appendPadded(text, static_cast<std::uint64_t>(date.year), 4);
  text += ' ';
  appendPadded(text, static_cast<std::uint64_t>(time / 3600), 2);
  text += ':';
  appendPadded(text, static_cast<std::uint64_t>(time / 60 % 60), 2);
  text += ':';
  appendPadded(text, static_cast<std::uint64_t>(time % 60), 2);
}

// The seconds of a stamp, or -1 if the text is not one.
std::int64_t parseStamp(std::string_view stamp) {
  if (stamp.size() < 19) return -1;
  auto field = [&](std::size_t at, std::size_t width) -> std::int64_t {
    std::int64_t value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
      if (stamp[i] < '0' || stamp[i] > '9') return -1;
      value = value * 10 + (stamp[i] - '0');
    }
    return value;
  };
  if (stamp[2] != '/' || stamp[5] != '/' || stamp[10] != ' ' || stamp[13] != ':' ||
      stamp[16] != ':') {
    return -1;
  }
  const Date date{field(6, 4), field(0, 2), field(3, 2)};
  const std::int64_t hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
  if (date.year < 1970 || date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31 ||
      hour < 0 || minute < 0 || second < 0) {
    return -1;
  }
  return daysFromDate(date) * 86400 + hour * 3600 + minute * 60 + second;
}

// ---------------------------------------------------------------------------
// The board's plan: everything that both the generation and a later append
// must agree on.

struct Listing {
  int slot;
  int number;                // j of DIR<j>.TXT
  std::vector<int> entries;  // indices into Plan::names
};

struct Plan {
  BoardSize size;
  std::uint64_t seed;
  HostSpelling spelling = HostSpelling::kExact;
  int history = 1;  // the logs hold this many times the size's history
  // [0, downloadedNames): the names the logs download, most popular first;
  // every twentieth of them is in no listing (a file since removed).
  // The rest are listed and never downloaded.
  std::vector<std::string> names;
  std::vector<int> conferenceOf;  // of each downloaded name
  std::vector<int> slotsInUse;
  std::vector<Listing> listings;
  std::vector<std::string> users;
};

enum Tag : std::uint64_t {
  kTagNames = 1,
  kTagUsers,
  kTagListingPlan,
  kTagListing,
  kTagLog,
  kTagAppend,
  kTagUploadNames,
  kTagHistory,
  kTagHistoryUploadNames,
};

std::string makeName(Random& random) {
  std::string base = pick(random, kFragments);
  if (below(random, 3) != 0) base += pick(random, kFragments);
  if (base.size() > 8) base.resize(8);
  std::size_t digits = static_cast<std::size_t>(below(random, 4));
  if (base.size() + digits > 8) digits = 8 - base.size();
  for (std::size_t i = 0; i < digits; ++i) base += static_cast<char>('0' + below(random, 10));
  if (below(random, 4) == 0 && base.size() < 8) base += static_cast<char>('A' + below(random, 26));
  return base + "." + pick(random, kExtensions);
}

bool isUnlisted(int name) {
  return name % 20 == 19;
}

Plan makePlan(const BoardSize& size, std::uint64_t seed) {
  Plan plan{size, seed, HostSpelling::kExact, 1, {}, {}, {}, {}, {}};
  const int unlisted = (size.downloadedNames + 1) / 20;
  const int total = size.entries + unlisted;

  Random names = stream(seed, kTagNames);
  std::unordered_set<std::string> taken;
  taken.reserve(static_cast<std::size_t>(total) * 2);
  plan.names.reserve(static_cast<std::size_t>(total));
  while (static_cast<int>(plan.names.size()) < total) {
    std::string name = makeName(names);
    if (taken.insert(name).second) plan.names.push_back(std::move(name));
  }

  Random users = stream(seed, kTagUsers);
  for (int i = 0; i < 600; ++i) {
    plan.users.push_back(std::string(pick(users, kFirstNames)) + " " + pick(users, kLastNames));
  }

  // Slots in use spread over 1..200, nine listings each, the last one
  // possibly fewer.
  const int slotCount = (size.listings + kListingsPerSlot - 1) / kListingsPerSlot;
  for (int i = 0; i < slotCount; ++i) plan.slotsInUse.push_back(1 + i * kSlots / slotCount);
  for (int i = 0; i < size.listings; ++i) {
    plan.listings.push_back({plan.slotsInUse[static_cast<std::size_t>(i / kListingsPerSlot)],
                             i % kListingsPerSlot + 1,
                             {}});
  }

  // Listed names shuffled over the listings, which differ in length.
  Random layout = stream(seed, kTagListingPlan);
  std::vector<int> listed;
  listed.reserve(static_cast<std::size_t>(size.entries));
  for (int i = 0; i < total; ++i) {
    if (i >= size.downloadedNames || !isUnlisted(i)) listed.push_back(i);
  }
  for (std::size_t i = listed.size() - 1; i > 0; --i) {
    std::swap(listed[i], listed[below(layout, static_cast<std::uint32_t>(i + 1))]);
  }
  std::vector<std::uint64_t> weights;
  std::uint64_t weightSum = 0;
  for (int i = 0; i < size.listings; ++i) {
    weights.push_back(static_cast<std::uint64_t>(between(layout, 20, 180)));
    weightSum += weights.back();
  }
  std::vector<std::size_t> counts;
  std::size_t assigned = 0;
  for (std::uint64_t weight : weights) {
    counts.push_back(static_cast<std::size_t>(weight * listed.size() / weightSum));
    assigned += counts.back();
  }
  for (std::size_t i = 0; assigned < listed.size(); ++i, ++assigned) ++counts[i];
  plan.conferenceOf.assign(static_cast<std::size_t>(size.downloadedNames), 0);
  std::size_t at = 0;
  for (std::size_t i = 0; i < plan.listings.size(); ++i) {
    Listing& listing = plan.listings[i];
    for (std::size_t n = 0; n < counts[i]; ++n, ++at) {
      const int name = listed[at];
      listing.entries.push_back(name);
      if (name < size.downloadedNames) {
        plan.conferenceOf[static_cast<std::size_t>(name)] = listing.slot;
      }
    }
  }
  for (int name = 0; name < size.downloadedNames; ++name) {
    if (isUnlisted(name)) {
      plan.conferenceOf[static_cast<std::size_t>(name)] =
          plan.slotsInUse[below(layout, static_cast<std::uint32_t>(plan.slotsInUse.size()))];
    }
  }
  return plan;
}

// ---------------------------------------------------------------------------
// Node logs. A log is a run of caller sessions: a logon, a few transfers and
// other actions, a logoff. The stamps of one log rise strictly.

struct LogState {
  Random random;
  Random uploadNames;
  std::int64_t clock;  // seconds of the last line written
  int node;
  int downloads = 0;
  std::uint64_t lines = 0;
};

// Half of the downloads spread evenly over all names, the other half piled
// onto the popular ones (low indices), so that every name is downloaded and
// the top of the bulletin stands out.
int downloadedName(LogState& log, const Plan& plan) {
  const int count = plan.size.downloadedNames;
  if (below(log.random, 2) == 0) return below(log.random, count);
  return below(log.random, below(log.random, below(log.random, count) + 1) + 1);
}

void startLine(Output& out, LogState& log, const std::string& user, int minGap, int maxGap) {
  log.clock += between(log.random, minGap, maxGap);
  appendStamp(out.buffer, log.clock);
  out.buffer += ' ';
  out.buffer += user;
  ++log.lines;
}

void transferTail(Output& out, LogState& log, int conference) {
  out.buffer += ' ';
  appendNumber(out.buffer, between(log.random, 1200, 1800000));
  out.buffer += " bytes ";
  out.buffer += pick(log.random, kProtocols);
  out.buffer += ' ';
  appendNumber(out.buffer, between(log.random, 180, 3900));
  out.buffer += " cps conf:";
  appendNumber(out.buffer, conference);
  out.buffer += below(log.random, 50) == 0 ? " aborted" : " ok";
}

// One session; download lines stop once the log holds `downloadTarget`.
void writeSession(Output& out, LogState& log, const Plan& plan, int downloadTarget) {
  const std::string& user =
      plan.users[below(log.random, static_cast<std::uint32_t>(plan.users.size()))];
  startLine(out, log, user, 30, 1800);
  out.buffer += " logged on at ";
  appendNumber(out.buffer, pick(log.random, kBauds));
  out.buffer += " bps, node ";
  appendNumber(out.buffer, log.node);
  endLine(out);

  const int actions = between(log.random, 1, 6);
  for (int a = 0; a < actions && log.downloads < downloadTarget; ++a) {
    const int kind = below(log.random, 100);
    startLine(out, log, user, 5, 300);
    if (kind < 85) {
      const int name = downloadedName(log, plan);
      out.buffer += " down ";
      out.buffer += plan.names[static_cast<std::size_t>(name)];
      transferTail(out, log, plan.conferenceOf[static_cast<std::size_t>(name)]);
      ++log.downloads;
    } else if (kind < 94) {
      out.buffer += " up ";
      out.buffer += makeName(log.uploadNames);
      transferTail(
          out, log,
          plan.slotsInUse[below(log.random, static_cast<std::uint32_t>(plan.slotsInUse.size()))]);
    } else if (kind < 96) {
      // "download" is no download line: it lacks the blank after "down".
      const int name = downloadedName(log, plan);
      out.buffer += " download refused ";
      out.buffer += plan.names[static_cast<std::size_t>(name)];
      out.buffer += " conf:";
      appendNumber(out.buffer, plan.conferenceOf[static_cast<std::size_t>(name)]);
      out.buffer += " ratio exceeded";
    } else if (kind < 98) {
      out.buffer += " searched files for ";
      out.buffer += pick(log.random, kSearchWords);
    } else {
      out.buffer += " read ";
      appendNumber(out.buffer, between(log.random, 1, 120));
      out.buffer += " messages in conf:";
      appendNumber(
          out.buffer,
          plan.slotsInUse[below(log.random, static_cast<std::uint32_t>(plan.slotsInUse.size()))]);
    }
    endLine(out);
  }

  startLine(out, log, user, 5, 300);
  out.buffer += " logged off after ";
  appendNumber(out.buffer, between(log.random, 1, 95));
  out.buffer += " min";
  endLine(out);
}

// A host folder's name as the board's spelling has it.
std::string hostFolder(const Plan& plan, std::string name) {
  if (plan.spelling != HostSpelling::kExact) {
    for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return name;
}

// A host file's name as the board's spelling has it.
std::string hostFile(const Plan& plan, std::string name) {
  if (plan.spelling == HostSpelling::kLower) {
    for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return name;
}

fs::path boardHome(const fs::path& out, const Plan& plan) {
  return out / "drive-c" / hostFolder(plan, "BBS");
}

fs::path logPath(const fs::path& out, const Plan& plan, int node) {
  return boardHome(out, plan) / ("udlog" + std::to_string(node) + ".txt");
}

// The log of node `node` as its one-fold board starts it: its random
// streams and its clock before the first line.
LogState startLog(const Plan& plan, int node) {
  LogState log{stream(plan.seed, kTagLog, static_cast<std::uint64_t>(node)),
               stream(plan.seed, kTagUploadNames, static_cast<std::uint64_t>(node)), 0, node};
  // 1 January 2020, plus up to a day: the nodes did not start together.
  log.clock = daysFromDate({2020, 1, 1}) * 86400 + between(log.random, 0, 86399);
  return log;
}

// The older history put before a log with --history N: N-1 times the
// log's downloads, ending an hour before the log's own first line. Set up
// by a dry run that measures how long that history lasts; the lines are
// written when `file` has a file, else only counted.
LogState writeHistory(Output& file, const Plan& plan, int node, std::int64_t logStart) {
  const int downloads = (plan.history - 1) * plan.size.downloadsPerNode;
  const LogState start{stream(plan.seed, kTagHistory, static_cast<std::uint64_t>(node)),
                       stream(plan.seed, kTagHistoryUploadNames, static_cast<std::uint64_t>(node)),
                       0, node};
  LogState probe = start;
  Output dry;
  dry.buffer.reserve(kFlushAt + 4096);
  while (probe.downloads < downloads) writeSession(dry, probe, plan, downloads);
  LogState history = start;
  history.clock = logStart - 3600 - probe.clock;
  if (history.clock < daysFromDate({1980, 1, 1}) * 86400) {
    fail("--history " + std::to_string(plan.history) + " reaches back before 1980 on " +
         plan.size.name + "; choose a smaller one");
  }
  while (history.downloads < downloads) writeSession(file, history, plan, downloads);
  return history;
}

struct Totals {
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
  std::uint64_t downloads = 0;
  std::uint64_t files = 0;
};

void writeLogs(const fs::path& out, const Plan& plan, Totals& totals) {
  for (int node = 0; node < kNodes; ++node) {
    LogState log = startLog(plan, node);
    Output file = openOutput(logPath(out, plan, node), false);
    if (plan.history > 1) {
      const LogState history = writeHistory(file, plan, node, log.clock);
      totals.lines += history.lines;
      totals.downloads += static_cast<std::uint64_t>(history.downloads);
    }
    while (log.downloads < plan.size.downloadsPerNode) {
      writeSession(file, log, plan, plan.size.downloadsPerNode);
    }
    closeOutput(file);
    totals.bytes += file.written;
    totals.lines += log.lines;
    totals.downloads += static_cast<std::uint64_t>(log.downloads);
    ++totals.files;
  }
}

// The number of lines of a log and the stamp of its last line.
struct LogEnd {
  std::uint64_t lines = 0;
  std::int64_t lastStamp = -1;
  bool endsInLineEnd = true;
};

LogEnd readLogEnd(const fs::path& path) {
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  if (file == nullptr) fail("cannot read " + path.string() + ": " + std::strerror(errno));
  LogEnd end;
  std::vector<char> chunk(kFlushAt);
  std::string lastLine;  // the line being read, then the last whole one
  std::string previous;
  bool atLineStart = true;
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
    if (got == 0) break;
    const char* at = chunk.data();
    const char* stop = at + got;
    while (at < stop) {
      if (atLineStart) lastLine.clear();
      const void* newline = std::memchr(at, '\n', static_cast<std::size_t>(stop - at));
      const char* lineStop = newline ? static_cast<const char*>(newline) : stop;
      // Only the first 19 characters of a line are ever looked at.
      if (lastLine.size() < 19) {
        lastLine.append(at, std::min<std::size_t>(static_cast<std::size_t>(lineStop - at),
                                                  19 - lastLine.size()));
      }
      if (newline) {
        ++end.lines;
        previous = lastLine;
        atLineStart = true;
        at = lineStop + 1;
      } else {
        atLineStart = false;
        at = stop;
      }
    }
  }
  if (std::ferror(file)) fail("cannot read " + path.string() + ": " + std::strerror(errno));
  std::fclose(file);
  if (!atLineStart) {
    end.endsInLineEnd = false;
    ++end.lines;
    previous = lastLine;
  }
  end.lastStamp = parseStamp(previous);
  return end;
}

void appendToLogs(const fs::path& out, const Plan& plan, const std::string& percentText,
                  Totals& totals) {
  // Percent as an integer number of millionths, so that the line count does
  // not depend on floating point.
  std::uint64_t millionths = 0;
  {
    const std::size_t dot = percentText.find('.');
    std::string whole = percentText.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : percentText.substr(dot + 1);
    if (fraction.size() > 6) fraction.resize(6);
    fraction.append(6 - fraction.size(), '0');
    std::uint64_t w = 0, f = 0;
    auto [wEnd, wError] = std::from_chars(whole.data(), whole.data() + whole.size(), w);
    auto [fEnd, fError] = std::from_chars(fraction.data(), fraction.data() + fraction.size(), f);
    if (whole.empty() || wError != std::errc{} || wEnd != whole.data() + whole.size() ||
        fError != std::errc{} || fEnd != fraction.data() + fraction.size() || w > 1000) {
      fail("--append-percent wants a number of percent, such as 1 or 0.5: " + percentText);
    }
    millionths = w * 1000000 + f;
  }
  for (int node = 0; node < kNodes; ++node) {
    const fs::path path = logPath(out, plan, node);
    const LogEnd end = readLogEnd(path);
    if (end.lastStamp < 0) fail(path.string() + " does not end in a line with a stamp");
    // The older history does not count: the new lines are those of the
    // one-fold board.
    std::uint64_t lines = end.lines;
    if (plan.history > 1) {
      Output dry;
      const std::uint64_t older = writeHistory(dry, plan, node, startLog(plan, node).clock).lines;
      if (older > lines) fail(path.string() + " is shorter than its --history");
      lines -= older;
    }
    const std::uint64_t target = (lines * millionths + 99999999) / 100000000;
    LogState log{stream(plan.seed, kTagAppend, static_cast<std::uint64_t>(node) << 40 | lines),
                 stream(plan.seed, kTagUploadNames, static_cast<std::uint64_t>(node) << 40 | lines),
                 end.lastStamp, node};
    Output file = openOutput(path, true);
    if (!end.endsInLineEnd) endLine(file);
    while (log.lines < target) writeSession(file, log, plan, 0x7fffffff);
    closeOutput(file);
    totals.bytes += file.written;
    totals.lines += log.lines;
    totals.downloads += static_cast<std::uint64_t>(log.downloads);
    ++totals.files;
  }
}

// ---------------------------------------------------------------------------
// CONFER.CFG and the listings.

std::string listingDirectory(int slot) {
  std::string text = "C:\\FILES\\AREA";
  appendPadded(text, static_cast<std::uint64_t>(slot), 3);
  return text + "\\";
}

void putPath(dtw::ConferenceSlot& record, int j, const std::string& text) {
  if (text.size() > dtw::kSlotPathCapacity) fail("path too long for a slot: " + text);
  dtw::setSlotPath(record, j, text);
}

void writeConferences(const fs::path& out, const Plan& plan, Totals& totals) {
  std::vector<int> listingCount(kSlots + 1, 0);
  for (const Listing& listing : plan.listings) {
    ++listingCount[static_cast<std::size_t>(listing.slot)];
  }
  std::vector<std::uint8_t> bytes(dtw::kConferenceSlotSize * kSlots, 0);
  for (int slot = 1; slot <= kSlots; ++slot) {
    const int count = listingCount[static_cast<std::size_t>(slot)];
    if (count == 0) continue;  // not in use: path 0 stays empty
    dtw::ConferenceSlot record{};
    std::string path0 = "C:\\BBS\\MSGS\\CONF";
    appendPadded(path0, static_cast<std::uint64_t>(slot), 3);
    putPath(record, 0, path0 + "\\");
    for (int j = 1; j <= count; ++j) {
      putPath(record, j, listingDirectory(slot));
      dtw::setSlotKeepsListing(record, j, false);  // every listing is annotated
    }
    dtw::setSlotListingCount(record, static_cast<std::uint8_t>(count));
    std::copy(record.begin(), record.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(slot - 1) *
                                  static_cast<std::ptrdiff_t>(dtw::kConferenceSlotSize));
  }
  Output file = openOutput(boardHome(out, plan) / hostFile(plan, "CONFER.CFG"), false);
  file.buffer.assign(bytes.begin(), bytes.end());
  closeOutput(file);
  totals.bytes += file.written;
  ++totals.files;
}

void appendWords(std::string& text, Random& random, std::size_t minLength, std::size_t maxLength) {
  const std::size_t start = text.size();
  const std::size_t length = static_cast<std::size_t>(
      between(random, static_cast<int>(minLength), static_cast<int>(maxLength)));
  bool first = true;
  while (text.size() - start < length) {
    const char* word = pick(random, kWords);
    if (text.size() - start + std::strlen(word) + 1 > maxLength) break;
    if (!first) text += ' ';
    text += word;
    if (first && text[start] >= 'a' && text[start] <= 'z') {
      text[start] = static_cast<char>(text[start] - 'a' + 'A');
    }
    first = false;
  }
}

void writeListing(Output& file, const Plan& plan, const Listing& listing, std::uint64_t& lines) {
  Random random = stream(
      plan.seed, kTagListing,
      static_cast<std::uint64_t>(listing.slot) * 16 + static_cast<std::uint64_t>(listing.number));
  std::string& text = file.buffer;
  auto line = [&]() {
    endLine(file);
    ++lines;
  };
  const std::string rule(78, '=');
  text += "." + rule;
  line();
  text += ". AREA ";
  appendPadded(text, static_cast<std::uint64_t>(listing.slot), 3);
  text += "  -  DIR";
  appendNumber(text, listing.number);
  text += "  -  ";
  text += pick(random, kCategories);
  line();
  text += ". Files are checked for viruses before they are listed here.";
  line();
  text += "." + rule;
  line();

  int untilSection = 0;
  for (int name : listing.entries) {
    if (untilSection == 0) {
      line();  // an empty line before each section header
      text += "----- ";
      text += pick(random, kCategories);
      text += " -----";
      line();
      line();
      untilSection = between(random, 6, 30);
    }
    --untilSection;

    const std::string& fileName = plan.names[static_cast<std::size_t>(name)];
    text += fileName;
    text.append(13 - fileName.size(), ' ');
    appendRight(text, static_cast<std::uint64_t>(between(random, 900, 2400000)), 8);
    text += "  ";
    appendPadded(text, static_cast<std::uint64_t>(between(random, 1, 12)), 2);
    text += '-';
    appendPadded(text, static_cast<std::uint64_t>(between(random, 1, 28)), 2);
    text += '-';
    appendPadded(text, static_cast<std::uint64_t>(between(random, 89, 99)), 2);
    text += "  ";
    appendWords(text, random, 20, 44);
    line();

    const int roll = below(random, 100);
    const int continuations = roll < 30 ? 0 : roll < 65 ? 1 : roll < 88 ? 2 : 3;
    for (int c = 0; c < continuations; ++c) {
      text.append(33, ' ');
      appendWords(text, random, 15, 44);
      line();
    }
    // Count lines left by an earlier annotation, some of them stale zeros.
    const int stale = below(random, 1000);
    if (stale < 20) {
      text += " [DL: ";
      appendNumber(text, between(random, 1, 60));
      text += "]";
      line();
    } else if (stale < 25) {
      text += " [DL: 0]";
      line();
    }
    if (below(random, 200) == 0) {
      text += ". ";
      appendWords(text, random, 15, 50);
      line();
    }
  }
  line();
  text += ". ";
  appendNumber(text, static_cast<int>(listing.entries.size()));
  text += " files in this listing.";
  line();
}

void writeListings(const fs::path& out, const Plan& plan, Totals& totals) {
  for (int slot : plan.slotsInUse) {
    std::string area = "AREA";
    appendPadded(area, static_cast<std::uint64_t>(slot), 3);
    fs::create_directories(out / "drive-c" / hostFolder(plan, "FILES") / hostFolder(plan, area));
  }
  for (const Listing& listing : plan.listings) {
    std::string area = "AREA";
    appendPadded(area, static_cast<std::uint64_t>(listing.slot), 3);
    Output file = openOutput(out / "drive-c" / hostFolder(plan, "FILES") / hostFolder(plan, area) /
                                 hostFile(plan, "DIR" + std::to_string(listing.number) + ".TXT"),
                             false);
    writeListing(file, plan, listing, totals.lines);
    closeOutput(file);
    totals.bytes += file.written;
    ++totals.files;
  }
}

// ---------------------------------------------------------------------------

constexpr const char* kUsage =
    "Usage: dtw_boardgen --size SIZE --seed N --out DIR [--host-spelling S] [--history N]\n"
    "                    [--append-percent P]\n"
    "\n"
    "Writes a synthetic board under DIR/drive-c: node logs and CONFER.CFG in BBS\\,\n"
    "listings in FILES\\AREAkkk\\. Run the program with DOSDRIVE_C=DIR/drive-c and\n"
    "BOARDROOT=C:\\BBS. The same size and seed give the same bytes.\n"
    "\n"
    "  --size SIZE         small, medium, large, xlarge (each 4x the one before),\n"
    "                      folders (600 listings, about 50 MB) or huge (10x\n"
    "                      large, 2.2 GB of logs)\n"
    "  --host-spelling S   exact (default): host names spelled as CONFER.CFG names\n"
    "                      them; lower-folders: the host folders in lower case;\n"
    "                      lower: the folders and the files in lower case\n"
    "  --history N         each log holds N times the history (default 1): N-1\n"
    "                      times its downloads, earlier, before the same lines\n"
    "  --append-percent P  append about P% new lines to each log of the board\n"
    "                      in DIR (made with the same size, seed, spelling and\n"
    "                      history) instead; the new lines do not depend on\n"
    "                      the history\n";

void usage(const std::string& problem) {
  std::fprintf(stderr, "dtw_boardgen: %s\n%s", problem.c_str(), kUsage);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  const BoardSize* size = nullptr;
  std::uint64_t seed = 0;
  bool seedGiven = false;
  std::string out;
  std::string appendPercent;
  HostSpelling spelling = HostSpelling::kExact;
  int history = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "-h" || option == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 >= argc) usage(std::string(option) + " wants a value");
    const std::string value = argv[++i];
    if (option == "--size") {
      for (const BoardSize& candidate : kSizes) {
        if (value == candidate.name) size = &candidate;
      }
      if (size == nullptr) usage("unknown size " + value);
    } else if (option == "--seed") {
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seed);
      if (error != std::errc{} || end != value.data() + value.size()) usage("bad seed " + value);
      seedGiven = true;
    } else if (option == "--out") {
      out = value;
    } else if (option == "--append-percent") {
      appendPercent = value;
    } else if (option == "--host-spelling") {
      if (value == "exact") {
        spelling = HostSpelling::kExact;
      } else if (value == "lower-folders") {
        spelling = HostSpelling::kLowerFolders;
      } else if (value == "lower") {
        spelling = HostSpelling::kLower;
      } else {
        usage("unknown host spelling " + value);
      }
    } else if (option == "--history") {
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), history);
      if (error != std::errc{} || end != value.data() + value.size() || history < 1 ||
          history > 100) {
        usage("--history wants a number from 1 to 100: " + value);
      }
    } else {
      usage("unknown option " + std::string(option));
    }
  }
  if (size == nullptr || !seedGiven || out.empty()) usage("--size, --seed and --out are needed");

  Plan plan = makePlan(*size, seed);
  plan.spelling = spelling;
  plan.history = history;
  const fs::path root = fs::absolute(out);
  Totals totals;
  if (!appendPercent.empty()) {
    appendToLogs(root, plan, appendPercent, totals);
    std::printf("appended %llu lines (%llu download lines, %llu bytes) to %llu logs in %s\n",
                static_cast<unsigned long long>(totals.lines),
                static_cast<unsigned long long>(totals.downloads),
                static_cast<unsigned long long>(totals.bytes),
                static_cast<unsigned long long>(totals.files),
                boardHome(root, plan).string().c_str());
    return 0;
  }

  if (fs::exists(root / "drive-c")) {
    fail((root / "drive-c").string() + " already holds a board; remove it or choose another --out");
  }
  fs::create_directories(boardHome(root, plan));
  Totals logs, conferences, listings;
  writeLogs(root, plan, logs);
  writeConferences(root, plan, conferences);
  writeListings(root, plan, listings);
  std::printf(
      "%s board, seed %llu, in %s\n"
      "  logs:       %llu files, %llu bytes, %llu lines, %llu download lines of %d names\n"
      "  CONFER.CFG: %llu bytes, %zu slots in use\n"
      "  listings:   %llu files, %llu bytes, %llu lines, %d entries\n",
      size->name, static_cast<unsigned long long>(seed), root.string().c_str(),
      static_cast<unsigned long long>(logs.files), static_cast<unsigned long long>(logs.bytes),
      static_cast<unsigned long long>(logs.lines), static_cast<unsigned long long>(logs.downloads),
      size->downloadedNames, static_cast<unsigned long long>(conferences.bytes),
      plan.slotsInUse.size(), static_cast<unsigned long long>(listings.files),
      static_cast<unsigned long long>(listings.bytes),
      static_cast<unsigned long long>(listings.lines), size->entries);
  return 0;
}
