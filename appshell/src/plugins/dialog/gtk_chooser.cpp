// The native file chooser: GtkFileChooserNative (a desktop portal where one
// runs, GTK's own chooser otherwise). Asynchronous: the page's call is
// answered from the dialog's response.
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <set>

#include "appshell/plugins/dialog.hpp"
#include "gtk_chooser.hpp"

namespace appshell::plugins::dialog {

namespace {

// Follows symbolic links, so a link to a folder counts; a failed stat counts as no folder.
bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Works on the text alone: "/a/b.txt" gives "/a", "/a" gives "/", and a name without a slash gives
// an empty string.
std::string parent_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A path ending in a slash gives an empty string, and `save` then suggests no name.
std::string last_component(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// GTK 3's patterns match case-sensitively; "txt" becomes "*.[tT][xX][tT]".
std::string case_insensitive_pattern(const std::string& extension) {
  // Returned bare, because "*.*" would leave out names without a dot.
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    // Only ASCII letters get a bracket pair; digits and the bytes of other characters pass
    // unchanged, so "mp3" gives "*.[mM][pP]3".
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(g_ascii_tolower(c));
      pattern += static_cast<char>(g_ascii_toupper(c));
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

namespace {

// Shows a native dialog for each request and keeps a Pending record until `finish` ends it; that
// record leads from the GTK signal back to this object and the callback. Nothing here locks, so
// requests, responses and destruction belong on the thread that runs GTK.
class GtkDialogs final : public Backend {
 public:
  ~GtkDialogs() override {
    // Dialogs still open when the application ends: close them without an answer.
    auto open_now = pending_;
    // Walks a copy because `finish` erases from pending_, which would invalidate the iterator of a
    // loop over the set itself.
    for (auto* p : open_now) finish(p, std::nullopt, false);
  }

  void open(const WebviewWindow& parent, const OpenRequest& request, ChoiceHandler done) override {
    GtkFileChooserAction action = request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string fallback = request.directory ? (request.multiple ? "Open Folders" : "Open Folder")
                                             : (request.multiple ? "Open Files" : "Open File");
    auto* dialog = gtk_file_chooser_native_new(request.title.value_or(fallback).c_str(), parent_window(parent), action,
                                               "_Open", "_Cancel");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple ? TRUE : FALSE);
    if (!request.directory) add_filters(chooser, request.filters);
    if (request.default_path && !request.default_path->empty()) {
      const std::string& p = *request.default_path;
      // An existing folder is opened and an existing file preselected. Otherwise the parent is
      // tried: a missing "/docs/new.txt" opens "/docs" if that is a folder.
      if (is_dir(p)) gtk_file_chooser_set_current_folder(chooser, p.c_str());
      else if (exists(p)) gtk_file_chooser_set_filename(chooser, p.c_str());
      else if (auto dir = parent_of(p); !dir.empty() && is_dir(dir)) gtk_file_chooser_set_current_folder(chooser, dir.c_str());
    }
    run(dialog, std::move(done));
  }

  void save(const WebviewWindow& parent, const SaveRequest& request, ChoiceHandler done) override {
    auto* dialog = gtk_file_chooser_native_new(request.title.value_or("Save File").c_str(), parent_window(parent),
                                               GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, request.filters);
    if (request.default_path && !request.default_path->empty()) {
      const std::string& p = *request.default_path;
      // A bare name such as "notes.txt" only fills the name field; it is not looked up in the
      // working directory.
      if (p.find('/') == std::string::npos) {
        gtk_file_chooser_set_current_name(chooser, p.c_str());
      } else if (is_dir(p)) {
        gtk_file_chooser_set_current_folder(chooser, p.c_str());
      } else {
        // The file need not exist: "/docs/a.txt" opens "/docs" and suggests "a.txt", and the name
        // is suggested even when "/docs" is missing.
        if (auto dir = parent_of(p); !dir.empty() && is_dir(dir)) gtk_file_chooser_set_current_folder(chooser, dir.c_str());
        if (auto name = last_component(p); !name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
      }
    }
    run(dialog, std::move(done));
  }

 private:
  // Created in `run` and deleted in `finish`; in between it holds the dialog's reference and the
  // callback.
  struct Pending {
    GtkDialogs* owner = nullptr;
    GtkFileChooserNative* dialog = nullptr;
    gulong handler = 0;
    ChoiceHandler done;
  };

  // Null is allowed here: the dialog then has no parent window.
  static GtkWindow* parent_window(const WebviewWindow& parent) {
    auto native = parent.native_handle();
    return native ? native->gtk_window : nullptr;
  }

  static void add_filters(GtkFileChooser* chooser, const std::vector<Filter>& filters) {
    for (const auto& f : filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, case_insensitive_pattern(ext).c_str());
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
  }

  void run(GtkFileChooserNative* dialog, ChoiceHandler done) {
    // Allocated first because its address is the signal's data; the handler id is stored before
    // the dialog is shown, since `finish` needs it.
    auto* p = new Pending{this, dialog, 0, std::move(done)};
    pending_.insert(p);
    p->handler = g_signal_connect(dialog, "response", G_CALLBACK(&GtkDialogs::on_response), p);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  static void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    Choice choice;
    // Any other response leaves the choice empty, which the callback sees as a cancellation.
    if (response == GTK_RESPONSE_ACCEPT) {
      std::vector<std::string> paths;
      // The caller owns both the list and its strings, so each string is freed once copied.
      GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      for (GSList* it = names; it; it = it->next) {
        paths.emplace_back(static_cast<char*>(it->data));
        g_free(it->data);
      }
      g_slist_free(names);
      if (!paths.empty()) choice = std::move(paths);
    }
    // `finish` deletes `p`, so nothing may use it after this call.
    p->owner->finish(p, std::move(choice), true);
  }

  void finish(Pending* p, Choice choice, bool answer) {
    pending_.erase(p);
    // Disconnected first, so that destroying the dialog cannot bring on_response back to a record
    // about to be deleted.
    g_signal_handler_disconnect(p->dialog, p->handler);
    if (!answer) gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(p->dialog));
    // Moved out before the record is deleted and called last, so the callback may open another
    // dialog without meeting half-finished state.
    auto done = std::move(p->done);
    g_object_unref(p->dialog);
    delete p;
    if (answer && done) done(std::move(choice));
  }

  std::set<Pending*> pending_;
};

}  // namespace

std::unique_ptr<Backend> native_backend() { return std::make_unique<GtkDialogs>(); }

}  // namespace appshell::plugins::dialog
