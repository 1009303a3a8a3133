/*
 * Runs a small HTTP server on loopback that hands operations to scripts inside the pages and
 * collects what they report. A request gets an id and goes into the queue of its window label; the
 * page's long poll on /next takes it out, and the page posts the outcome to /report under the same
 * id. Test threads sleep on one condition variable until the entry they want appears. Results and
 * messages are kept for the driver's lifetime, so they can be read after the wait that saw them.
 */
#include "page_script_driver.hpp"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace tq_e2e {

using namespace std::chrono_literals;

namespace {

// Each request is handled as it comes: a command call stays open while its
// channel messages arrive, the other operations answer at once. Reports go
// out one after the other, so the channel messages keep their order.
constexpr const char* kScript = R"JS(
const base = "http://127.0.0.1:PORT";
let reports = Promise.resolve();
const report = (body) => {
  reports = reports
    .then(() => fetch(base + "/report", { method: "POST", body: JSON.stringify(Object.assign({ label }, body)) }))
    .catch(() => {});
};
const loaded = () =>
  window.__APPSHELL_INTERNALS__
    ? Promise.resolve()
    : new Promise((resolve) => document.addEventListener("DOMContentLoaded", () => resolve(), { once: true }));
let label = null;
const ops = {
  text: (a) => {
    const el = document.querySelector(a.selector);
    return el ? el.innerText : null;
  },
  click: (a) => {
    const el = document.querySelector(a.selector);
    if (!el || el.disabled) return false;
    el.click();
    return true;
  },
  theme: (a) => {
    document.documentElement.setAttribute("data-theme", a.theme);
    return true;
  },
  storage: (a) => localStorage.getItem(a.key),
  // Where the element lies in the window, and how far its content scrolls.
  box: (a) => {
    const el = document.querySelector(a.selector);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return {
      top: r.top, bottom: r.bottom, left: r.left, right: r.right,
      window_width: window.innerWidth, window_height: window.innerHeight,
      scroll_height: el.scrollHeight, client_height: el.clientHeight,
    };
  },
  watch: (a) => {
    const seen = (window.__seen = []);
    const record = () => {
      const el = document.querySelector(a.selector);
      const t = el ? el.innerText : null;
      if (t && seen[seen.length - 1] !== t) seen.push(t);
    };
    new MutationObserver(record).observe(document.documentElement, { subtree: true, childList: true, characterData: true });
    record();
    return true;
  },
  seen: () => window.__seen || [],
  // A command through the page's IPC; the reply envelope.
  call: async (request) => {
    const internals = window.__APPSHELL_INTERNALS__;
    const args = Object.assign({}, request.args);
    if (request.channel) {
      let next = 0;
      const pending = new Map();
      const id = internals.registerCallback((frame) => {
        if (!frame || typeof frame.index !== "number") return;
        pending.set(frame.index, frame.message);
        while (pending.has(next)) {
          report({ kind: "message", id: request.id, message: pending.get(next) });
          pending.delete(next);
          next += 1;
        }
      });
      args[request.channel] = "__CHANNEL__:" + id;
    }
    try {
      return JSON.parse(await internals.postMessage(JSON.stringify({ cmd: request.cmd, args })));
    } catch (err) {
      return { ok: false, error: "page: " + String(err) };
    }
  },
};
async function handle(request) {
  let result = null;
  let error = null;
  try {
    const value = await ops[request.op](request);
    result = value === undefined ? null : value;
  } catch (err) {
    error = String(err);
  }
  report({ kind: "result", id: request.id, result, error });
}
(async () => {
  await loaded();
  const internals = window.__APPSHELL_INTERNALS__;
  label = internals ? internals.label : null;
  report({ kind: "hello" });
  if (!internals) return;
  for (;;) {
    let request = null;
    try {
      const res = await fetch(base + "/next?label=" + encodeURIComponent(label));
      if (res.status === 200) request = await res.json();
    } catch (err) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    if (request) handle(request);
  }
})();
return "driving";
)JS";

}  // namespace

