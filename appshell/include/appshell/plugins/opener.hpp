// The opener plugin ("opener") and the rules for handing things to the
// user's other applications.
//
// Only web and mail addresses leave the application: http, https and mailto
// URLs, opened by the desktop's default handler. Nothing else (file:,
// javascript:, data:, custom schemes, relative addresses) is opened, so a
// page cannot start programs or open local files through a link. Folders are
// shown in the file manager only when the path is absolute and names an
// existing folder. No shell is ever involved: addresses and paths travel as
// single arguments or D-Bus values.
//
// Commands:
//   reveal_item_in_dir {paths: [absolute folder paths]} → null
// (Opening URLs is the shell plugin's `open`, which uses open_url below.)
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/app.hpp"

namespace appshell::plugins::opener {

// Accepts http, https (with a host) and mailto URLs; the error says why not.
Status check_url(std::string_view url);
// Accepts an absolute path to an existing folder (after following links).
Status check_folder(std::string_view path);

// What actually opens things. Blocking; called off the UI thread.
class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual Status open_url(const std::string& url) = 0;
  // Shows the folders in the file manager.
  virtual Status reveal(const std::vector<std::string>& folders) = 0;
};

// The desktop's handlers: the default application for the URL's scheme (GIO);
// the file manager's D-Bus interface (org.freedesktop.FileManager1), else
// "xdg-open <folder>".
std::shared_ptr<Launcher> system_launcher();

// check_url, then the launcher.
Status open_url(Launcher& launcher, const std::string& url);

struct Options {
  std::shared_ptr<Launcher> launcher;  // null: system_launcher()
};

std::unique_ptr<Plugin> init(Options options = {});

}  // namespace appshell::plugins::opener
