// The files plugin ("fs"): pages write bytes to files the user chose.
//
// A page may write only to a path that the dialog plugin's save dialog
// returned during this run of the program; every other path is refused, so a
// page cannot reach the user's files on its own. The grant list is shared
// with the dialog plugin through managed state (`SaveGrants`) and lasts for
// the run.
//
// Commands:
//   write_file {path, data: Base64, ownerOnly?: bool}
//                                    → null; the file's content is replaced
//                                      in one step (nothing half-written).
//                                      With `ownerOnly` (a file holding a
//                                      secret) the file is created afresh
//                                      with mode 0600, and a link at the path
//                                      is replaced, never followed.
// The other commands of the plugin (open, read_file, write) are refused as
// not supported.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "appshell/app.hpp"

namespace appshell::plugins::fs {

// The paths the save dialog returned in this run. Thread-safe.
class SaveGrants {
 public:
  void grant(const std::string& path);
  bool granted(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> paths_;
};

// The grant list of an application, added to its managed state on first use.
std::shared_ptr<SaveGrants> save_grants(const AppHandle& app);

// Strict Base64 (standard alphabet, padded, no white space).
Result<std::string> decode_base64(std::string_view text);

// Writes `bytes` to a granted path (see above); `owner_only` as `ownerOnly`. Blocking.
Status write_file(const SaveGrants& grants, const std::string& path, std::string_view bytes, bool owner_only = false);

std::unique_ptr<Plugin> init();

}  // namespace appshell::plugins::fs