// The mutex guards the queues, results, messages, hellos, last_id and stopping, which server
// threads and test threads share. The port is set before the server thread starts and does not
// change afterwards, so it is read without the lock.
struct PageScriptDriver::State {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::mutex mutex;
  std::condition_variable cv;
  std::map<std::string, std::deque<Json>> queued;  // by window label
  std::map<int, Json> results;                     // by request id
  std::map<int, std::vector<Json>> messages;       // by request id, in order
  std::vector<std::string> hello;
  int last_id = 0;
  bool stopping = false;

  // The caller must hold the mutex. Ids start at 1 and are shared by all windows, so an id alone
  // identifies a result.
  int queue(const std::string& label, Json op) {
    const int id = ++last_id;
    op["id"] = id;
    queued[label].push_back(std::move(op));
    // Server handlers and test threads wait on the same condition variable, so waking just one
    // could wake a thread that has no use for the news.
    cv.notify_all();
    return id;
  }
};

PageScriptDriver::PageScriptDriver() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.server.set_default_headers({{"Access-Control-Allow-Origin", "tq://localhost"}});
  s.server.Get("/next", [&s](const httplib::Request& req, httplib::Response& res) {
    const std::string label = req.get_param_value("label");
    std::unique_lock lock(s.mutex);
    // A reference into a std::map stays valid while other labels are inserted, so it can be kept
    // across the wait, during which the lock is released.
    auto& queue = s.queued[label];
    // A long poll: the request stays open until there is work for this label, the driver stops, or
    // 10 s pass. Work for another window wakes it too, but the condition sends it back to sleep.
    s.cv.wait_for(lock, 10s, [&] { return s.stopping || !queue.empty(); });
    if (queue.empty()) {
      // The script takes 204 as no work yet and asks again at once.
      res.status = 204;
      return;
    }
    res.set_content(queue.front().dump(), "application/json");
    queue.pop_front();
  });
  s.server.Post("/report", [&s](const httplib::Request& req, httplib::Response&) {
    // With exceptions off, a malformed body gives a discarded value, which is not an object and is
    // ignored. In an object, a missing key reads as null and fails the comparisons below.
    auto report = Json::parse(req.body, nullptr, false);
    std::lock_guard lock(s.mutex);
    if (report.is_object()) {
      // A page without the bridge reports a null label; it is not recorded, so wait_hello runs to
      // its limit for that window.
      if (report["kind"] == "hello" && report["label"].is_string()) s.hello.push_back(report["label"]);
      if (report["kind"] == "result" && report["id"].is_number_integer()) s.results[report["id"].get<int>()] = report;
      if (report["kind"] == "message" && report["id"].is_number_integer())
        s.messages[report["id"].get<int>()].push_back(report["message"]);
    }
    s.cv.notify_all();
  });
  // The system picks a free port, so test programs can run side by side. Binding comes before the
  // thread starts, so script() has the real port.
  s.port = s.server.bind_to_any_port("127.0.0.1");
  s.thread = std::thread([&s] { s.server.listen_after_bind(); });
  // stop() only ends a server that is already running.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!s.server.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

PageScriptDriver::~PageScriptDriver() {
  {
    // Polls parked in /next are woken before the server stops; otherwise one could hold a server
    // thread for up to 10 s and delay the join.
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->cv.notify_all();
  }
  state_->server.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

std::string PageScriptDriver::script() const {
  std::string s = kScript;
  s.replace(s.find("PORT"), 4, std::to_string(state_->port));
  return s;
}

bool PageScriptDriver::wait_hello(const std::string& label, std::chrono::milliseconds within) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  // Hellos are not removed, so a window that has reported once satisfies later waits immediately.
  return s.cv.wait_for(lock, within, [&] { return std::find(s.hello.begin(), s.hello.end(), label) != s.hello.end(); });
}

Json PageScriptDriver::run(const std::string& label, Json op, std::chrono::milliseconds within) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  const int id = s.queue(label, std::move(op));
  // The wait releases the mutex, which lets the handlers deliver the request and store its result.
  // After a timeout the request is not withdrawn: a page that polls later still carries it out.
  if (!s.cv.wait_for(lock, within, [&] { return s.results.contains(id); })) return nullptr;
  // The report's error text is dropped here, so a failed operation looks the same as one whose
  // result is null.
  return s.results[id].value("result", Json());
}

