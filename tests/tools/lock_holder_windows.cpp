// Another run holding the board's lock until it is killed, for the Windows
// platform's test of a killed run's lock: it takes DW-FILE.LCK in the
// folder DTW_TEST_LOCK_HOLDER names, says so with a file HELD beside it,
// and waits.
#include <windows.h>

#include <string>

#include "platform/windows_platform.h"

int main() {
  std::wstring folder(MAX_PATH, L'\0');
  DWORD length = GetEnvironmentVariableW(L"DTW_TEST_LOCK_HOLDER", folder.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 2;
  folder.resize(length);
  dtw::WindowsPlatform holder(folder);
  if (!holder.lockExclusive("DW-FILE.LCK").ok()) return 1;
  HANDLE held = CreateFileW((folder + L"\\HELD").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(held);
  Sleep(60'000);
  return 0;
}
