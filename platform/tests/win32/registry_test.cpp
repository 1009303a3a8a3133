// Reading string values from the registry (Wine's registry, under a key of
// the test's own).
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32_registry.hpp"
#include "platform/win32_text.hpp"

namespace {

using platform::win32::RegistryRoot;

// Gives a test its own key under the current user. The process id in the name keeps parallel runs
// apart, and the key is deleted both before use, in case an earlier run left one, and afterwards.
class RegistryKey {
 public:
  RegistryKey() : subkey_(L"Software\\PlatformTests\\Registry" + std::to_wstring(GetCurrentProcessId())) {
    RegDeleteTreeW(HKEY_CURRENT_USER, subkey_.c_str());
  }
  ~RegistryKey() { RegDeleteTreeW(HKEY_CURRENT_USER, subkey_.c_str()); }
  std::string name() const { return platform::win32::to_utf8(subkey_); }

  // The size is in bytes. RegSetKeyValueW creates the key when it is missing, so the constructor
  // only has to delete. The ASSERT leaves just this helper; the calling test goes on.
  void set(const std::wstring& name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, subkey_.c_str(), name.c_str(), type, data, size), ERROR_SUCCESS);
  }
  // The size includes the terminating null: an empty string is stored as one wchar_t, 2 bytes on
  // Windows.
  void set_string(const std::wstring& name, const std::wstring& value, DWORD type = REG_SZ) {
    set(name, type, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }

 private:
  std::wstring subkey_;
};

TEST(Win32Registry, ReadsStringValuesExpandsExpandableOnesAndSkipsTheRest) {
  RegistryKey key;
  ASSERT_TRUE(SetEnvironmentVariableW(L"TQ_REGISTRY_TEST_HOME", L"C:\\home"));
  const std::wstring long_value(3000, L'v');   // longer than the first read's buffer
  // Value names may be far longer than key names, which stop at 255 characters, so a name buffer
  // sized for keys would be too short.
  const std::wstring long_name(300, L'n');
  const DWORD number = 7;
  // The literal adds its own null, so the data is a, null, b, null, null: two strings and the
  // list's end.
  const wchar_t multi[] = L"a\0b\0";
  // The registry stores the 4 bytes as given, without a null. The reader has to go by the stored
  // size to return exactly "xy".
  const wchar_t unterminated[] = {L'x', L'y'};

  key.set_string(L"Plain", L"value with spaces");
  // The second variable is not set; expansion leaves such a name in place, percent signs included.
  key.set_string(L"Expanded", L"%TQ_REGISTRY_TEST_HOME%\\bin;%TQ_REGISTRY_TEST_UNSET%", REG_EXPAND_SZ);
  key.set(L"Number", REG_DWORD, &number, sizeof number);
  key.set(L"Multi", REG_MULTI_SZ, multi, sizeof multi);
  key.set_string(L"Long", long_value);
  key.set_string(long_name, L"long name");
  key.set_string(L"J\u00f6rg", L"\u00e5");
  key.set(L"Unterminated", REG_SZ, unterminated, sizeof unterminated);
  key.set_string(L"Empty", L"");

  auto values = platform::win32::read_string_values(RegistryRoot::CurrentUser, key.name());
  ASSERT_TRUE(values.ok()) << values.error().message;
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& v : *values) got.emplace_back(v.name, v.value);
  std::sort(got.begin(), got.end());  // the registry keeps its own order
  using platform::win32::to_utf8;
  // Number and Multi are absent on purpose: values that are neither REG_SZ nor REG_EXPAND_SZ are
  // skipped without failing the read.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Plain", "value with spaces"},
      {"Expanded", "C:\\home\\bin;%TQ_REGISTRY_TEST_UNSET%"},
      {"Long", to_utf8(long_value)},
      {to_utf8(long_name), "long name"},
      {"J\xc3\xb6rg", "\xc3\xa5"},
      {"Unterminated", "xy"},
      {"Empty", ""},
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

TEST(Win32Registry, AKeyThatDoesNotExistHasNoValues) {
  auto values = platform::win32::read_string_values(RegistryRoot::CurrentUser, "Software\\PlatformTests\\Missing\\Key");
  // A missing key counts as success with an empty list, so callers need no special case for it.
  ASSERT_TRUE(values.ok());
  EXPECT_TRUE(values->empty());
  // The system's environment key is there and readable.
  auto system = platform::win32::read_string_values(
      RegistryRoot::LocalMachine, "System\\CurrentControlSet\\Control\\Session Manager\\Environment");
  ASSERT_TRUE(system.ok());
  EXPECT_FALSE(system->empty());
}

}  // namespace
