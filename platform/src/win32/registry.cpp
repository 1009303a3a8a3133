/*
 * Reads the string values directly under one registry key and returns them as UTF-8 names and
 * texts. Values are enumerated by index into buffers that grow on demand, and those of the
 * expandable type have their environment variables filled in before conversion.
 */
#include <windows.h>

#include <vector>

#include "platform/win32_registry.hpp"
#include "platform/win32_text.hpp"

namespace platform::win32 {

namespace {

std::wstring expand(const std::wstring& text) {
  std::wstring out(text.size() + 1, L'\0');
  for (;;) {
    const DWORD n = ExpandEnvironmentStringsW(text.c_str(), out.data(), static_cast<DWORD>(out.size()));
    if (n == 0) return text;  // left as stored
    // n is the size needed, including the null. A result of 10 characters gives n = 11: with 11 or
    // more available it is cut to 10, otherwise the buffer grows to 11 and the call is repeated.
    if (n <= out.size()) {
      out.resize(n - 1);  // n counts the terminating null
      return out;
    }
    out.resize(n);
  }
}

}  // namespace

Result<std::vector<RegistryString>> read_string_values(RegistryRoot root, std::string_view subkey) {
  HKEY key = nullptr;
  const LSTATUS opened = RegOpenKeyExW(root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                                       to_utf16(subkey).c_str(), 0, KEY_QUERY_VALUE, &key);
  // A missing key is not an error; it reads as a key with no values.
  if (opened == ERROR_FILE_NOT_FOUND) return std::vector<RegistryString>();
  if (opened != ERROR_SUCCESS) return os_error(static_cast<std::uint32_t>(opened));
  struct KeyGuard {
    HKEY key;
    ~KeyGuard() { RegCloseKey(key); }
  } guard{key};

  std::vector<RegistryString> values;
  std::vector<wchar_t> name(256);
  std::vector<BYTE> data(1024);
  for (DWORD index = 0;; ++index) {
    // Both lengths are reset on each pass because the call overwrites them with the sizes of the
    // value just read.
    DWORD name_len = static_cast<DWORD>(name.size());
    DWORD data_len = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LSTATUS rc = RegEnumValueW(key, index, name.data(), &name_len, nullptr, &type, data.data(), &data_len);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc == ERROR_MORE_DATA) {
      // Grow whichever was short and read this value again.
      DWORD max_name = 0, max_data = 0;
      if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &max_name, &max_data,
                           nullptr, nullptr) != ERROR_SUCCESS) {
        return os_error(static_cast<std::uint32_t>(rc));
      }
      // The reported name maximum leaves out the null, hence the + 1.
      name.resize(std::max<std::size_t>(name.size() * 2, max_name + 1));
      data.resize(std::max<std::size_t>(data.size() * 2, max_data + sizeof(wchar_t)));
      // Cancels the loop's increment. At index 0 the unsigned value wraps around and comes back to
      // 0.
      --index;
      continue;
    }
    if (rc != ERROR_SUCCESS) return os_error(static_cast<std::uint32_t>(rc));
    if (type != REG_SZ && type != REG_EXPAND_SZ) continue;

    // data_len is in bytes: 10 bytes are 5 characters, such as "abcd" and its null, which is then
    // cut off.
    std::wstring value(reinterpret_cast<const wchar_t*>(data.data()), data_len / sizeof(wchar_t));
    // Stored strings usually carry their terminating null, but need not; a
    // string ends at its first null.
    if (auto end = value.find(L'\0'); end != std::wstring::npos) value.resize(end);
    if (type == REG_EXPAND_SZ) value = expand(value);
    values.push_back({to_utf8(std::wstring_view(name.data(), name_len)), to_utf8(value)});
  }
  return values;
}

}  // namespace platform::win32
