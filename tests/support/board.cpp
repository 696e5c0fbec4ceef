/*
 * Encodes test data into file bytes with the board_files helpers and puts them on the in-memory
 * host, then decodes the host's files and output for checks. Nothing is cached, so each read sees
 * the host's current state.
 */
#include "tests/support/board.h"

#include "formats/marker_file.h"

namespace dtw::testing {

Board::Board(std::string boardRoot) : host(kHome), boardRoot_(std::move(boardRoot)) {
  host.setEnv("BOARDROOT", boardRoot_);
}

std::string Board::logName(int node) const {
  // The board root is the home: the logs lie in it.
  std::string home = boardRoot_;
  if (!home.empty() && home.back() != '\\' && home.back() != '/') home.push_back('\\');
  return home + "udlog" + std::to_string(node) + ".txt";
}

void Board::writeLog(int node, const std::vector<std::string>& lines) {
  host.put(logName(node), crlf(lines));
}

void Board::writeStore(const Records& records) {
  host.put("DW-FILE.DAT", storeFile(records));
}

void Board::writeMarkers(const std::map<int, std::string>& byNode) {
  host.put(kMarkerFileName, markerFile(byNode));
}

void Board::writeConfer(const std::vector<TestSlot>& slots) {
  host.put("CONFER.CFG", conferenceFile(slots));
}

Records Board::records() const {
  return recordsOf(file("DW-FILE.DAT"));
}

std::string Board::marker(int node) const {
  return markerOf(file(kMarkerFileName), node);
}

std::string Board::file(std::string_view dosName) const {
  // A missing file reads like an empty one; exists() tells them apart.
  return host.text(dosName).value_or("");
}

std::string Board::screenRow(int row) const {
  std::size_t at = 0;
  // Row n starts after n - 1 newlines, so row 3 skips two.
  for (int n = 1; n < row && at != std::string::npos; ++n) {
    at = host.out.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos || at >= host.out.size()) return {};
  std::size_t end = host.out.find('\n', at);
  // A last row without a newline runs to the end of the output.
  std::string line = host.out.substr(at, end == std::string::npos ? end : end - at);
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

}  // namespace dtw::testing
