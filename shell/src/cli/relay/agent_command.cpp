/*
 * Turns an agent kind, a PATH and registry values into what a Windows process start needs: a
 * program path, a command line and an environment block. find_agent picks the file, and
 * agent_command quotes it and routes batch files through cmd.exe, a bare name of the sort
 * resolve_program looks up along an environment's PATH. merge_agent_environment builds the sorted
 * entries that environment_block flattens. Nothing is kept between calls, and the disk is reached
 * only through the is_file callback.
 */
#include "agent_command.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/path_text.hpp"
#include "platform/win32_command_line.hpp"
#include "platform/win32_text.hpp"

namespace relay {

namespace {

using platform::win32::to_utf16;
using platform::win32::to_utf8;

// Compares names as the system compares environment names.
bool same_name(std::string_view a, std::string_view b) {
  // The comparison works on UTF-16 and gets explicit lengths; the final TRUE makes it ignore case,
  // so "Path" equals "PATH".
  const std::wstring wa = to_utf16(a), wb = to_utf16(b);
  return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()), TRUE) ==
         CSTR_EQUAL;
}

// The name of "NAME=value"; an entry that begins with "=" (the system's
// per-drive folders, "=C:=C:\\...") keeps that "=" in its name.
std::string_view name_of(std::string_view entry) {
  // Starting at index 1 steps over a leading "=", so "=C:=C:\dir" yields "=C:". An entry without a
  // later "=" is all name.
  const auto eq = entry.find('=', 1);
  return entry.substr(0, eq == std::string_view::npos ? entry.size() : eq);
}

// Text as well-formed UTF-8: every lone surrogate becomes U+FFFD.
std::string valid_text(std::string_view text) {
  std::wstring w = to_utf16(text);
  for (std::size_t i = 0; i < w.size(); ++i) {
    const bool high = w[i] >= 0xD800 && w[i] <= 0xDBFF;
    const bool low = w[i] >= 0xDC00 && w[i] <= 0xDFFF;
    // A high half followed by a low half is a valid pair. Stepping over the low half keeps the
    // next turn from taking it for a lone one: D83D DE00 stays, while D83D before a plain letter
    // becomes FFFD.
    if (high && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      ++i;
    } else if (high || low) {
      w[i] = 0xFFFD;
    }
  }
  return to_utf8(w);
}

// Replaces the first entry of that name where it stands, spelling of the name included, or
// appends. A list built only through this function therefore holds each name once.
void set_entry(std::vector<std::string>& env, std::string_view name, std::string_view value) {
  std::string entry = std::string(name) + "=" + std::string(value);
  for (auto& e : env) {
    if (same_name(name_of(e), name)) {
      e = std::move(entry);
      return;
    }
  }
  env.push_back(std::move(entry));
}

std::optional<std::string> get_entry(const std::vector<std::string>& env, std::string_view name) {
  for (const auto& e : env) {
    // The 1 skips the "=". A matching entry must contain one, or substr throws std::out_of_range.
    if (same_name(name_of(e), name)) return e.substr(name_of(e).size() + 1);
  }
  return std::nullopt;
}

}  // namespace

// A quote only toggles the state, so an unclosed one makes later semicolons plain text. For
// example, a;"b;c"; gives "a", "b;c" and an empty part.
std::vector<std::string> split_path_list(std::string_view list) {
  std::vector<std::string> parts;
  std::string current;
  bool quoted = false;
  for (char ch : list) {
    if (ch == '"') {
      quoted = !quoted;
    } else if (ch == ';' && !quoted) {
      parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(ch);
    }
  }
  // Runs even when nothing was collected, so an empty list gives one empty part, not none.
  parts.push_back(std::move(current));
  return parts;
}

bool is_regular_file(const std::filesystem::path& path) {
  // With the error code, a path that cannot be examined counts as no file instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::optional<std::filesystem::path> find_agent(AgentKind kind, const std::optional<std::string>& path,
                                                const std::optional<std::string>& pathext,
                                                const std::filesystem::path& cwd, const IsFile& is_file) {
  if (!path) return std::nullopt;
  const std::string program = traits(kind).program;
  std::vector<std::string> extensions;
  for (const auto& part : split_path_list(pathext ? std::string_view(*pathext) : kDefaultPathExt)) {
    std::string ext = valid_text(part);
    // For text made only of dots the search returns npos and everything is erased, so the part is
    // skipped. Otherwise ".EXE" becomes "EXE", and the dot comes back when the candidate is built.
    ext.erase(0, ext.find_first_not_of('.'));
    if (!ext.empty()) extensions.push_back(std::move(ext));
  }
  for (const auto& dir : split_path_list(*path)) {
    const std::filesystem::path base = dir.empty() ? cwd : platform::path_from_utf8(dir);
    // Extensions are tried inside one folder before the next folder, so a .CMD in an earlier
    // folder beats an .EXE in a later one.
    for (const auto& ext : extensions) {
      std::filesystem::path candidate = base / platform::path_from_utf8(program + "." + ext);
      if (is_file(candidate)) return candidate;
    }
    std::filesystem::path bare = base / platform::path_from_utf8(program);
    if (is_file(bare)) return bare;
  }
  return std::nullopt;
}

