// What the Windows platform's sources share among themselves: text and
// path conversions, and the one loop that reads or writes a buffer in the
// pieces Windows takes. Only the Windows platform includes it.
#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include <cstddef>
#include <string>
#include <string_view>

namespace dtw {

inline bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// valid, when given, says whether text was UTF-8 throughout.
std::wstring wideFromUtf8(std::string_view text, bool* valid = nullptr);
std::string utf8FromWide(std::wstring_view text);
// "C:\", "\\server\share\" or "\\?\C:\": the part of an absolute path that
// ".." never climbs out of, with its closing separator.
std::size_t rootLength(const std::wstring& path);
std::wstring fullPathOf(const std::wstring& path);
std::wstring parentOf(const std::wstring& path);
// The normalized "\\?\" path of the file or folder path comes to, every
// link on the way followed; empty when it comes to nothing, with the error.
std::wstring finalPathOf(const std::wstring& path, DWORD& error);

// The console's control handler, set by installBreakHandlers: Windows calls
// it on a thread of its own at a Ctrl-C or a Ctrl-Break, and it sets the
// break. (The platform's tests call it so where no console delivers one.)
BOOL WINAPI onConsoleControl(DWORD event);
bool sameHostPath(const std::wstring& a, const std::wstring& b);
// Whether the entry at path is a link of the Linux file system that Wine
// follows without showing it as one: the file it comes to is not that
// entry of its folder. Wine removes such a link's target, not the link.
bool hiddenLink(const std::wstring& path);

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// How far one buffer got through ReadFile or WriteFile, piece by piece.
struct Chunked {
  std::size_t done = 0;  // bytes moved
  DWORD error = 0;       // the error of the call that failed, or 0
  bool stalled = false;  // a call moved nothing: the end of a file, a full disk
};

// Moves size bytes in pieces of at most limit (a DWORD count each):
// step(done, want, moved) is one ReadFile or WriteFile of want bytes at
// done, true on success with moved set. Stops at the first failure or the
// first piece that moves nothing.
template <typename Step>
Chunked inChunks(std::size_t size, Step step, DWORD limit = DWORD{1} << 30) {
  Chunked moved;
  while (moved.done < size) {
    std::size_t left = size - moved.done;
    DWORD want = left > limit ? limit : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!step(moved.done, want, got)) {
      moved.error = GetLastError();
      break;
    }
    if (got == 0) {
      moved.stalled = true;
      break;
    }
    moved.done += got;
  }
  return moved;
}

}  // namespace dtw
