// Every place where a failed operation stops the run. The report on stdout
// names the place as XXXX:XXXX ("Runtime error 002 at 0021:0001."), and
// the line on stderr says "cannot <operation> <file>": the numbers and the
// words are output, and sysops and scripts go by them. A number is never
// given to another place, not even once its place is gone: those stand at
// the end, retired.
//
// The high word is the part of the program, the low word the operation
// within it:
//   0011  the run itself: its lock DW-FILE.LCK, memory, the checks of the
//         working and the home directory before the lock
//   0021  the count store, DW-FILE.DAT
//   0023  a node's scan: its marker in DW-LAST.DAT, the commit of its counts,
//         and DW-LAST.DAT made anew
//   0024  the commit journal DW-FILE.JNL, and its recovery at the start
//   0031  the walk over CONFER.CFG
//   0032  the rewrite of a file listing DIR<j>.TXT
//   0041  the bulletin TOPDOWNS.ASC
//   0051  a shared text file (log or listing) being read
//   0061  the store tools: DW-FILE.DAT written anew, DW-LAST.DAT read whole
//         for a node's reset, the store looked for before a rebuild
#pragma once

#include <cstdint>
#include <string_view>

namespace dtw {

// One row of the table: where a stop happened and the words for it, but not the error code. stopAt
// in checked_operation.h passes the code on in the HostStatus, so one site can report different
// codes. Its longer overload puts the caller's words in place of operation and keeps the location.
struct FailureSite {
  // The digit separator in the rows marks the two words: 0x0021'0001 is shown as 0021:0001. The
  // numbers are hexadecimal, so 0023:000F is followed by 0023:0010.
  std::uint32_t location = 0;  // shown as XXXX:XXXX
  // Worded so that the file name can follow directly, as in "cannot flush the directory of
  // DW-FILE.JNL". The rows point it at string literals, which live as long as the program.
  std::string_view operation;  // "cannot <operation> <file>"
  // Several rows share both file and operation, and this text is what tells them apart in the
  // source. A change to it changes no output.
  std::string_view meaning;    // for the reader of this table; not output
};

namespace site {

// clang-format off
inline constexpr FailureSite kBoardLock            {0x0011'0001, "lock",            "DW-FILE.LCK, taken before anything else, or held by another run for 10 minutes (code 32)"};
// Code 8 is kNotEnoughMemory in dos_codes.h, so the report reads "Runtime error 008 at 0011:0002."
// wherever the memory ran out.
inline constexpr FailureSite kOutOfMemory          {0x0011'0002, "allocate",        "memory that ran out anywhere in the run (code 8)"};
// Has the same words and the same code as kLostStore, so the low word of the location, 0003 or
// 0004, is what separates the two causes in a report.
inline constexpr FailureSite kWrongDirectory       {0x0011'0003, "start a new store in", "a working directory with no DW-FILE.DAT nor DW-LAST.DAT while the home directory, another one, has DW-FILE.DAT (code 2): a run from the wrong directory, stopped before its lock (--new-store goes on)"};
// The evidence here is in the working directory itself: a DW-LAST.DAT that tells of counted logs
// without the store that should hold the counts.
inline constexpr FailureSite kLostStore            {0x0011'0004, "start a new store in", "a working directory with no DW-FILE.DAT while its DW-LAST.DAT says node logs were counted (code 2): the store was lost, stopped before the lock (--new-store goes on)"};
// Code 3 is kPathNotFound, which keeps a missing home directory apart from the code 2 stops of the
// two rows above.
inline constexpr FailureSite kHomeMissing          {0x0011'0005, "find the home directory", "the home directory (BOARDROOT) not there (code 3): no log and no CONFER.CFG could be read, stopped before the lock"};

// Covers opening for loading and for writing alike, so the number does not tell which of the two
// was under way.
inline constexpr FailureSite kStoreOpen            {0x0021'0001, "open",            "DW-FILE.DAT opened to be loaded or written to"};
inline constexpr FailureSite kStoreSize            {0x0021'0002, "get the size of", "the size of DW-FILE.DAT, when it is loaded"};
inline constexpr FailureSite kStoreRead            {0x0021'0003, "read",            "DW-FILE.DAT read whole, when it is loaded"};
inline constexpr FailureSite kStoreClose           {0x0021'0004, "close",           "DW-FILE.DAT closed after any of its uses"};
inline constexpr FailureSite kStoreCreate          {0x0021'0005, "create",          "DW-FILE.DAT made empty for the first counted download"};
// The commit's three steps on the store are in order here: seek, write, flush. A stop at one of
// them comes after the journal was written, whose records the recovery sites in 0024 apply at a
// later start.
inline constexpr FailureSite kStoreSeek            {0x0021'0006, "seek in",         "to the first record a node's commit changes"};
inline constexpr FailureSite kStoreWrite           {0x0021'0007, "write",           "the records a node's commit changes"};
inline constexpr FailureSite kStoreFlush           {0x0021'0008, "flush",           "DW-FILE.DAT made durable after a node's commit"};

// Reading a marker and committing one have separate numbers for the same file. "cannot open
// DW-LAST.DAT" is the line for both; 0023:0001 means the marker was being read, 0023:0009 that a
// commit was beginning.
inline constexpr FailureSite kScanMarkerOpen       {0x0023'0001, "open",            "DW-LAST.DAT opened to read a node's marker"};
// The new file goes through create, write, flush, close and replace, but the numbers do not follow
// that order: 0002, 0003, 000E, 0004, 000F.
inline constexpr FailureSite kNewMarkerCreate      {0x0023'0002, "create",          "DW-LAST.NEW, DW-LAST.DAT made anew"};
inline constexpr FailureSite kNewMarkerWrite       {0x0023'0003, "write",           "the ten records of DW-LAST.NEW"};
inline constexpr FailureSite kNewMarkerClose       {0x0023'0004, "close",           "DW-LAST.NEW closed once written and flushed"};
inline constexpr FailureSite kScanMarkerSeek       {0x0023'0005, "seek in",         "to a node's record in DW-LAST.DAT, to read it"};
inline constexpr FailureSite kScanMarkerRead       {0x0023'0006, "read",            "a node's record in DW-LAST.DAT"};
// The host's read did not fail here; the file ended too early. Code 100 is kReadPastEnd, and the
// words match those of kScanMarkerRead, so the location tells them apart.
inline constexpr FailureSite kScanMarkerBeyondEnd  {0x0023'0007, "read",            "DW-LAST.DAT too short for the node's record (code 100)"};
inline constexpr FailureSite kScanMarkerClose      {0x0023'0008, "close",           "DW-LAST.DAT closed after a node's marker was read"};
// Opening comes before the first write of the commit, so a DW-LAST.DAT that cannot be opened stops
// the run with nothing half done.
inline constexpr FailureSite kCommitMarkerOpen     {0x0023'0009, "open",            "DW-LAST.DAT opened for a node's commit, before anything is written"};
inline constexpr FailureSite kCommitMarkerSeek     {0x0023'000A, "seek in",         "to the node's record, in a node's commit"};
inline constexpr FailureSite kCommitMarkerWrite    {0x0023'000B, "write",           "the node's new marker, in a node's commit"};
inline constexpr FailureSite kCommitMarkerFlush    {0x0023'000C, "flush",           "DW-LAST.DAT made durable, in a node's commit"};
inline constexpr FailureSite kCommitMarkerClose    {0x0023'000D, "close",           "DW-LAST.DAT closed, in a node's commit"};
// Without this flush, a power failure after the rename could leave the final name on a file whose
// contents had not reached the disk.
inline constexpr FailureSite kNewMarkerFlush       {0x0023'000E, "flush",           "DW-LAST.NEW made durable before it is renamed"};
inline constexpr FailureSite kNewMarkerReplace     {0x0023'000F, "replace",         "DW-LAST.NEW renamed over DW-LAST.DAT"};
// The record is there and was read, but its contents are refused. It shares code 100 and the word
// "read" with kScanMarkerBeyondEnd.
inline constexpr FailureSite kScanMarkerDamaged    {0x0023'0010, "read",            "a node's record in DW-LAST.DAT whose resume point fails its check (code 100)"};
inline constexpr FailureSite kScanLogIdentify      {0x0023'0011, "get the state of", "a node's log once opened: the host file it is, to pass over an earlier node's log met again"};

// The journal is created, written, flushed and closed, and its directory entry flushed, before the
// commit changes the store. If the run stops in the middle, the next start finds the whole set of
// changes to apply.
inline constexpr FailureSite kJournalCreate        {0x0024'0001, "create",                 "DW-FILE.JNL, written before a node's commit"};
inline constexpr FailureSite kJournalWrite         {0x0024'0002, "write",                  "the journal written whole"};
inline constexpr FailureSite kJournalFlush         {0x0024'0003, "flush",                  "the journal made durable"};
inline constexpr FailureSite kJournalClose         {0x0024'0004, "close",                  "the journal closed once written"};
// Flushing a file need not make its directory entry durable on a POSIX host, so the name takes a
// step of its own; without it the journal might not be found after a power failure.
inline constexpr FailureSite kJournalFlushName     {0x0024'0005, "flush the directory of", "the journal's name made durable"};
inline constexpr FailureSite kJournalErase         {0x0024'0006, "erase",                  "the journal removed once applied (or dropped)"};
// A removal is a change to the directory as well. If it were lost, a later start could find a
// journal that is already done with.
inline constexpr FailureSite kJournalFlushErased   {0x0024'0007, "flush the directory of", "the journal's removal made durable"};
// From here to 000B are the steps of reading a journal that was found at the start. They differ
// from 0001 to 0005, which belong to writing one.
inline constexpr FailureSite kJournalOpen          {0x0024'0008, "open",                   "a journal found at the start, opened to be read"};
inline constexpr FailureSite kJournalSize          {0x0024'0009, "get the size of",        "the size of a journal found at the start"};
inline constexpr FailureSite kJournalRead          {0x0024'000A, "read",                   "a journal found at the start, read whole"};
inline constexpr FailureSite kJournalCloseRead     {0x0024'000B, "close",                  "a journal found at the start, closed once read"};
inline constexpr FailureSite kRecoveryStoreOpen    {0x0024'000C, "open",                   "DW-FILE.DAT opened to apply a journal"};
// A journal may hold the first records of a store that does not exist yet, so recovery needs a
// create beside the open.
inline constexpr FailureSite kRecoveryStoreCreate  {0x0024'000D, "create",                 "DW-FILE.DAT made for a journal that starts it"};
inline constexpr FailureSite kRecoveryStoreSeek    {0x0024'000E, "seek in",                "to a run of a journal's records in DW-FILE.DAT"};
inline constexpr FailureSite kRecoveryStoreWrite   {0x0024'000F, "write",                  "a run of a journal's records into DW-FILE.DAT"};
inline constexpr FailureSite kRecoveryStoreFlush   {0x0024'0010, "flush",                  "DW-FILE.DAT made durable after a journal was applied"};
inline constexpr FailureSite kRecoveryStoreClose   {0x0024'0011, "close",                  "DW-FILE.DAT closed after a journal was applied"};
inline constexpr FailureSite kRecoveryMarkerOpen   {0x0024'0012, "open",                   "DW-LAST.DAT opened to apply a journal's marker"};
// Follows 0012 directly because 0013 is held by a retired row at the end of the table; 001A is
// missing from its place for the same reason.
inline constexpr FailureSite kRecoveryMarkerSize   {0x0024'0014, "get the size of",        "the size of DW-LAST.DAT, before a journal's marker is written"};
// Raised on the size of the file, not by a failed host write, yet worded as the write that cannot
// take place.
inline constexpr FailureSite kRecoveryMarkerBeyondEnd{0x0024'0015, "write",                "DW-LAST.DAT too short for the journal's node (code 100)"};
inline constexpr FailureSite kRecoveryMarkerSeek   {0x0024'0016, "seek in",                "to the journal's node's record in DW-LAST.DAT"};
inline constexpr FailureSite kRecoveryMarkerWrite  {0x0024'0017, "write",                  "the journal's marker into DW-LAST.DAT"};
inline constexpr FailureSite kRecoveryMarkerFlush  {0x0024'0018, "flush",                  "DW-LAST.DAT made durable after a journal's marker"};
inline constexpr FailureSite kRecoveryMarkerClose  {0x0024'0019, "close",                  "DW-LAST.DAT closed after a journal's marker"};
inline constexpr FailureSite kRecoveryStoreSize    {0x0024'001B, "get the size of",        "the size of DW-FILE.DAT, before a journal is applied"};
// Records may be added right at the store's end, but a record further on would leave a gap of
// records that nobody wrote.
inline constexpr FailureSite kRecoveryStoreBeyondEnd{0x0024'001C, "write",                 "a journal's record beyond a gap after the store's end (code 100)"};

// Reaching a slot takes a seek and a read, and both have a number, so a report tells a failed move
// from a failed read.
inline constexpr FailureSite kSlotSeek             {0x0031'0001, "seek in",         "to a slot's record in CONFER.CFG"};
inline constexpr FailureSite kSlotRead             {0x0031'0002, "read",            "a slot's record in CONFER.CFG"};
inline constexpr FailureSite kSlotClose            {0x0031'0003, "close",           "CONFER.CFG closed after a slot was read"};

inline constexpr FailureSite kListingCreate        {0x0032'0001, "create",          "DIR<j>.NEW, the rewritten listing"};
inline constexpr FailureSite kListingWrite         {0x0032'0002, "write",           "a part of DIR<j>.NEW as it is written"};
// The new listings are flushed as a group before the renames start, so a failure here leaves the
// old listings in place.
inline constexpr FailureSite kListingFlush         {0x0032'0003, "flush",           "the DIR<j>.NEW files written, made durable together before they are renamed"};
inline constexpr FailureSite kListingClose         {0x0032'0004, "close",           "DIR<j>.NEW closed once written"};
inline constexpr FailureSite kListingErase         {0x0032'0005, "erase",           "DIR<j>.NEW removed: a leftover of an earlier stop, or ours when the listing was saved anew"};
// Names two files, which operation and dosName alone cannot do; the stopAt overload with an
// operation of its own is there for words like these.
inline constexpr FailureSite kListingReplace       {0x0032'0006, "replace",         "DIR<j>.NEW renamed over DIR<j>.TXT (\"replace DIR<j>.TXT by DIR<j>.NEW\")"};
// The state is taken twice so that a listing changed in the meantime is noticed before the rename
// would overwrite it.
inline constexpr FailureSite kListingIdentify      {0x0032'0007, "get the state of", "the listing read (its file, size and time), when opened and again before it is replaced; a DIR<j>.NEW looked for"};
inline constexpr FailureSite kListingFlushFolders  {0x0032'0008, "flush the directory of", "the folders of the listings replaced, made durable together"};

inline constexpr FailureSite kBulletinCreate       {0x0041'0001, "create",          "TOPDOWNS.NEW, the new bulletin"};
inline constexpr FailureSite kBulletinWrite        {0x0041'0002, "write",           "the bulletin written whole"};
inline constexpr FailureSite kBulletinFlush        {0x0041'0003, "flush",           "TOPDOWNS.NEW made durable before it is renamed"};
inline constexpr FailureSite kBulletinClose        {0x0041'0004, "close",           "TOPDOWNS.NEW closed"};
inline constexpr FailureSite kBulletinReplace      {0x0041'0005, "replace",         "TOPDOWNS.NEW renamed over TOPDOWNS.ASC"};
// A rename over a symbolic link replaces the link itself, so the link is followed first and the
// file it leads to is the one replaced.
inline constexpr FailureSite kBulletinFollowLink   {0x0041'0006, "follow the link", "TOPDOWNS.ASC as a symbolic link, to the file it leads to"};

// Shared by logs and listings; the file name in the line on stderr shows which one it was.
inline constexpr FailureSite kTextRead             {0x0051'0001, "read",            "a fill of a log's or a listing's read buffer"};
inline constexpr FailureSite kTextClose            {0x0051'0002, "close",           "a log or a listing closed once read"};
inline constexpr FailureSite kTextReopen           {0x0051'0003, "open again",      "a log opened again at its start: its marker was not in it"};
inline constexpr FailureSite kTextSeek             {0x0051'0004, "seek in",         "a log moved to its last counted line, or back to its start"};

// One set of numbers serves the three tools that write the store anew, so a report does not tell
// which tool was running.
inline constexpr FailureSite kNewStoreCreate       {0x0061'0001, "create",          "DW-FILE.NEW, the store written anew by --forget, --rename or --rebuild-store"};
inline constexpr FailureSite kNewStoreWrite        {0x0061'0002, "write",           "the records of DW-FILE.NEW"};
inline constexpr FailureSite kNewStoreFlush        {0x0061'0003, "flush",           "DW-FILE.NEW made durable before it is renamed"};
inline constexpr FailureSite kNewStoreClose        {0x0061'0004, "close",           "DW-FILE.NEW closed once written and flushed"};
inline constexpr FailureSite kNewStoreReplace      {0x0061'0005, "replace",         "DW-FILE.NEW renamed over DW-FILE.DAT"};
inline constexpr FailureSite kResetMarkerOpen      {0x0061'0006, "open",            "DW-LAST.DAT opened to be read whole for --reset-node"};
inline constexpr FailureSite kResetMarkerSize      {0x0061'0007, "get the size of", "the size of DW-LAST.DAT, for --reset-node"};
inline constexpr FailureSite kResetMarkerRead      {0x0061'0008, "read",            "DW-LAST.DAT read whole, for --reset-node"};
inline constexpr FailureSite kResetMarkerClose     {0x0061'0009, "close",           "DW-LAST.DAT closed once read, for --reset-node"};
// The counterpart of kScanMarkerBeyondEnd for the reset tool: same words and code, but a location
// in 0061.
inline constexpr FailureSite kResetMarkerBeyondEnd {0x0061'000A, "read",            "DW-LAST.DAT too short for the node to reset (code 100)"};
inline constexpr FailureSite kRebuildStoreLook     {0x0061'000B, "get the state of", "DW-FILE.DAT looked for before --rebuild-store, which makes it only where it is not"};
inline constexpr FailureSite kRebuildConferOpen    {0x0061'000C, "open",            "CONFER.CFG for --rebuild-store: without it there is nothing to rebuild from (code 2 when it is not there)"};
// Stands before 000D in the source although its number is higher. The order of the rows means
// nothing; the numbers do.
inline constexpr FailureSite kRebuildNoListing     {0x0061'000E, "rebuild the store from", "CONFER.CFG names no listing that is there (a drive variable unset, a wrong BOARDROOT): --rebuild-store makes no empty store (code 2)"};
inline constexpr FailureSite kRebuildListingOpen   {0x0061'000D, "open",            "a listing that is there but cannot be read, for --rebuild-store: a store without its counts is not made"};

// Retired: no operation stops here any more, and the numbers stay unused.
inline constexpr FailureSite kRetiredRecoveryMarkerCreate {0x0024'0013, "create",  "retired: a journal's recovery made DW-LAST.DAT anew itself; now 0023:0002"};
// Stays listed in kAll, so a new site that took 0024:001A would fail the build.
inline constexpr FailureSite kRetiredRecoveryMarkerReplace{0x0024'001A, "replace", "retired: a journal's recovery renamed its DW-LAST.NEW itself; now 0023:000F"};
// clang-format on

inline constexpr const FailureSite* kAll[] = {
    &kBoardLock,
    &kOutOfMemory,
    &kWrongDirectory,
    &kLostStore,
    &kHomeMissing,
    &kStoreOpen,
    &kStoreSize,
    &kStoreRead,
    &kStoreClose,
    &kStoreCreate,
    &kStoreSeek,
    &kStoreWrite,
    &kStoreFlush,
    &kScanMarkerOpen,
    &kNewMarkerCreate,
    &kNewMarkerWrite,
    &kNewMarkerClose,
    &kScanMarkerSeek,
    &kScanMarkerRead,
    &kScanMarkerBeyondEnd,
    &kScanMarkerClose,
    &kCommitMarkerOpen,
    &kCommitMarkerSeek,
    &kCommitMarkerWrite,
    &kCommitMarkerFlush,
    &kCommitMarkerClose,
    &kNewMarkerFlush,
    &kNewMarkerReplace,
    &kScanMarkerDamaged,
    &kScanLogIdentify,
    &kJournalCreate,
    &kJournalWrite,
    &kJournalFlush,
    &kJournalClose,
    &kJournalFlushName,
    &kJournalErase,
    &kJournalFlushErased,
    &kJournalOpen,
    &kJournalSize,
    &kJournalRead,
    &kJournalCloseRead,
    &kRecoveryStoreOpen,
    &kRecoveryStoreCreate,
    &kRecoveryStoreSeek,
    &kRecoveryStoreWrite,
    &kRecoveryStoreFlush,
    &kRecoveryStoreClose,
    &kRecoveryMarkerOpen,
    &kRecoveryMarkerSize,
    &kRecoveryMarkerBeyondEnd,
    &kRecoveryMarkerSeek,
    &kRecoveryMarkerWrite,
    &kRecoveryMarkerFlush,
    &kRecoveryMarkerClose,
    &kRecoveryStoreSize,
    &kRecoveryStoreBeyondEnd,
    &kSlotSeek,
    &kSlotRead,
    &kSlotClose,
    &kListingCreate,
    &kListingWrite,
    &kListingFlush,
    &kListingClose,
    &kListingErase,
    &kListingReplace,
    &kListingIdentify,
    &kListingFlushFolders,
    &kBulletinCreate,
    &kBulletinWrite,
    &kBulletinFlush,
    &kBulletinClose,
    &kBulletinReplace,
    &kBulletinFollowLink,
    &kTextRead,
    &kTextClose,
    &kTextReopen,
    &kTextSeek,
    &kNewStoreCreate,
    &kNewStoreWrite,
    &kNewStoreFlush,
    &kNewStoreClose,
    &kNewStoreReplace,
    &kResetMarkerOpen,
    &kResetMarkerSize,
    &kResetMarkerRead,
    &kResetMarkerClose,
    &kResetMarkerBeyondEnd,
    &kRebuildStoreLook,
    &kRebuildConferOpen,
    &kRebuildListingOpen,
    &kRebuildNoListing,
    &kRetiredRecoveryMarkerCreate,
    &kRetiredRecoveryMarkerReplace,
};

// Compares every row of kAll with every row at compile time, and costs nothing at run time. A new
// site has to be added to kAll as well as to the table, since one left out is not compared.
consteval bool locationsAreDistinct() {
  for (const FailureSite* a : kAll) {
    int same = 0;
    // The row also meets itself in this loop, so a distinct location counts exactly 1. Two rows
    // with one number give 2, and so does one row listed twice.
    for (const FailureSite* b : kAll) same += a->location == b->location ? 1 : 0;
    if (same != 1) return false;
  }
  return true;
}
// Turns a repeated number into a build error before a wrong report can be printed.
static_assert(locationsAreDistinct(), "a location names one place, retired ones included");

}  // namespace site
}  // namespace dtw
