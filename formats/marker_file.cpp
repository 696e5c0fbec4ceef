#include "formats/marker_file.h"

namespace dtw {

MarkerRecord makeMarkerRecord(std::string_view marker) {
  MarkerRecord record{};
  ByteWriter writer{record, kMarkerLength};
  writeShortString(writer, marker, kMarkerCapacity);
  return record;
}

}  // namespace dtw
