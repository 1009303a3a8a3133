// Files dragged onto a window, for real: the shell's own context on GTK and
// WebKitGTK under a private X display with a window manager, a drag source
// in a process of its own (file_drop_source), and the pointer driven through
// XTest. What counts is what the window's page receives: the layer's drag
// events with the files' paths and positions in device pixels relative to
// the web view, and for anything that is not a list of files, the page's own
// web drag instead.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "appshell/appshell.hpp"
#include "build_app_context.hpp"
#include "page_driver.hpp"
#include "xsession.hpp"
#include "xtest_pointer.hpp"

namespace {

using namespace std::chrono_literals;
using appshell::Json;
using Clock = std::chrono::steady_clock;

struct Point {
  int x = 0, y = 0;
};

// ---- the drag source: a child process reporting on a pipe

class DragSource {
 public:
  // Starts the source window at (x, y) with the given offer ("files" PATH...,
  // "slow-files" PATH... or "text" TEXT). GDK_SCALE is not passed on: the source works in
  // device pixels whatever the scale of the window under test.
  DragSource(int x, int y, const std::vector<std::string>& offer) {
    std::vector<std::string> argv{FILE_DROP_SOURCE, std::to_string(x), std::to_string(y)};
    argv.insert(argv.end(), offer.begin(), offer.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).substr(0, 10) != "GDK_SCALE=") env_strings.emplace_back(*e);
    std::vector<char*> env;
    for (auto& e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);

    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (pipe2(in, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      return;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls until exec.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      dup2(in[0], 0);
      dup2(out[1], 1);
      execve(args[0], args.data(), env.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    fd_ = out[0];
    to_ = in[1];
  }

  ~DragSource() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
    if (to_ >= 0) close(to_);
  }
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;

  // The next line that starts with `word`, skipping others; nullopt when
  // none comes in time or the source ended.
  std::optional<std::string> wait_for(const std::string& word, std::chrono::milliseconds limit = 10s) {
    const auto until = Clock::now() + limit;
    for (;;) {
      for (auto nl = buffer_.find('\n'); nl != std::string::npos; nl = buffer_.find('\n')) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        seen_ += line + "\n";
        if (line == word || line.rfind(word + " ", 0) == 0) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (fd_ < 0 || left <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[512];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // A line to the source's standard input.
  void tell(const std::string& line) {
    const std::string text = line + "\n";
    if (to_ >= 0) (void)!write(to_, text.data(), text.size());
  }

  // The middle of the source window, once it is up.
  std::optional<Point> center() {
    if (!center_) {
      auto ready = wait_for("ready");
      if (!ready) return std::nullopt;
      std::istringstream in(ready->substr(6));
      int x = 0, y = 0, w = 0, h = 0;
      in >> x >> y >> w >> h;
      center_ = Point{x + w / 2, y + h / 2};
    }
    return center_;
  }

  // Waits until the drag points at another window than `xid`, or none, and
  // has told `xid` that it left.
  bool points_away_from(std::uint64_t xid) {
    for (auto line = wait_for("dest"); line; line = wait_for("dest"))
      if (*line != "dest " + std::to_string(xid)) return true;
    return false;
  }

  const std::string& seen() const { return seen_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;  // its standard output
  int to_ = -1;  // its standard input
  std::string buffer_;
  std::string seen_;
  std::optional<Point> center_;
};

// ---- the window under test

template <typename T>
T on_ui(appshell::AppHandle& app, std::function<T()> fn) {
  auto p = std::make_shared<std::promise<T>>();
  (void)app.run_on_main_thread([p, fn] { p->set_value(fn()); });
  return p->get_future().get();
}

// The web view's top-left corner on the root window, in device pixels: the
// toplevel's place as the X server has it plus the view's offset in it.
// Nullopt until the window is mapped.
std::optional<Point> view_origin(appshell::AppHandle& app, const appshell::WebviewWindow& w,
                                 std::uint64_t* xid = nullptr) {
  struct Native {
    std::uint64_t xid = 0;
    int dx = 0, dy = 0, scale = 1;
  };
  Native n = on_ui<Native>(app, [&] {
    Native out;
    auto handle = w.native_handle();
    if (!handle) return out;
    out.xid = handle->xid;
    GtkWidget* top = GTK_WIDGET(handle->gtk_window);
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(top));
    if (view) gtk_widget_translate_coordinates(view, top, 0, 0, &out.dx, &out.dy);
    out.scale = gtk_widget_get_scale_factor(top);
    return out;
  });
  if (xid) *xid = n.xid;
  if (n.xid == 0 || !tq_test::window_viewable(n.xid)) return std::nullopt;
  auto g = tq_test::window_geometry(n.xid);
  if (!g) return std::nullopt;
  return Point{g->x + n.dx * n.scale, g->y + n.dy * n.scale};
}

// Records, in the page, the layer's four drag events (as a window-scoped
// listener, like the page-side API registers them) and the page's own web
// drag events.
constexpr const char* kRecord = R"JS(
const i = window.__APPSHELL_INTERNALS__;
window.__drags = []; window.__dom = {dragenter: 0, dragover: 0, drops: []};
for (const name of ['appshell://drag-enter', 'appshell://drag-over', 'appshell://drag-drop', 'appshell://drag-leave']) {
  const cb = i.registerCallback((e) => window.__drags.push({event: e.event, payload: e.payload}));
  const reply = JSON.parse(await i.postMessage(JSON.stringify({cmd: 'plugin:event|listen',
    args: {event: name, target: {kind: 'AnyLabel', label: i.label}, handler: cb}})));
  if (!reply.ok) return reply;
}
for (const type of ['dragenter', 'dragover']) {
  window.addEventListener(type, (e) => { e.preventDefault(); window.__dom[type] += 1; }, true);
}
window.addEventListener('drop', (e) => {
  e.preventDefault();
  window.__dom.drops.push({text: e.dataTransfer.getData('text/plain'), files: e.dataTransfer.files.length});
}, true);
return {ok: true};
)JS";

constexpr const char* kRead = "return {drags: window.__drags, dom: window.__dom};";
constexpr const char* kClear = "window.__drags = []; window.__dom = {dragenter: 0, dragover: 0, drops: []}; return null;";

// Reads the page's record until `done` holds (deadline 10 s); the last record.
Json wait_for_page(const appshell::WebviewWindow& w, const std::string& what,
                   const std::function<bool(const Json&)>& done) {
  Json last;
  for (auto until = Clock::now() + 10s; Clock::now() < until;) {
    auto r = tq_test::eval_in_page(w, kRead);
    if (r.ok() && r->is_object()) {
      last = *r;
      if (done(last)) return last;
    }
    std::this_thread::sleep_for(20ms);
  }
  ADD_FAILURE() << "the page did not see " << what << "; it saw " << last.dump();
  return last;
}

// Keeps the pointer at `at` (root, device pixels) until the page's record
// satisfies `done` (deadline 10 s); the last record. A drag source sends no
// position while it waits for the window's answer to the previous one, and
// does not send the motions it skipped meanwhile, so the pointer moves off by
// a pixel and back, as a hand would, until the page has it.
Json hold_pointer_until(const appshell::WebviewWindow& w, tq_test::XTestPointer& pointer, Point at,
                        const std::string& what, const std::function<bool(const Json&)>& done) {
  Json last;
  for (auto until = Clock::now() + 10s; Clock::now() < until;) {
    auto r = tq_test::eval_in_page(w, kRead);
    if (r.ok() && r->is_object()) {
      last = *r;
      if (done(last)) return last;
    }
    pointer.move(at.x + 1, at.y);
    pointer.move(at.x, at.y);
    std::this_thread::sleep_for(20ms);
  }
  ADD_FAILURE() << "the page did not see " << what << "; it saw " << last.dump();
  return last;
}

std::vector<std::string> event_names(const Json& record) {
  std::vector<std::string> out;
  if (!record.is_object()) return out;
  for (const auto& e : record["drags"]) out.push_back(e["event"].get<std::string>());
  return out;
}

bool last_event_is(const Json& record, const std::string& name) {
  return record.is_object() && !record["drags"].empty() && record["drags"].back()["event"] == name;
}

// What the test works with once the window is up and its page records.
struct Scene {
  appshell::AppHandle& app;
  appshell::WebviewWindow target;
  std::uint64_t xid;  // of the toplevel
  Point origin;  // of the web view, device pixels
  int width = 0, height = 0;  // of the web view, device pixels
  std::filesystem::path scratch;
};

// Runs the shell's context on a display of its own at the given scale, shows
// the window `label` at (300, 60) in device pixels, starts recording in its
// page, and hands over to `script` on a second thread.
void with_window(const std::string& label, int scale, const std::function<void(Scene&)>& script) {
  std::string why;
  auto x = tq_test::XSession::start(&why);
  if (!x) GTEST_SKIP() << "no X display: " << why;
  if (scale != 1) setenv("GDK_SCALE", std::to_string(scale).c_str(), 1);
  tq_test::ScratchDirs scratch("file-drop-e2e");
  auto ctx = build_app_context();
  ASSERT_TRUE(ctx.ok()) << ctx.error().message;
  auto app = appshell::Builder().build(std::move(*ctx));
  ASSERT_TRUE(app.ok()) << app.error().message;
  int code = tq_test::run_with_driver(*app, [&](appshell::AppHandle& handle) {
    auto w = handle.get_webview_window(label);
    if (!w) {
      ADD_FAILURE() << "no window " << label;
      return;
    }
    if (!tq_test::wait_for_bridge(*w)) {
      ADD_FAILURE() << "the page of " << label << " has no bridge";
      return;
    }
    auto recording = tq_test::eval_in_page(*w, kRecord);
    if (!recording.ok() || (*recording)["ok"] != true) {
      ADD_FAILURE() << "cannot listen in the page: " << (recording.ok() ? recording->dump() : recording.error().message);
      return;
    }
    (void)w->set_position(appshell::PhysicalPosition{300, 60});
    (void)w->show();
    // Placed and mapped: the X server has the window where it was asked to be.
    std::optional<Point> origin;
    std::uint64_t xid = 0;
    tq_test::poll_until([&] {
      origin = view_origin(handle, *w, &xid);
      return origin && origin->x == 300 && origin->y == 60;
    }, 10s);
    auto size = w->inner_size();
    if (!origin || !size) {
      ADD_FAILURE() << "the window " << label << " did not come up";
      return;
    }
    Scene scene{handle, *w, xid, *origin, static_cast<int>(size->width), static_cast<int>(size->height), scratch.root()};
    script(scene);
  });
  EXPECT_EQ(code, 0);
}

// Files with names that URIs must encode.
std::vector<std::string> make_files(const std::filesystem::path& root) {
  const auto dir = root / "drop me";
  std::filesystem::create_directories(dir);
  std::vector<std::string> out;
  for (const char* name : {"plain.txt", "with space.txt", "Ünïcødé – ß.txt", "100% #1?.txt"}) {
    const auto p = dir / name;
    std::ofstream(p) << "x";
    out.push_back(p.string());
  }
  return out;
}

// Presses the first button on the source window and moves until its drag
// has begun; the pointer then rests on the source. Its place there, or
// nullopt when no drag began.
std::optional<Point> begin_drag(DragSource& source, tq_test::XTestPointer& pointer) {
  auto on_source = source.center();
  if (!on_source) {
    ADD_FAILURE() << "the drag source did not come up: " << source.seen();
    return std::nullopt;
  }
  pointer.move(on_source->x, on_source->y);
  pointer.button(true);
  for (int step = 1; step <= 4; ++step) pointer.move(on_source->x + 6 * step, on_source->y + 6 * step);
  if (!source.wait_for("begin")) {
    ADD_FAILURE() << "no drag began: " << source.seen();
    return std::nullopt;
  }
  return on_source;
}

// Moves the pointer into the scene's view along a few points, the last at
// `to` (relative to the view, device pixels).
void move_in(Scene& s, tq_test::XTestPointer& pointer, Point to) {
  pointer.move(s.origin.x + to.x / 4, s.origin.y + to.y / 4);
  pointer.move(s.origin.x + to.x / 2, s.origin.y + to.y / 2);
  pointer.move(s.origin.x + to.x, s.origin.y + to.y);
}

bool inside(const Scene& s, const Json& position) {
  if (!position.is_object()) return false;
  const int x = position.value("x", -1), y = position.value("y", -1);
  return x >= 0 && y >= 0 && x < s.width && y < s.height;
}

// A position as the layer reports it, against the expected one: device
// pixels, exact up to the rounding of one logical pixel and `slack` more.
::testing::AssertionResult near(const Json& position, Point expected, int scale, int slack = 0) {
  if (!position.is_object()) return ::testing::AssertionFailure() << "no position: " << position.dump();
  const int x = position.value("x", -100000), y = position.value("y", -100000);
  if (std::abs(x - expected.x) < scale + slack && std::abs(y - expected.y) < scale + slack)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "position " << position.dump() << ", expected {" << expected.x << ", "
                                       << expected.y << "}";
}

// One drag from the source (which offers `files`) into the view, released at
// `release` (relative to the view); the page's record afterwards.
Json drop_files(Scene& s, DragSource& source, Point release, int scale) {
  const std::size_t before = source.seen().size();
  tq_test::XTestPointer pointer;
  EXPECT_TRUE(pointer.ok());
  if (!pointer.ok() || !begin_drag(source, pointer)) return nullptr;
  // No waiting on the way in, as a hand moves.
  move_in(s, pointer, release);
  // The last position has arrived before the button comes up.
  const Point at{s.origin.x + release.x, s.origin.y + release.y};
  hold_pointer_until(s.target, pointer, at, "the pointer at the release point", [&](const Json& r) {
    if (r["drags"].empty()) return false;
    const Json& last = r["drags"].back()["payload"];
    return last.is_object() && near(last.value("position", Json::object()), release, scale);
  });
  pointer.button(false);
  Json record = wait_for_page(s.target, "a drop", [](const Json& r) { return last_event_is(r, "appshell://drag-drop"); });
  EXPECT_TRUE(source.wait_for("end")) << source.seen();
  EXPECT_EQ(source.seen().find("failed", before), std::string::npos) << "the drop was not taken: " << source.seen();
  return record;
}

std::vector<std::string> offer_files(const std::vector<std::string>& files, const char* kind = "files") {
  std::vector<std::string> offer{kind};
  offer.insert(offer.end(), files.begin(), files.end());
  return offer;
}

void expect_drop_sequence(const Scene& s, const Json& record, const std::vector<std::string>& files, Point release,
                          int scale) {
  const auto names = event_names(record);
  // One enter first, overs, one drop last; no leave around a drop.
  std::vector<std::string> expected(std::max<std::size_t>(names.size(), 2), "appshell://drag-over");
  expected.front() = "appshell://drag-enter";
  expected.back() = "appshell://drag-drop";
  ASSERT_EQ(names, expected) << record.dump();
  const Json& enter = record["drags"].front()["payload"];
  EXPECT_EQ(enter["paths"], Json(files));
  EXPECT_TRUE(inside(s, enter["position"])) << enter.dump();
  for (std::size_t k = 1; k + 1 < names.size(); ++k) {
    const Json& over = record["drags"][k]["payload"];
    EXPECT_TRUE(inside(s, over["position"])) << over.dump();
    EXPECT_FALSE(over.contains("paths")) << over.dump();
  }
  const Json& drop = record["drags"].back()["payload"];
  EXPECT_EQ(drop["paths"], Json(files));
  // Where the pointer was released (give or take the pixel it may have been
  // nudged by), which is where the drag was last reported.
  EXPECT_TRUE(near(drop["position"], release, scale, 1));
  EXPECT_EQ(drop["position"], record["drags"][names.size() - 2]["payload"]["position"]) << record.dump();
  // The files' drag is the layer's: the page's own drop handling never sees it.
  EXPECT_TRUE(record["dom"]["drops"].empty()) << record.dump();
}

TEST(FileDrop, FilesDroppedOnTheSettingsWindowReachItsPageWithTheirPaths) {
  with_window("main", 1, [](Scene& s) {
    const auto files = make_files(s.scratch);
    // All the files at once, then one alone; released at two places.
    const std::pair<std::vector<std::string>, Point> drags[] = {
        {files, {420, 310}},
        {{files[2]}, {37, 501}},
    };
    for (const auto& [paths, release] : drags) {
      SCOPED_TRACE(paths.size());
      (void)tq_test::eval_in_page(s.target, kClear);
      DragSource source(20, 20, offer_files(paths));
      Json record = drop_files(s, source, release, 1);
      expect_drop_sequence(s, record, paths, release, 1);
    }
  });
}

// At two device pixels per logical pixel the positions are still device
// pixels relative to the view.
TEST(FileDrop, PositionsAreInDevicePixelsOnAScaledDisplay) {
  with_window("popup-error", 2, [](Scene& s) {
    ASSERT_EQ(s.target.scale_factor().value_or(0), 2.0);
    const auto files = make_files(s.scratch);
    const Point release{601, 433};
    DragSource source(20, 20, offer_files(files));
    Json record = drop_files(s, source, release, 2);
    expect_drop_sequence(s, record, files, release, 2);
  });
}

TEST(FileDrop, ADragThatEndsElsewhereLeavesWithoutADrop) {
  enum class End { MovedOutAndReleased, CancelledInside };
  with_window("main", 1, [](Scene& s) {
    const auto files = make_files(s.scratch);
    for (End end : {End::MovedOutAndReleased, End::CancelledInside}) {
      SCOPED_TRACE(end == End::MovedOutAndReleased ? "moved out and released" : "cancelled inside");
      (void)tq_test::eval_in_page(s.target, kClear);
      DragSource source(20, 20, {"files", files[0], files[1]});
      tq_test::XTestPointer pointer;
      ASSERT_TRUE(pointer.ok());
      auto on_source = begin_drag(source, pointer);
      if (!on_source) return;
      move_in(s, pointer, {250, 200});
      wait_for_page(s.target, "the drag enter", [](const Json& r) { return !r["drags"].empty(); });
      if (end == End::MovedOutAndReleased) {
        // Back over the source, which takes no drops, and let go there.
        pointer.move(s.origin.x - 40, s.origin.y + 100);
        pointer.move(on_source->x, on_source->y);
        wait_for_page(s.target, "the leave", [](const Json& r) { return last_event_is(r, "appshell://drag-leave"); });
        pointer.button(false);
      } else {
        pointer.escape();
        pointer.button(false);
      }
      EXPECT_TRUE(source.wait_for("failed")) << source.seen();
      EXPECT_TRUE(source.wait_for("end")) << source.seen();
      Json record =
          wait_for_page(s.target, "the leave", [](const Json& r) { return last_event_is(r, "appshell://drag-leave"); });
      // The source has ended its drag without a drop message, so nothing
      // can follow the leave.
      const auto names = event_names(record);
      std::vector<std::string> expected(std::max<std::size_t>(names.size(), 2), "appshell://drag-over");
      expected.front() = "appshell://drag-enter";
      expected.back() = "appshell://drag-leave";
      ASSERT_EQ(names, expected) << record.dump();
      EXPECT_EQ(record["drags"].front()["payload"]["paths"], (Json{files[0], files[1]}));
      EXPECT_EQ(record["drags"].back()["payload"], nullptr);
    }
  });
}

// Returns once the UI thread has nothing left to do: every event already
// queued for it handled, and its idle work done.
void wait_until_idle(appshell::AppHandle& app) {
  auto idle = std::make_shared<std::promise<void>>();
  auto is_idle = idle->get_future();
  (void)app.run_on_main_thread([idle] {
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) -> gboolean {
          std::unique_ptr<std::shared_ptr<std::promise<void>>> p(static_cast<std::shared_ptr<std::promise<void>>*>(data));
          (*p)->set_value();
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<std::promise<void>>(idle), nullptr);
  });
  is_idle.wait();
}

// A source slow to hand over its list (the window asks for it when the drag
// enters), and a pointer that leaves the window before the list has come:
// the window has reported nothing yet when it learns of the leave. The page
// must not be left believing that files hover over it, and the late list
// must not pass for the next drag's.
TEST(FileDrop, ADragThatLeavesBeforeItsListCameLeavesNothingBehind) {
  with_window("main", 1, [](Scene& s) {
    const auto files = make_files(s.scratch);
    DragSource source(20, 20, offer_files(files, "slow-files"));
    {
      tq_test::XTestPointer pointer;
      ASSERT_TRUE(pointer.ok());
      auto on_source = begin_drag(source, pointer);
      if (!on_source) return;
      pointer.move(s.origin.x + 200, s.origin.y + 150);
      ASSERT_TRUE(source.wait_for("asked")) << source.seen();
      pointer.move(on_source->x, on_source->y);
      ASSERT_TRUE(source.points_away_from(s.xid)) << source.seen();
      wait_until_idle(s.app);  // the window has taken the leave in
      source.tell("answer");
      pointer.button(false);  // over the source, which takes no drops
      EXPECT_TRUE(source.wait_for("end")) << source.seen();
    }
    // A second drag, dropped: by its end the first one's list is long in.
    const Point release{300, 200};
    Json record = drop_files(s, source, release, 1);
    ASSERT_TRUE(record.is_object());
    SCOPED_TRACE(record.dump());
    // What the crossing left: nothing, or an enter that its leave closed.
    auto names = event_names(record);
    std::size_t second = 0;
    if (names.size() >= 2 && names[1] == "appshell://drag-leave") {
      EXPECT_EQ(names[0], "appshell://drag-enter");
      second = 2;
    }
    record["drags"].erase(record["drags"].begin(), record["drags"].begin() + static_cast<std::ptrdiff_t>(second));
    expect_drop_sequence(s, record, files, release, 1);
  });
}

TEST(FileDrop, PlainTextIsAnOrdinaryWebDragOfThePage) {
  with_window("main", 1, [](Scene& s) {
    const std::string text = "drei Wörter hier";
    DragSource source(20, 20, {"text", text});
    tq_test::XTestPointer pointer;
    ASSERT_TRUE(pointer.ok());
    if (!begin_drag(source, pointer)) return;
    move_in(s, pointer, {400, 300});
    hold_pointer_until(s.target, pointer, {s.origin.x + 400, s.origin.y + 300}, "the web drag over the page",
                       [](const Json& r) { return r["dom"]["dragover"].get<int>() > 0; });
    pointer.button(false);
    Json record = wait_for_page(s.target, "the web drop", [](const Json& r) { return !r["dom"]["drops"].empty(); });
    EXPECT_TRUE(source.wait_for("end")) << source.seen();
    EXPECT_EQ(record["dom"]["drops"], (Json{{{"text", text}, {"files", 0}}}));
    EXPECT_GT(record["dom"]["dragenter"].get<int>(), 0);
    EXPECT_TRUE(record["drags"].empty()) << record.dump();
  });
}

}  // namespace
