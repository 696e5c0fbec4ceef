#include "platform/memory_file_store.h"

#include <gtest/gtest.h>

#include <string>

namespace dtw {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string readSome(MemoryFileStore& store, FileHandle handle, std::size_t count) {
  std::string into(count, '?');
  std::size_t got =
      store.read(*store.find(handle), {reinterpret_cast<std::uint8_t*>(into.data()), count});
  return into.substr(0, got);
}

FileHandle openOn(MemoryFileStore& store, std::shared_ptr<StoredFile> file) {
  OpenStoredFile open;
  open.file = std::move(file);
  open.access = 2;
  return store.open(std::move(open));
}

// Two handles on one file share its bytes and keep their own positions: a
// cut made under one is seen by the other, and a write past the end leaves
// zeros in the gap.
TEST(MemoryFileStore, HandlesShareAFileAndKeepTheirPositions) {
  MemoryFileStore store(7);
  std::shared_ptr<StoredFile> file = store.makeFile();
  FileHandle writer = openOn(store, file);
  FileHandle reader = openOn(store, file);
  store.write(*store.find(writer), bytesOf("abcdef"));
  EXPECT_EQ(readSome(store, reader, 4), "abcd");
  EXPECT_EQ(store.find(reader)->position, 4u);
  EXPECT_EQ(readSome(store, reader, 4), "ef");

  store.truncate(*file);
  EXPECT_EQ(file->identity.size, 0u);
  EXPECT_EQ(readSome(store, reader, 4), "");
  store.write(*store.find(writer), bytesOf("gh"));  // still at 6
  EXPECT_EQ(file->identity.size, 8u);
  std::string all(8, '?');
  MemoryFileStore::readAt(*store.find(reader), 0, {reinterpret_cast<std::uint8_t*>(all.data()), 8});
  EXPECT_EQ(all, std::string(6, '\0') + "gh");

  store.close(writer);
  EXPECT_EQ(store.find(writer), nullptr);
  EXPECT_EQ(openOn(store, file), writer);  // the lowest free handle again
}

// A file's time moves on at every change, past the time it came with (a
// host file taken in) and past every change made in the store before.
TEST(MemoryFileStore, EveryChangeIsLaterThanAnyBefore) {
  MemoryFileStore store(7);
  std::shared_ptr<StoredFile> made = store.makeFile();
  std::shared_ptr<StoredFile> other = store.makeFile();
  EXPECT_EQ(made->identity.device, 7u);
  EXPECT_NE(made->identity.inode, other->identity.inode);

  FileIdentity host{3, 99, 40, 5000, 2, true, false};
  std::shared_ptr<StoredFile> taken = store.makeFile(host);
  EXPECT_EQ(taken->identity.inode, 99u);
  EXPECT_EQ(taken->identity.size, 0u);
  store.replaceBytes(*taken, bytesOf("xyz"));
  EXPECT_EQ(taken->identity.size, 3u);
  EXPECT_GT(taken->identity.modifiedNanos, 5000);
  store.changed(*made);
  EXPECT_GT(made->identity.modifiedNanos, taken->identity.modifiedNanos);
}

}  // namespace
}  // namespace dtw