std::string PageScriptDriver::text(const std::string& label, const std::string& selector) {
  auto r = run(label, {{"op", "text"}, {"selector", selector}});
  // A page that did not answer in time also gives "(none)".
  return r.is_string() ? r.get<std::string>() : std::string("(none)");
}

namespace {

// Reads the element's text every 100 ms until `done` holds for it or the time
// is up; the last text seen.
template <typename Done>
std::string poll_text(PageScriptDriver& driver, const std::string& label, const std::string& selector, Done done,
                      std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  std::string last;
  do {
    // The text is read at least once, even with a limit of zero. A single read can itself wait 15
    // s for a silent page, so the whole poll may outlast the limit.
    last = driver.text(label, selector);
    // The "(none)" placeholder is tested like real text, so a needle or pattern that fits it ends
    // the wait without an element.
    if (done(last)) return last;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < until);
  return last;
}

}  // namespace

std::string PageScriptDriver::wait_text(const std::string& label, const std::string& selector,
                                        const std::string& needle, std::chrono::milliseconds within) {
  return poll_text(
      *this, label, selector, [&](const std::string& t) { return t.find(needle) != std::string::npos; }, within);
}

std::string PageScriptDriver::wait_text_matching(const std::string& label, const std::string& selector,
                                                 const std::regex& pattern, std::chrono::milliseconds within) {
  return poll_text(
      *this, label, selector, [&](const std::string& t) { return std::regex_search(t, pattern); }, within);
}

bool PageScriptDriver::click(const std::string& label, const std::string& selector) {
  // Compared with true and not converted, so the null of an unanswered request counts as no click.
  return run(label, {{"op", "click"}, {"selector", selector}}) == Json(true);
}

int PageScriptDriver::send(const std::string& label, const std::string& cmd, const Json& args,
                           const std::string& channel) {
  std::lock_guard lock(state_->mutex);
  Json request = {{"op", "call"}, {"cmd", cmd}, {"args", args}};
  // Without this key the script registers no callback and passes the arguments on unchanged.
  if (!channel.empty()) request["channel"] = channel;
  return state_->queue(label, std::move(request));
}

PageScriptDriver::Reply PageScriptDriver::wait_reply(int id, std::chrono::milliseconds within) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  Reply reply;
  // On a timeout answered stays false and the envelope null; Reply::ok() tests answered first, so
  // it does not look into the null envelope.
  if (s.cv.wait_for(lock, within, [&] { return s.results.contains(id); })) {
    reply.answered = true;
    const Json& report = s.results[id];
    reply.envelope = report.value("result", Json());
    // When the operation threw in the page, its result is null and the text is in error. An
    // envelope is built from it, so callers see the same shape as for a command that failed.
    if (!reply.envelope.is_object()) reply.envelope = {{"ok", false}, {"error", "page: " + report.value("error", Json()).dump()}};
  }
  return reply;
}

PageScriptDriver::Reply PageScriptDriver::call(const std::string& label, const std::string& cmd, const Json& args,
                                               const std::string& channel) {
  // send releases the mutex before wait_reply takes it. A reply arriving in between is not lost,
  // since it is stored under its id.
  return wait_reply(send(label, cmd, args, channel));
}

std::vector<Json> PageScriptDriver::messages(int id) {
  std::lock_guard lock(state_->mutex);
  auto at = state_->messages.find(id);
  // Returns a copy made under the lock, since the server may append more messages meanwhile. An id
  // without messages gives an empty list.
  return at == state_->messages.end() ? std::vector<Json>{} : at->second;
}

bool PageScriptDriver::wait_message(int id, const std::string& event, std::chrono::milliseconds within) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  return s.cv.wait_for(lock, within, [&] {
    auto at = s.messages.find(id);
    if (at == s.messages.end()) return false;
    // Messages have to be JSON objects here, because value() throws on other types.
    return std::any_of(at->second.begin(), at->second.end(),
                       [&](const Json& m) { return m.value("event", "") == event; });
  });
}

}  // namespace tq_e2e
