// Starting the built program on a Windows host: CreateProcessW with the
// call's environment alone, its working directory, and stdout and stderr
// through pipes.
#include <windows.h>

#include <cstdlib>
#include <map>
#include <thread>

#include "tests/e2e/binary_run.h"

namespace dtw::e2e {
namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  int size = static_cast<int>(text.size());
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
  return out;
}

// One argument as the C runtime's split takes it back: quoted when it holds
// a blank or a quote, backslashes doubled only before a quote.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line.push_back(L'"');
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line.push_back(c);
  }
  line.append(2 * backslashes, L'\\');
  line.push_back(L'"');
}

struct Started {
  HANDLE process = nullptr;
  DWORD id = 0;
};

Started start(const BinaryCall& call, HANDLE out, HANDLE err) {
  std::wstring program = std::filesystem::path(DTW_BINARY).make_preferred().wstring();
  std::wstring line;
  appendQuoted(line, program);
  for (const std::string& argument : call.arguments) {
    line.push_back(L' ');
    appendQuoted(line, wide(argument));
  }
  // Sorted, as Windows keeps an environment block; each entry NUL-ended,
  // the block ended by one more.
  std::map<std::wstring, std::wstring> sorted;
  for (const auto& [name, value] : call.env) sorted[wide(name)] = wide(value);
  // Without SystemRoot no Windows program finds its system folder.
  if (!sorted.contains(L"SystemRoot")) {
    wchar_t root[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
    if (length > 0 && length < MAX_PATH) sorted[L"SystemRoot"] = root;
  }
  std::wstring block;
  for (const auto& [name, value] : sorted) block += name + L"=" + value + L'\0';
  block.push_back(L'\0');

  STARTUPINFOW info{};
  info.cb = sizeof info;
  info.dwFlags = STARTF_USESTDHANDLES;
  info.hStdInput = INVALID_HANDLE_VALUE;
  info.hStdOutput = out;
  info.hStdError = err;
  PROCESS_INFORMATION process{};
  std::wstring workDir = call.workDir.wstring();
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), workDir.c_str(),
                      &info, &process)) {
    std::abort();
  }
  CloseHandle(process.hThread);
  return {process.hProcess, process.dwProcessId};
}

void readAll(HANDLE from, std::string& into) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
}

int exitCodeOf(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return static_cast<int>(code);
}

std::map<int, HANDLE>& running() {
  static std::map<int, HANDLE> processes;
  return processes;
}

}  // namespace

// A HostSetup is for the POSIX tests of signals and limits; Windows runs
// take none.
BinaryRun runBinary(const BinaryCall& call, const HostSetup&) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &inherited, 0) ||
      !CreatePipe(&errRead, &errWrite, &inherited, 0)) {
    std::abort();
  }
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  Started started = start(call, outWrite, errWrite);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  BinaryRun run;
  std::thread errReader([&] { readAll(errRead, run.err); });
  readAll(outRead, run.out);
  errReader.join();
  CloseHandle(outRead);
  CloseHandle(errRead);
  run.exitCode = exitCodeOf(started.process);
  return run;
}

int startBinary(const BinaryCall& call, const HostSetup&) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nowhere = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inherited, OPEN_EXISTING, 0, nullptr);
  Started started = start(call, nowhere, nowhere);
  CloseHandle(nowhere);
  int id = static_cast<int>(started.id);
  running()[id] = started.process;
  return id;
}

int waitBinary(int pid) {
  auto found = running().find(pid);
  if (found == running().end()) return -1;
  HANDLE process = found->second;
  running().erase(found);
  return exitCodeOf(process);
}

}  // namespace dtw::e2e
