/*
 * Fetches a single fixed-size record by its number; each call opens, seeks, reads and closes for
 * itself, so no handle or file position carries over to the next.
 */
#include "recordfiles/confer_cfg_io.h"

#include "dos/open_mode.h"
#include "failure/checked_operation.h"

namespace dtw {

SlotRead readConferenceSlot(Platform& host, Console& console, const std::string& name, int k,
                            ConferenceSlot& slot, HostStatus& openStatus) {
  // Read access whatever the record files' mode says: the file is the
  // board's, and a read-only one must still be walked.
  OpenResult opened = host.openFile(name, readAccessOf(kRecordFileMode));
  if (!opened.status.ok()) {
    openStatus = opened.status;
    return SlotRead::Unopenable;
  }
  // Slots count from 1: k = 1 seeks to offset 0, k = 3 to twice kConferenceSlotSize. A k of 0
  // would wrap to a huge unsigned offset.
  check(console, site::kSlotSeek, name,
        host.seekFile(opened.handle, static_cast<std::uint64_t>(k - 1) * kConferenceSlotSize));
  ReadResult read = host.readFile(opened.handle, slot);
  check(console, site::kSlotRead, name, read.status);
  check(console, site::kSlotClose, name, host.closeFile(opened.handle));
  return read.count == kConferenceSlotSize ? SlotRead::Read : SlotRead::NotInUse;
}

bool peekConferenceSlot(Platform& host, const std::string& name, int k, ConferenceSlot& slot) {
  OpenResult opened = host.openFile(name, readAccessOf(kRecordFileMode));
  if (!opened.status.ok()) return false;
  bool read =
      host.seekFile(opened.handle, static_cast<std::uint64_t>(k - 1) * kConferenceSlotSize).ok();
  if (read) {
    ReadResult got = host.readFile(opened.handle, slot);
    read = got.status.ok() && got.count == kConferenceSlotSize;
  }
  // Closes after a failed seek or read too, and drops the close's status, so a record already read
  // whole still counts.
  host.closeFile(opened.handle);
  return read;
}

}  // namespace dtw
