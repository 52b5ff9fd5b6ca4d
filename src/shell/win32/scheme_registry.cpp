/*
 * Writes, removes and checks the per-user registry keys that tie a URL scheme to a program. The
 * key and value texts come from small helpers shared by writing and checking, so a scheme counts
 * as registered only when its stored command equals, character for character, what registering
 * would write now. The overloads without a program first look up the running executable and fail
 * when its path cannot be had.
 */
#include "shell/win32/scheme_registry.h"

#include <windows.h>

#include <utility>

#include "shell/win32/utf16.h"

namespace velmoria::shell::win32 {
namespace {

// Closes its key on leaving scope. out() hands over the bare slot without closing what it holds,
// so use one object for one open call; after a failed open it stays null and nothing is closed.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (m_key != nullptr) RegCloseKey(m_key);
  }
  HKEY* out() noexcept { return &m_key; }
  HKEY get() const noexcept { return m_key; }

 private:
  HKEY m_key = nullptr;
};

Error registry_error(const char* what, LSTATUS status) {
  return Error{std::string(what) + " failed: " + std::to_string(status)};
}

// Creates the key with its missing parents, or opens it; a null `name` writes the key's default
// value.
Status set_string(const std::wstring& subkey, const wchar_t* name, const std::wstring& data) {
  Key key;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, key.out(), nullptr);
  if (status != ERROR_SUCCESS) return registry_error("RegCreateKeyExW", status);
  // The size is in bytes and counts the terminator: "ab" is (2 + 1) * 2 = 6.
  status = RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return registry_error("RegSetValueExW", status);
  return {};
}

}  // namespace

std::wstring plain_program_path(std::wstring_view path) {
  constexpr std::wstring_view prefix = L"\\\\?\\";
  if (path.substr(0, prefix.size()) != prefix) return std::wstring(path);
  const std::wstring_view rest = path.substr(prefix.size());
  // \\?\C:\a.exe becomes C:\a.exe, but \\?\UNC\server\share fails this test and keeps its prefix,
  // without which it would be a relative path.
  const bool drive = rest.size() >= 3 && ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z')) &&
                     rest[1] == L':' && rest[2] == L'\\';
  // Without the prefix a path must fit MAX_PATH (with its terminator).
  if (!drive || rest.size() >= MAX_PATH) return std::wstring(path);
  return std::wstring(rest);
}

std::wstring current_program_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A length equal to the buffer's size means the path was cut off. The buffer then doubles from
    // 260 up to 33280, and only after that last try is the path given up as empty.
    if (length < buffer.size()) {
      buffer.resize(length);
      return plain_program_path(buffer);
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring scheme_key(std::string_view scheme) { return L"Software\\Classes\\" + widen(scheme); }

std::wstring scheme_description(std::string_view identifier) {
  return L"URL:" + widen(identifier) + L" protocol";
}

std::wstring scheme_icon(std::wstring_view program) { return std::wstring(program) + L",0"; }

std::wstring scheme_command(std::wstring_view program) {
  // The quotes keep a program path with spaces, and the URL put in for %1, one argument each.
  return L"\"" + std::wstring(program) + L"\" \"%1\"";
}

Status register_scheme(std::string_view scheme, std::string_view identifier) {
  const std::wstring program = current_program_path();
  if (program.empty()) return Error{"the program path is unknown"};
  return register_scheme(scheme, identifier, program);
}

Status register_scheme(std::string_view scheme, std::string_view identifier, std::wstring_view program) {
  const std::wstring key = scheme_key(scheme);
  // The first failure ends the writing; values already written stay. The command comes last, so
  // is_scheme_registered cannot take a new registration that broke off for a whole one.
  if (auto s = set_string(key, nullptr, scheme_description(identifier)); !s) return s;
  if (auto s = set_string(key, L"URL Protocol", L""); !s) return s;
  if (auto s = set_string(key + L"\\DefaultIcon", nullptr, scheme_icon(program)); !s) return s;
  return set_string(key + L"\\shell\\open\\command", nullptr, scheme_command(program));
}

Status unregister_scheme(std::string_view scheme) {
  const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, scheme_key(scheme).c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return registry_error("RegDeleteTreeW", status);
  return {};
}

Result<bool> is_scheme_registered(std::string_view scheme) {
  const std::wstring program = current_program_path();
  if (program.empty()) return Error{"the program path is unknown"};
  return is_scheme_registered(scheme, program);
}

Result<bool> is_scheme_registered(std::string_view scheme, std::wstring_view program) {
  const std::wstring key = scheme_key(scheme) + L"\\shell\\open\\command";
  DWORD size = 0;
  // Asks for the size only, in bytes. A missing key or value means not registered; other failures
  // are errors.
  LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return registry_error("RegGetValueW", status);
  std::wstring value(size / sizeof(wchar_t), L'\0');
  status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &size);
  if (status != ERROR_SUCCESS) return registry_error("RegGetValueW", status);
  // The size counted the terminator, which would make the comparison below fail, so the text is
  // cut at the first null.
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value == scheme_command(program);
}

}  // namespace velmoria::shell::win32
