/*
 * Checks how the data directory is chosen from environment variables, using a table of cases. Each
 * row carries its own map, which env_of wraps as the lookup, so a case supplies its variables
 * without changing the process's real environment.
 */
#include "platform/data_dir.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

// The returned lambda owns the map, so it stays usable after the argument is gone; an absent name
// gives nullopt, while a variable set to nothing gives an engaged empty string.
platform::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

struct Row {
  const char* what;
  std::map<std::string, std::string> env;
  platform::DataDirVariable rule;
  // nullopt means that no directory may be found.
  std::optional<std::string> expected;
};

TEST(DataDirectory, FollowsTheLookupOrder) {
  using platform::DataDirVariable;
  const Row rows[] = {
      {"variable wins", {{"TALVENQUIRREL_DATA_DIR", "/d"}, {"LOCALAPPDATA", "/l"}}, DataDirVariable::WhenSet, "/d"},
      {"empty variable counts when set", {{"TALVENQUIRREL_DATA_DIR", ""}, {"LOCALAPPDATA", "/l"}}, DataDirVariable::WhenSet, ""},
      {"empty variable skipped when non-empty needed", {{"TALVENQUIRREL_DATA_DIR", ""}, {"LOCALAPPDATA", "/l"}}, DataDirVariable::WhenNonEmpty, "/l/Talvenquirrel"},
      {"xdg after localappdata", {{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, DataDirVariable::WhenNonEmpty, "/x/Talvenquirrel"},
      {"home fallback", {{"HOME", "/h"}}, DataDirVariable::WhenSet, "/h/.local/share/Talvenquirrel"},
      {"nothing known", {}, DataDirVariable::WhenSet, std::nullopt},
  };
  for (const auto& row : rows) {
    auto got = platform::data_directory(row.rule, env_of(row.env));
    if (row.expected) {
      ASSERT_TRUE(got.has_value()) << row.what;
      EXPECT_EQ(got->string(), *row.expected) << row.what;
    } else {
      EXPECT_FALSE(got.has_value()) << row.what;
    }
  }
}

}  // namespace
