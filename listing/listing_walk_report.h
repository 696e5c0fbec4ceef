// What the walk tells of its listings: why one was passed over, to the
// recorder, and the warnings of the walk, each cause said once.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/run_recorder.h"
#include "fileio/stage_context.h"
#include "listing/listing_batch.h"
#include "platform/platform.h"

namespace dtw {

// What a walk has warned of: each cause once, however many of the walk's
// listings share it.
struct WalkWarnings {
  std::set<char> drives;            // drives with no mapping
  std::set<std::string> folders;    // listing folders looked at, as the slots spell them
  std::set<std::string> hostPaths;  // host files and folders named in a warning
  std::set<std::string> spellings;  // host files warned of as one of several spellings
  // The listing files warned of for text after their first Ctrl-Z.
  std::vector<FileIdentity> textAfterCtrlZ;
  // And those warned of for entry lines with a tab in their name.
  std::vector<FileIdentity> tabs;
};

// Tells recorder that record's listing, at name, was passed over, and why.
void recordPassedOver(HostFiles& files, RunRecorder& recorder, ListingRecord record,
                      const std::string& name, const HostStatus& status);

// A symbolic link at slotName that leads nowhere, or round in a loop, said
// once per host file.
void warnOfBrokenLink(Console& console, WalkWarnings& warned, const std::string& slotName,
                      const HostStatus& link);

// A folder with two spellings of the listing's name: the nodes see one of
// them, and not necessarily the one taken. The host file taken, when it is
// one not warned of yet; nothing otherwise.
std::string spellingsToWarnOf(HostFiles& files, WalkWarnings& warned, const ResolvedName& resolved,
                              const std::string& slotName);

// Said once the annotation's outcome is known, naming taken (from
// spellingsToWarnOf) as the one annotated when it was.
void warnOfSpellings(Console& console, const std::string& slotName, const std::string& taken,
                     bool annotated);

// A listing read whose entry lines hold a tab before their first blank,
// said once per file for the walk: a listing saved with tabs between name
// and description shows no count under those entries.
void warnOfTabs(StageContext& context, WalkWarnings& warned, const PendingListing& listing);

// Why a listing of the walk could not be opened, said once per cause. A
// listing that is simply not there in a folder that is says nothing: a
// slot may name more listings than it has.
void sayWhyUnopened(StageContext& context, WalkWarnings& warned, std::string_view directory,
                    const std::string& readName, const HostStatus& status);

}  // namespace dtw
