/*
 * Replaces the global operator new and delete so that a test can count heap allocations, cap the
 * live bytes or make a chosen allocation fail. The replaced operators all go through allocate and
 * release, which share one ledger and keep each block's size in a header in front of the pointer
 * handed out. Figures change only while the ledger is armed, but the header is there either way,
 * so a block may outlive a switch.
 */
#include "tests/memory/allocation_ledger.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace dtw::testing {
namespace {

// Each block carries its size in front, at the alignment new promises.
constexpr std::size_t kHeader = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

AllocationLedger theLedger;

// At least one full alignment, so the pointer past the header stays aligned; alignment 0 gives
// kHeader.
std::size_t headerFor(std::size_t alignment) {
  return std::max(kHeader, alignment);
}

void* allocate(std::size_t size, std::size_t alignment) {
  AllocationLedger& books = theLedger;
  if (books.armed) {
    ++books.allocations;
    // A negative limit means no limit. With limit 100 and 90 live, 10 more bytes pass and 11 are
    // refused.
    bool overLimit = books.limit >= 0 && books.live + static_cast<std::int64_t>(size) > books.limit;
    // Refused requests are counted too, so refuseNth counts from 1 since arming.
    if (books.allocations == books.refuseNth || overLimit) {
      ++books.refused;
      return nullptr;
    }
  }
  std::size_t header = headerFor(alignment);
  std::size_t total = header + size;
  // aligned_alloc gets a multiple of the alignment: 64 + 10 bytes at alignment 64 become 128.
  void* block = alignment > kHeader
                    ? std::aligned_alloc(alignment, (total + alignment - 1) / alignment * alignment)
                    : std::malloc(total);
  if (block == nullptr) return nullptr;
  *static_cast<std::size_t*>(block) = size;
  if (books.armed) {
    books.live += static_cast<std::int64_t>(size);
    books.peak = std::max(books.peak, books.live);
  }
  return static_cast<char*>(block) + header;
}

// The alignment must be the one allocated with, since it decides how far back the block starts.
void release(void* pointer, std::size_t alignment) {
  if (pointer == nullptr) return;
  char* block = static_cast<char*>(pointer) - headerFor(alignment);
  if (theLedger.armed)
    theLedger.live -= static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
  void* pointer = allocate(size, alignment);
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

}  // namespace

AllocationLedger& ledger() {
  return theLedger;
}

void armLedger() {
  // Wipes limit and refuseNth as well, so set them after arming.
  theLedger = AllocationLedger{};
  theLedger.armed = true;
}

// The figures stay readable until the next arming.
void disarmLedger() {
  theLedger.armed = false;
}

}  // namespace dtw::testing

using dtw::testing::allocate;
using dtw::testing::allocateOrThrow;
using dtw::testing::release;

void* operator new(std::size_t size) {
  return allocateOrThrow(size, 0);
}
void* operator new[](std::size_t size) {
  return allocateOrThrow(size, 0);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* pointer) noexcept {
  release(pointer, 0);
}
void operator delete[](void* pointer) noexcept {
  release(pointer, 0);
}
// The size passed in is ignored; release reads the header's.
void operator delete(void* pointer, std::size_t) noexcept {
  release(pointer, 0);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  release(pointer, 0);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  release(pointer, 0);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  release(pointer, 0);
}
void operator delete(void* pointer, std::align_val_t alignment) noexcept {
  release(pointer, static_cast<std::size_t>(alignment));
}
void operator delete[](void* pointer, std::align_val_t alignment) noexcept {
  release(pointer, static_cast<std::size_t>(alignment));
}
void operator delete(void* pointer, std::size_t, std::align_val_t alignment) noexcept {
  release(pointer, static_cast<std::size_t>(alignment));
}
void operator delete[](void* pointer, std::size_t, std::align_val_t alignment) noexcept {
  release(pointer, static_cast<std::size_t>(alignment));
}
