#include <vector>

#include "dos/cp437.h"
#include "dos/dos_path.h"
#include "platform/windows_host.h"
#include "platform/windows_platform.h"

namespace dtw {

std::wstring wideFromUtf8(std::string_view text, bool* valid) {
  if (valid != nullptr) *valid = true;
  if (text.empty()) return {};
  int size = static_cast<int>(text.size());
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) {
    if (valid != nullptr) *valid = false;
    length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  int size = static_cast<int>(text.size());
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

namespace {

// A name from CONFER.CFG is code page 437, as the board's DOS programs wrote
// it; a name from the environment or the command line is UTF-8. Bytes that
// are not UTF-8 are taken as the board's; ASCII is the same in both. utf8
// is decided for the whole name, so that each of its components is read
// alike.
std::wstring wideFromDosName(std::string_view name, bool utf8) {
  if (utf8) return wideFromUtf8(name);
  std::string glyphs;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      glyphs.push_back(c);
    } else {
      glyphs.append(cp437Glyph(byte));
    }
  }
  return wideFromUtf8(glyphs);
}

bool isUtf8(std::string_view text) {
  return text.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0) > 0;
}

// The "\\?\" form of an absolute path, with "\" only.
std::wstring extendedPath(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return path;
  if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

// Components below a root, "." and empty ones dropped; false when a ".."
// would climb above the root.
bool appendComponents(std::vector<std::wstring>& components, std::wstring_view rest) {
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    std::wstring_view component = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (component.empty() || component == L".") continue;
    if (component == L"..") {
      if (components.empty()) return false;
      components.pop_back();
      continue;
    }
    components.emplace_back(component);
  }
  return true;
}

}  // namespace

std::size_t rootLength(const std::wstring& path) {
  std::size_t start = 0;
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    start = 8;
  } else if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) {
    start = 4;
  } else if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    start = 2;
  } else {
    // "C:" and its separator.
    if (path.size() >= 2 && path[1] == L':') return path.size() >= 3 ? 3 : 2;
    return 0;
  }
  if (start == 4 && path.size() >= start + 2 && path[start + 1] == L':') {
    return path.size() >= start + 3 ? start + 3 : start + 2;
  }
  // A share: server and share name.
  std::size_t at = start;
  for (int part = 0; part < 2 && at < path.size(); ++part) {
    while (at < path.size() && !isSeparator(path[at])) ++at;
    if (at < path.size()) ++at;
  }
  return at;
}

std::wstring fullPathOf(const std::wstring& path) {
  DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  full.resize(length);
  return full;
}

std::wstring parentOf(const std::wstring& path) {
  std::size_t root = rootLength(path);
  std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos || slash < root) return path.substr(0, root);
  return path.substr(0, slash);
}

std::wstring finalPathOf(const std::wstring& path, DWORD& error) {
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return {};
  }
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      error = GetLastError();
      final.clear();
      break;
    }
    if (length < final.size()) {
      final.resize(length);
      break;
    }
    final.resize(length);
  }
  CloseHandle(handle);
  return final;
}

bool sameHostPath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool hiddenLink(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(path.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
  DWORD error = 0;
  std::wstring target = finalPathOf(path, error);
  std::wstring folder = finalPathOf(parentOf(path), error);
  if (target.empty() || folder.empty()) return false;
  if (!isSeparator(folder.back())) folder.push_back(L'\\');
  return !sameHostPath(target, folder + entry.cFileName);
}

// The components below base, in the "\\?\" form.
static std::wstring joinedPath(const std::wstring& base,
                               const std::vector<std::wstring>& components) {
  std::wstring path = extendedPath(base);
  if (!path.empty() && !isSeparator(path.back())) path.push_back(L'\\');
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) path.push_back(L'\\');
    path.append(components[i]);
  }
  return path;
}

WindowsName resolveWindowsName(std::string_view dosName, const std::wstring& currentDir,
                               const std::function<std::wstring(char letter)>& driveRoot) {
  dos::DosPath split = dos::splitDosPath(dosName);
  if (split.fault == dos::DosPath::Fault::Nul) return {{}, dos::kPathNotFound};
  bool utf8 = isUtf8(dosName);
  // A host path in the "\\?\" form, as resolveLinks gives the file a link
  // leads to, is taken as it stands: it names one host file already.
  if (dosName.starts_with("\\\\?\\"))
    return {extendedPath(wideFromDosName(dosName, utf8)), dos::kOk};
  std::wstring base;
  std::vector<std::wstring> components;
  if (split.drive != 0) {
    std::wstring root = driveRoot(split.drive);
    std::size_t length = rootLength(root);
    base = root.substr(0, length);
    // A drive mapped to a folder: the folder is the drive's root.
    if (!appendComponents(components, std::wstring_view(root).substr(length)) || !split.ok()) {
      return {{}, dos::kPathNotFound};
    }
  } else {
    std::size_t length = rootLength(currentDir);
    base = currentDir.substr(0, length);
    if (!split.rooted) appendComponents(components, std::wstring_view(currentDir).substr(length));
  }
  // What the name could not take back itself climbs the folder it is in,
  // never above its root.
  for (std::string_view component : split.components) {
    if (component != "..") {
      components.push_back(wideFromDosName(component, utf8));
    } else if (components.empty()) {
      return {{}, dos::kPathNotFound};
    } else {
      components.pop_back();
    }
  }
  return {joinedPath(base, components), dos::kOk};
}

std::string displayPath(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + utf8FromWide(path.substr(8));
  if (path.starts_with(L"\\\\?\\")) return utf8FromWide(path.substr(4));
  return utf8FromWide(path);
}

}  // namespace dtw
