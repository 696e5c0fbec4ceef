/*
 * Fetches one fixed-size record by slot number, opening and closing the file on each call. One
 * reader sends failed seeks, reads and closes through the run's checks; the other turns failures
 * into a plain false.
 */
#include "recordfiles/confer_cfg_io.h"

#include "dos/open_mode.h"
#include "failure/checked_operation.h"

namespace dtw {

SlotRead readConferenceSlot(StageContext& context, const std::string& name, int k,
                            ConferenceSlot& slot, HostStatus& openStatus) {
  // Read access whatever the record files' mode says: the file is the
  // board's, and a read-only one must still be walked.
  OpenResult opened = context.files.openFile(name, readAccessOf(kRecordFileMode));
  if (!opened.status.ok()) {
    openStatus = opened.status;
    return SlotRead::Unopenable;
  }
  // Slots count from 1, so slot 1 starts at offset 0 and slot 3 at twice kConferenceSlotSize. A k
  // of 0 would wrap to a huge unsigned offset.
  check(context.console, site::kSlotSeek, name,
        context.files.seekFile(opened.handle,
                               static_cast<std::uint64_t>(k - 1) * kConferenceSlotSize));
  ReadResult read = context.files.readFile(opened.handle, slot);
  check(context.console, site::kSlotRead, name, read.status);
  check(context.console, site::kSlotClose, name, context.files.closeFile(opened.handle));
  return read.count == kConferenceSlotSize ? SlotRead::Read : SlotRead::NotInUse;
}

bool peekConferenceSlot(HostFiles& files, const std::string& name, int k, ConferenceSlot& slot) {
  OpenResult opened = files.openFile(name, readAccessOf(kRecordFileMode));
  if (!opened.status.ok()) return false;
  // A failed seek skips the read but still reaches the close below, so the handle is not leaked.
  bool read =
      files.seekFile(opened.handle, static_cast<std::uint64_t>(k - 1) * kConferenceSlotSize).ok();
  if (read) {
    ReadResult got = files.readFile(opened.handle, slot);
    read = got.status.ok() && got.count == kConferenceSlotSize;
  }
  files.closeFile(opened.handle);
  return read;
}

}  // namespace dtw
