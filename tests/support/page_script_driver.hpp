// Test support: playing a person (or a view) at the pages of a shell that runs
// as a process of its own. The updater's test build runs the script this
// driver hands out in each window it is told to; the script asks the driver
// over plain HTTP on loopback what to do in its window (read a text, click,
// set the theme, read local storage, record the texts an element shows over
// time, read where an element lies, call a command through the page's IPC
// with a channel) and reports
// back its hello, every result and every channel message, in order.
#pragma once

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tq_e2e {

using Json = nlohmann::json;

class PageScriptDriver {
 public:
  struct Reply {
    bool answered = false;
    Json envelope;  // {"ok":true,"value":...} or {"ok":false,"error":...}
    bool ok() const { return answered && envelope.value("ok", false); }
    Json value() const { return envelope.value("value", Json()); }
  };

  PageScriptDriver();
  ~PageScriptDriver();
  PageScriptDriver(const PageScriptDriver&) = delete;
  PageScriptDriver& operator=(const PageScriptDriver&) = delete;

  // The function body the shell calls in each page.
  std::string script() const;

  // Whether the page of the window `label` said hello (it can then take
  // requests) within the limit.
  bool wait_hello(const std::string& label, std::chrono::milliseconds within = std::chrono::seconds(30));

  // Runs one operation in the page of `label`; its result (null when the
  // page did not answer or the operation failed).
  Json run(const std::string& label, Json op, std::chrono::milliseconds within = std::chrono::seconds(15));

  // The element's text, or "(none)" when there is no such element.
  std::string text(const std::string& label, const std::string& selector);

  // Waits until the element's text contains `needle`; the last text seen.
  std::string wait_text(const std::string& label, const std::string& selector, const std::string& needle,
                        std::chrono::milliseconds within = std::chrono::seconds(15));

  // Waits until the element's text matches `pattern`; the last text seen.
  std::string wait_text_matching(const std::string& label, const std::string& selector, const std::regex& pattern,
                                 std::chrono::milliseconds within = std::chrono::seconds(15));

  // Clicks the element; false when there is none or it is disabled.
  bool click(const std::string& label, const std::string& selector);

  // Queues a command for the page of `label` to call through its IPC, as the
  // views do; with a channel, the channel argument of that name carries the
  // call's messages. The call's id.
  int send(const std::string& label, const std::string& cmd, const Json& args, const std::string& channel = {});

  Reply wait_reply(int id, std::chrono::milliseconds within = std::chrono::seconds(30));

  Reply call(const std::string& label, const std::string& cmd, const Json& args, const std::string& channel = {});

  // The channel messages of a call so far, in the order the page got them.
  std::vector<Json> messages(int id);

  // Waits until a message of the call has this "event".
  bool wait_message(int id, const std::string& event, std::chrono::milliseconds within);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tq_e2e
