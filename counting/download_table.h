// The downloads counted in a stretch of a node's log, as a worker that
// reads the log ahead of its node's turn keeps them: each name met once,
// with the spelling and the conference of its first download and how often
// it was downloaded, in the order met. Names are told apart as the store
// tells them (case-blind, ASCII letters only), so that counting the table
// into the store in its order leaves the store as counting the lines one
// by one would. Its room is fixed: a log counts through as many tables as
// it needs, one after another.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace dtw {

class DownloadTable {
 public:
  static constexpr std::size_t kNames = 2048;
  static constexpr std::size_t kNameCapacity = 12;

  struct Entry {
    std::array<char, kNameCapacity> spelling{};
    std::uint8_t length = 0;
    std::uint8_t conference = 0;
    // Held at 65535: the store holds a name's count pending at no more.
    std::uint16_t count = 0;
    std::string_view name() const { return {spelling.data(), length}; }
  };

  DownloadTable();

  // One download of name (at most 12 characters: longer is cut). False,
  // and nothing counted, when the name is new and the table is full.
  bool add(std::string_view name, std::uint8_t conference);
  // The names in the order met.
  const std::vector<Entry>& entries() const { return entries_; }
  // Lets go of the lookup of names, a third of the table's memory: a table
  // filled and waiting to be counted needs only its entries. The next add
  // makes it again.
  void freeze();
  void clear();

 private:
  static constexpr std::size_t kSlots = 2 * kNames;  // a power of two
  // Per slot: the entry's index + 1 (0: empty), and 16 bits of its hash
  // to pass most other names by without comparing them.
  struct Slot {
    std::uint16_t entry = 0;
    std::uint16_t tag = 0;
  };
  std::size_t slotOf(std::uint64_t hash) const;
  void index();

  std::vector<Entry> entries_;
  std::vector<Slot> slots_;  // none while frozen
};

}  // namespace dtw
