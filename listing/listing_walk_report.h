// What the walk tells of its listings: the dry run's record of each, and
// why one could not be opened, said once per cause.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "listing/listing_batch.h"
#include "platform/platform.h"

namespace dtw {

// The dry run's record of a listing: the last one the walk added.
ListingReport* reportedListing(Console& console);

// Sets the outcome of the dry run's record index, when there is one.
void reportOutcome(Console& console, std::size_t index, ListingOutcome outcome,
                   CountLineChanges countLines = {});

// Records in the dry run's last listing that name was passed over, and why.
void reportPassedOver(Platform& host, Console& console, const std::string& name,
                      const HostStatus& status);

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