bool is_batch_file(const std::filesystem::path& program) {
  std::wstring ext = program.extension().native();
  // Folds only A to Z, by adding 32, so the result does not depend on the locale.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c + 32 : c; });
  return ext == L".bat" || ext == L".cmd";
}

AgentCommand agent_command(const std::filesystem::path& found, const std::vector<std::string>& agent_args) {
  std::wstring rest = platform::win32::quote_argument(found.native());
  for (const auto& arg : agent_args) rest += L" " + platform::win32::quote_argument(to_utf16(arg));
  if (!is_batch_file(found)) return AgentCommand{found.native(), rest};
  // /D skips AutoRun commands and /V:OFF leaves "!" as plain text. With a path that needs quoting,
  // the part after /C looks like ""C:\My Tools\claude.cmd" --x".
  return AgentCommand{L"cmd.exe", L"cmd.exe /D /S /V:OFF /C \"" + rest + L"\""};
}

std::optional<std::filesystem::path> resolve_program(std::string_view program,
                                                     const std::vector<std::string>& environment,
                                                     const IsFile& is_file) {
  auto path = get_entry(environment, "PATH");
  if (!path) return std::nullopt;
  const std::string pathext = get_entry(environment, "PATHEXT").value_or(".EXE");
  for (const auto& dir : split_path_list(*path)) {
    // Unlike in find_agent, an empty part does not stand for the current folder here.
    if (dir.empty()) continue;
    const std::filesystem::path base = platform::path_from_utf8(dir);
    std::filesystem::path as_is = base / platform::path_from_utf8(program);
    if (is_file(as_is)) return as_is;
    for (const auto& ext : split_path_list(pathext)) {
      if (ext.empty()) continue;
      // The extension brings its own dot, so none is added.
      std::filesystem::path with_ext = base / platform::path_from_utf8(std::string(program) + ext);
      if (is_file(with_ext)) return with_ext;
    }
  }
  return std::nullopt;
}

std::vector<std::string> merge_agent_environment(const std::vector<std::string>& relay_environment,
                                                 const std::vector<EnvironmentValue>& machine,
                                                 const std::vector<EnvironmentValue>& user,
                                                 const std::optional<std::string>& session_token) {
  std::vector<std::string> env;
  // The min covers an entry without "=": "FOO" becomes "FOO=" with an empty value, where an
  // unclamped offset would make substr throw.
  for (const auto& entry : relay_environment) set_entry(env, name_of(entry), entry.substr(std::min(entry.size(), name_of(entry).size() + 1)));
  for (const auto& v : machine) {
    // A machine-wide value would replace the user name the relay itself runs under.
    if (same_name(v.name, "username")) continue;
    set_entry(env, v.name, v.value);
  }
  for (const auto& v : user) {
    if (same_name(v.name, "path")) {
      // The machine values must be in place by now. With PATH=A from the relay, Path=B from the
      // machine and C from the user, the result is "Path=B;C".
      auto in_force = get_entry(env, "PATH");
      if (in_force) {
        // The PATH entry keeps its own name.
        for (auto& e : env) {
          if (same_name(name_of(e), "PATH")) e += ";" + v.value;
        }
      } else {
        set_entry(env, "Path", v.value);
      }
      continue;
    }
    set_entry(env, v.name, v.value);
  }
  // Set last, so no registry value of the same name can replace it.
  if (session_token) set_entry(env, "TALVENQUIRREL_SESSION_TOKEN", *session_token);
  std::stable_sort(env.begin(), env.end(), [](const std::string& a, const std::string& b) {
    const std::wstring wa = to_utf16(name_of(a)), wb = to_utf16(name_of(b));
    return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()), TRUE) ==
           CSTR_LESS_THAN;
  });
  return env;
}

std::wstring environment_block(const std::vector<std::string>& entries) {
  std::wstring block;
  for (const auto& e : entries) {
    block += to_utf16(e);
    block.push_back(L'\0');
  }
  // An empty block still needs two nulls: the loop gave none, and the push below adds just one.
  if (entries.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

}  // namespace relay
