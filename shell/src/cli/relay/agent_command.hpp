// How the relay starts the agent on Windows: finding it along PATH with
// PATHEXT, the command line (batch files through cmd.exe, the system's
// argument quoting) and the agent's environment merged from the registry.
// Pure functions of their inputs, so that every rule can be tested alone.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_kind.hpp"

namespace relay {

// PATHEXT when it is not set.
inline constexpr std::string_view kDefaultPathExt = ".COM;.EXE;.BAT;.CMD";

// A PATH-like list split at semicolons; a part between double quotes may
// hold semicolons, and the quotes are dropped. Empty parts stay.
std::vector<std::string> split_path_list(std::string_view list);

// Whether a path names an existing regular file (links followed).
using IsFile = std::function<bool(const std::filesystem::path&)>;
bool is_regular_file(const std::filesystem::path& path);

// The agent along PATH. For each directory in order (an empty one is `cwd`):
// the program name with each PATHEXT extension in order (leading dots
// stripped, empty extensions skipped; PATHEXT unset means kDefaultPathExt),
// then the bare name. The first file that exists wins. PATH unset: nullopt.
std::optional<std::filesystem::path> find_agent(AgentKind kind, const std::optional<std::string>& path,
                                                const std::optional<std::string>& pathext,
                                                const std::filesystem::path& cwd, const IsFile& is_file = is_regular_file);

// Whether the found program is a batch file (.bat or .cmd, any case).
bool is_batch_file(const std::filesystem::path& program);

struct AgentCommand {
  std::wstring program;       // the found path, or "cmd.exe" for a batch file
  std::wstring command_line;  // what the program is started with
};

// The agent's command line: each part quoted and joined with single spaces.
// A batch file runs as cmd.exe /D /S /V:OFF /C <the rest>, the rest wrapped
// in one more pair of quotes, which /S takes off again (without them a
// quoted path, one with a space in it, would lose its own quotes).
AgentCommand agent_command(const std::filesystem::path& found, const std::vector<std::string>& agent_args);

// A program named without a folder ("cmd.exe"), looked up along the PATH of
// `environment` ("NAME=value" entries): the name as it is, then with each
// PATHEXT extension of that environment (".EXE" when it has none).
std::optional<std::filesystem::path> resolve_program(std::string_view program,
                                                     const std::vector<std::string>& environment,
                                                     const IsFile& is_file = is_regular_file);

// A registry string value: its name and its (expanded) text.
struct EnvironmentValue {
  std::string name;
  std::string value;
};

// The agent's environment, later entries replacing earlier ones (names
// compared without regard to case): the relay's own environment, the
// machine's registry values except one named "username", the user's values
// except that "path" is appended to the PATH in force after a ";", then the
// session token when there is one. Sorted by name, as the system keeps an
// environment block.
std::vector<std::string> merge_agent_environment(const std::vector<std::string>& relay_environment,
                                                 const std::vector<EnvironmentValue>& machine,
                                                 const std::vector<EnvironmentValue>& user,
                                                 const std::optional<std::string>& session_token);

// "NAME=value" entries as an environment block: each ended by a null, the
// block ended by another.
std::wstring environment_block(const std::vector<std::string>& entries);

}  // namespace relay
