// What the walk tells of its listings: why one was passed over, to the
// recorder, and why one could not be opened, said once per cause.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fileio/run_recorder.h"
#include "listing/listing_batch.h"
#include "platform/platform.h"

namespace dtw {

// Tells recorder that record's listing, at name, was passed over, and why.
void recordPassedOver(Platform& host, RunRecorder& recorder, ListingRecord record,
                      const std::string& name, const HostStatus& status);

// A listing read whose entry lines hold a tab before their first blank,
// said once per file for the walk: a listing saved with tabs between name
// and description shows no count under those entries.
void warnOfTabs(Platform& host, Console& console, std::vector<FileIdentity>& tabsWarned,
                const PendingListing& listing);

// Why a listing of the walk could not be opened, said once per cause. A
// listing that is simply not there in a folder that is says nothing: a
// slot may name more listings than it has.
void sayWhyUnopened(Platform& host, Console& console, WalkWarnings& warned,
                    std::string_view directory, const std::string& readName,
                    const HostStatus& status);

}  // namespace dtw
