/*
 * Edits the download store in two layers. forgetNames and renameRecords change a vector of records
 * in memory, while forgetInStore and renameInStore read the store, call them, hand the changed
 * records to replaceStoreFile and then report on stdout. When no record matches, both tools return
 * before replaceStoreFile. In this code dryRun chooses only the wording: the replace call is made
 * either way.
 */
#include "storetools/store_edits.h"

#include <algorithm>

#include "dos/ascii_case.h"
#include "recordfiles/store_file_io.h"
#include "storetools/store_listing.h"

namespace dtw {
namespace {

// A name as the count keeps it: a download's name is cut to what a record
// holds, so a file's name of 13 or more characters is found under its first
// 12, the record its downloads were counted in.
bool isRecordOf(const DownloadRecord& record, std::string_view name) {
  // Only the given name is cut, so LongNameFile01.zip matches a record LONGNAMEFILE but not
  // LONGNAMEFIL. An empty name passes through substr unharmed and equals only a record with an
  // empty name.
  return dos::sameIgnoringAsciiCase(recordName(record), name.substr(0, kRecordNameCapacity));
}

bool namesAny(const DownloadRecord& record, std::span<const std::string> names) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& name) { return isRecordOf(record, name); });
}

std::string downloadsText(std::int32_t downloads) {
  return std::to_string(downloads) + (downloads == 1 ? " download" : " downloads");
}

// What a dry run says in place of the change itself.
std::string storeOutcome(bool dryRun, std::size_t records) {
  std::string count = std::to_string(records) + (records == 1 ? " record" : " records");
  return dryRun ? std::string(kStoreFileName) + " would be written anew with " + count +
                      "; nothing was written (dry run)\n"
                : std::string(kStoreFileName) + " written anew: " + count + "\n";
}

}  // namespace

bool isDownloadName(std::string_view name) {
  if (name.empty() || name.size() > kRecordNameCapacity) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, a code page byte such as 0x84 would be negative and fail the blank
    // test below; as unsigned it is accepted.
    auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  });
}

Forgotten forgetNames(std::vector<DownloadRecord>& records, std::span<const std::string> names) {
  Forgotten result;
  for (const std::string& name : names) {
    // Looked up before any record is taken out, so a name given twice, or in two spellings, is not
    // called unknown the second time.
    bool known = std::any_of(records.begin(), records.end(), [&](const DownloadRecord& record) {
      return isRecordOf(record, name);
    });
    if (!known) result.unknown.push_back(name);
  }
  std::vector<DownloadRecord> left;
  // One pass over the records, not over the names, puts each record in exactly one list, and both
  // lists keep store order.
  for (const DownloadRecord& record : records) {
    (namesAny(record, names) ? result.removed : left).push_back(record);
  }
  records = std::move(left);
  return result;
}

Renamed renameRecords(std::vector<DownloadRecord>& records, std::string_view oldName,
                      std::string_view newName) {
  Renamed result;
  const std::string both[] = {std::string(oldName), std::string(newName)};
  result.found = std::any_of(records.begin(), records.end(), [&](const DownloadRecord& record) {
    return isRecordOf(record, oldName);
  });
  // Leaving here keeps the records of newName untouched, even several spellings of it, when
  // oldName has none.
  if (!result.found) return result;
  std::vector<DownloadRecord> left;
  std::int32_t sum = 0;
  for (const DownloadRecord& record : records) {
    if (!namesAny(record, both)) {
      left.push_back(record);
      continue;
    }
    sum += recordDownloads(record);
    // True for the first match only. Everything before it went into left, so kept is its index in
    // the old vector as well as in the new one.
    if (result.merged++ == 0) {
      result.kept = left.size();
      left.push_back(record);
    }
  }
  // Held in range once, after the whole sum: 32000 + 1000 - 500 gives 32500, where a clamp at each
  // step would give 32267.
  sum = std::clamp<std::int32_t>(sum, INT16_MIN, kMaxDownloads);
  result.downloads = static_cast<std::int16_t>(sum);
  // A found oldName also matches in the loop above, so at least one record was kept and this index
  // exists.
  DownloadRecord& kept = left[result.kept];
  // The conference is read from the old record as an argument, before the assignment overwrites
  // it.
  kept = makeDownloadRecord(newName, result.downloads, kept[kRecordConference]);
  records = std::move(left);
  return result;
}

void forgetInStore(StageContext& context, std::span<const std::string> names, bool dryRun) {
  std::vector<DownloadRecord> records;
  readStoreRecords(context, kStoreFileName, records);
  Forgotten forgotten = forgetNames(records, names);
  for (const std::string& name : forgotten.unknown) {
    warn(context.console, "no record of " + name + " in " + kStoreFileName + "; nothing to forget");
  }
  // Collected first and printed after replaceStoreFile has returned, so stdout does not say
  // "forgot" ahead of the change.
  std::string out;
  for (const DownloadRecord& record : forgotten.removed) {
    out.append(dryRun ? "would forget " : "forgot ")
        .append(shownName(recordName(record)))
        .append(" (")
        .append(downloadsText(recordDownloads(record)))
        .append(")\n");
  }
  if (forgotten.removed.empty()) {
    context.console.writeStdout("nothing to forget; " + std::string(kStoreFileName) +
                                " is left as it is\n");
    return;
  }
  replaceStoreFile(context, kStoreFileName, records);
  context.console.writeStdout(out + storeOutcome(dryRun, records.size()));
}

void renameInStore(StageContext& context, std::string_view oldName, std::string_view newName,
                   bool dryRun) {
  std::vector<DownloadRecord> records;
  readStoreRecords(context, kStoreFileName, records);
  Renamed renamed = renameRecords(records, oldName, newName);
  if (!renamed.found) {
    warn(context.console,
         "no record of " + std::string(oldName) + " in " + kStoreFileName + "; nothing to rename");
    return;
  }
  std::string out = dryRun ? "would rename " : "renamed ";
  out.append(shownName(oldName)).append(" to ").append(shownName(newName));
  // merged counts the kept record too, so a plain rename gives 1 and three spellings give "3
  // records made one".
  if (renamed.merged > 1) {
    out.append(", ").append(std::to_string(renamed.merged)).append(" records made one");
  }
  out.append(": ").append(downloadsText(renamed.downloads)).append("\n");
  replaceStoreFile(context, kStoreFileName, records);
  context.console.writeStdout(out + storeOutcome(dryRun, records.size()));
}

}  // namespace dtw
