// A drag source of the file-drop tests: one small window that offers, when
// dragged with the first pointer button, either a list of files (as
// text/uri-list) or a piece of plain text.
//
//   file_drop_source X Y files PATH...
//   file_drop_source X Y slow-files PATH...
//   file_drop_source X Y text TEXT
//
// "slow-files" answers the first request for its list only when a line
// "answer" comes on standard input, and keeps the drag going meanwhile (a
// source still gathering what it offers). The window is undecorated and asks
// for the root position X, Y. It reports on standard output, one line each:
//   ready X Y W H   mapped; its area on the root window in device pixels
//   begin           a drag started, and the X server has its pointer grab
//   failed N        the drag found no target or was cancelled (GtkDragResult N)
//   end             the drag is over and the source has let go of the
//                   pointer: the next press reaches its window
//   asked           (slow-files) its list was asked for; it waits for "answer"
//   dest XID        the drag now points at window XID (0: none), and has
//                   told it so
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Offer {
  bool files = false;
  bool slow = false;              // the first answer waits for "answer"
  std::vector<std::string> uris;  // files: one file: URI per path
  std::string text;               // text
};

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

gboolean on_map(GtkWidget* widget, GdkEvent*, gpointer) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  const int scale = gtk_widget_get_scale_factor(widget);
  say("ready " + std::to_string(x * scale) + " " + std::to_string(y * scale) + " " +
      std::to_string(gtk_widget_get_allocated_width(widget) * scale) + " " +
      std::to_string(gtk_widget_get_allocated_height(widget) * scale));
  return FALSE;
}

// The drag in progress, the window it last pointed at, and the timer that
// watches it.
GdkDragContext* dragging = nullptr;
unsigned long last_dest = 0;
guint watching = 0;

// GTK moves the drag without telling its source where to, so the source
// looks: the destination changes together with the enter and leave
// messages sent to it.
gboolean watch_dest(gpointer) {
  GdkWindow* dest = gdk_drag_context_get_dest_window(dragging);
  const unsigned long xid = dest ? gdk_x11_window_get_xid(dest) : 0;
  if (xid != last_dest) {
    // The enter or leave is with the X server (so on its way to the window)
    // before the test hears of it.
    gdk_display_sync(gdk_display_get_default());
    say("dest " + std::to_string(xid));
  }
  last_dest = xid;
  return G_SOURCE_CONTINUE;
}

void on_begin(GtkWidget*, GdkDragContext* context, gpointer) {
  gdk_display_sync(gdk_display_get_default());
  say("begin");
  dragging = context;
  last_dest = 0;
  watching = g_timeout_add(2, watch_dest, nullptr);
}

// "drag-end" comes while the drag still holds the pointer: GDK lets go of it
// only once the signal that ended the drag has run all its handlers. A press
// that reaches the X server before that goes to the drag's grab, which takes
// motions and releases only, and is lost; so the end is told once the main
// loop is back and the X server has taken the release of the grab.
gboolean tell_end(gpointer) {
  gdk_display_sync(gdk_display_get_default());
  say("end");
  return G_SOURCE_REMOVE;
}

void on_end(GtkWidget*, GdkDragContext*, gpointer) {
  g_source_remove(watching);
  watching = 0;
  dragging = nullptr;
  g_idle_add(tell_end, nullptr);
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer) {
  say("failed " + std::to_string(static_cast<int>(result)));
  return TRUE;  // no snap-back animation: the drag ends at once
}

bool told_to_answer = false;

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    told_to_answer = true;  // the test has gone: do not hang
    return G_SOURCE_REMOVE;
  }
  if (std::string(line) == "answer\n") told_to_answer = true;
  g_free(line);
  return G_SOURCE_CONTINUE;
}

void on_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
  auto* offer = static_cast<Offer*>(user);
  if (offer->slow) {
    // The drag goes on (the pointer's motions are handled) while the
    // requestor waits.
    offer->slow = false;
    say("asked");
    while (!told_to_answer) g_main_context_iteration(nullptr, TRUE);
  }
  if (offer->files) {
    std::vector<gchar*> list;
    for (const auto& u : offer->uris) list.push_back(const_cast<gchar*>(u.c_str()));
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
  } else {
    gtk_selection_data_set_text(data, offer->text.c_str(), -1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s X Y files|slow-files PATH... | X Y text TEXT\n", argv[0]);
    return 2;
  }
  Offer offer;
  const std::string kind = argv[3];
  if (kind == "files" || kind == "slow-files") {
    offer.files = true;
    offer.slow = kind == "slow-files";
    for (int i = 4; i < argc; ++i) {
      GError* error = nullptr;
      gchar* uri = g_filename_to_uri(argv[i], nullptr, &error);
      if (!uri) {
        std::fprintf(stderr, "not an absolute path: %s\n", argv[i]);
        g_clear_error(&error);
        return 2;
      }
      offer.uris.emplace_back(uri);
      g_free(uri);
    }
  } else if (kind == "text") {
    offer.text = argv[4];
  } else {
    std::fprintf(stderr, "unknown offer %s\n", argv[3]);
    return 2;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "file drop source");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));

  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  if (offer.files) {
    gtk_target_list_add_uri_targets(targets, 0);
  } else {
    gtk_target_list_add_text_targets(targets, 0);
  }
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_set_target_list(box, targets);
  gtk_target_list_unref(targets);
  g_signal_connect(box, "drag-begin", G_CALLBACK(on_begin), nullptr);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_end), nullptr);
  g_signal_connect(box, "drag-failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), &offer);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
  g_io_channel_unref(in);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
