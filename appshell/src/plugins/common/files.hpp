// File helpers shared by the plugins: replacing a file's content in one
// step, private folders, and small text utilities.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace appshell::plugins::detail {

using platform::Error;
using platform::Result;
using platform::Status;

// Replaces the content of `path` with `bytes` in one step: a temporary file
// beside it is written and synced, then renamed over the target, so a reader
// sees either the old or the new content and a failure leaves the old file
// as it was. A new file gets `mode` (less the umask); an existing regular
// file keeps its own mode. A symbolic link is followed and its target
// replaced. Anything but a regular file at the path is refused.
Status replace_file(const std::string& path, std::string_view bytes, mode_t mode = 0666);

// Writes `bytes` to `path` as a file only its owner may read and write:
// mode 0600 whatever the umask, in one step as `replace_file` does. The file
// is always a new one: an existing file's mode is not kept, and a link at the
// path is replaced by the file, never followed. For files that hold a secret.
Status replace_file_private(const std::string& path, std::string_view bytes);

// Creates `dir` (and missing parents, 0700) and checks that it is a folder of
// ours that no one else may enter: owned by this user, not a link, no group
// or other permissions (a folder of ours that has them is tightened).
Status ensure_private_dir(const std::string& dir);

// Creates `dir` and its missing parents with `mode`.
Status make_dirs(const std::string& dir, mode_t mode);

// "<what>: <strerror(err)>" as an Error carrying errno.
Error sys_error(std::string_view what, int err);

// The folder part and the last component of a path ("/a/b" → "/a", "b").
std::string parent_dir(const std::string& path);
std::string base_name(const std::string& path);

// The running program's path (/proc/self/exe).
Result<std::string> current_exe();

}  // namespace appshell::plugins::detail

namespace appshell::plugins::detail {

// The content of a file of at most `limit` bytes; nullopt when there is no
// file at the path.
Result<std::optional<std::string>> read_file(const std::string& path, std::size_t limit);

}  // namespace appshell::plugins::detail
