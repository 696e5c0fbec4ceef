// A name on the test disk: a file, or a folder (no file).
#pragma once

#include <memory>
#include <string>

#include "platform/memory_file_store.h"

namespace dtw::testing {

struct DiskEntry {
  std::string spelling;              // the last component as on the disk
  std::shared_ptr<StoredFile> file;  // null: a folder
};

}  // namespace dtw::testing
