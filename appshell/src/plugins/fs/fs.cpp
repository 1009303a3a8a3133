/*
 * Lets the page write Base64 data to a file, but only to a path held in a SaveGrants set, which
 * the dialog plugin fills when the user picks a save target. Both plugins get that set through
 * save_grants, and a mutex guards it because worker threads read it too. The write_file command is
 * parsed and decoded on the calling thread; the write then runs as a blocking task, which answers
 * the page.
 */
#include "appshell/plugins/fs.hpp"

#include <array>

#include "../common/files.hpp"

namespace appshell::plugins::fs {

void SaveGrants::grant(const std::string& path) {
  std::lock_guard lock(mutex_);
  paths_.insert(path);
}

// Compares the exact text: a grant for "/a/b" covers neither "/a/./b" nor files below it. Checking
// does not use the grant up.
bool SaveGrants::granted(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return paths_.find(path) != paths_.end();
}

// Reads the state back from the app instead of returning the object just made, so callers get the
// instance the app holds.
std::shared_ptr<SaveGrants> save_grants(const AppHandle& app) {
  app.manage(std::make_shared<SaveGrants>());
  return app.try_state<SaveGrants>();
}

Result<std::string> decode_base64(std::string_view text) {
  // Gives the 6-bit value of each byte, or -1 outside the alphabet, so line breaks, "-" and "_"
  // are refused. Built once, on first use.
  static const std::array<int, 256> kValues = [] {
    std::array<int, 256> v{};
    v.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(alphabet[i])] = i;
    return v;
  }();
  // Unpadded text is refused here, while empty text passes and decodes to no bytes.
  if (text.size() % 4 != 0) return Error("invalid Base64: the length is not a multiple of 4");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + static_cast<std::size_t>(k)];
      // "=" is padding only in the last two places of the final group; anywhere else it reaches
      // the table and is refused.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return Error("invalid Base64: data after padding");
      v[k] = kValues[static_cast<unsigned char>(c)];
      if (v[k] < 0) return Error("invalid Base64: unexpected character");
    }
    // Padding must sit at the end: "xx==" or "xxx=", never "x=x=".
    if (padding == 1 && text[i + 2] == '=') return Error("invalid Base64: misplaced padding");
    // "TWE=" has the values 19, 22, 4 and 0, which pack to 0x4D6100; one padding sign drops the
    // last byte and leaves "Ma".
    unsigned triple = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                      (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
    out.push_back(static_cast<char>((triple >> 16) & 0xff));
    if (padding < 2) out.push_back(static_cast<char>((triple >> 8) & 0xff));
    if (padding < 1) out.push_back(static_cast<char>(triple & 0xff));
  }
  return out;
}

Status write_file(const SaveGrants& grants, const std::string& path, std::string_view bytes, bool owner_only) {
  if (!grants.granted(path))
    return Error("writing to \"" + path + "\" is not allowed: only a file chosen in the save dialog can be written");
  return owner_only ? detail::replace_file_private(path, bytes) : detail::replace_file(path, bytes);
}

namespace {

class FsPlugin final : public Plugin {
 public:
  std::string name() const override { return "fs"; }

  Status init(AppHandle& app, const Json&) override {
    grants_ = save_grants(app);
    return {};
  }

  bool handle(Invoke& invoke, std::string_view command) override {
    if (command != "write_file") {
      invoke.reject("fs." + std::string(command) + " is not supported on this platform");
      return true;
    }
    auto path = invoke.arg_string("path");
    if (!path) return invoke.reject(path.error()), true;
    auto data = invoke.arg_string("data");
    if (!data) return invoke.reject(data.error()), true;
    auto bytes = decode_base64(*data);
    if (!bytes) return invoke.reject(invoke.arg_error("data", bytes.error().message)), true;
    // `ownerOnly`: a secret, written afresh as a file only its owner may read.
    bool owner_only = false;
    // An explicit null counts as absent and leaves the flag false.
    if (invoke.args().contains("ownerOnly") && !invoke.args()["ownerOnly"].is_null()) {
      auto flag = invoke.arg_bool("ownerOnly");
      if (!flag) return invoke.reject(flag.error()), true;
      owner_only = *flag;
    }
    // Refuses on the calling thread, before any task is queued; write_file checks the grant again
    // when the task runs.
    if (!grants_->granted(*path)) return invoke.reject(write_file(*grants_, *path, {}, owner_only).error()), true;

    // The write itself may be large or slow: off the UI thread.
    auto call = std::make_shared<Invoke>(std::move(invoke));
    auto grants = grants_;
    (void)call->app().runtime().spawn_blocking(
        [call, grants, owner_only, target = std::move(*path), content = std::move(*bytes)] {
          Status st = write_file(*grants, target, content, owner_only);
          if (st) call->resolve(nullptr);
          else call->reject(st.error());
        });
    return true;
  }

 private:
  std::shared_ptr<SaveGrants> grants_;
};

}  // namespace

std::unique_ptr<Plugin> init() { return std::make_unique<FsPlugin>(); }

}  // namespace appshell::plugins::fs
