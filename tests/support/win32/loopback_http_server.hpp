// A small HTTP/1.1 server on 127.0.0.1 for the Windows tests (Winsock): one
// request per connection, each on a thread of its own, answered by a
// handler and closed. Enough to play the engine for the relay.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tq_win_test {

// The constructor leaves the server accepting on a thread of its own, and each connection adds a
// thread to workers_, where it stays, even when finished, until stop() joins it. The handler can
// therefore run on several threads at once and must guard whatever state it shares.
class LoopbackHttpServer {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };
  struct Response {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
  };
  using Handler = std::function<Response(const Request&)>;

  explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one, for
    // port().
    addr.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener_, 64);
    int len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because the loop needs the listening socket, and port_ is settled before any
    // request can arrive.
    accepter_ = std::thread([this] { accept_loop(); });
  }
  ~LoopbackHttpServer() { stop(); }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }

  // Stops listening and waits for the requests under way to be answered.
  void stop() {
    // Makes a repeated call, such as the destructor's after an explicit stop(), return at once.
    if (stopped_.exchange(true)) return;
    // Closing the socket makes the blocked accept fail, which ends accept_loop. With that thread
    // joined first, no worker can be added after the list is taken below.
    closesocket(listener_);
    if (accepter_.joinable()) accepter_.join();
    std::list<std::thread> left;
    {
      std::lock_guard lock(mutex_);
      left.swap(workers_);
    }
    for (auto& t : left) t.join();
  }

 private:
  void accept_loop() {
    for (;;) {
      SOCKET s = accept(listener_, nullptr, nullptr);
      if (s == INVALID_SOCKET) return;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, s] { serve(s); });
    }
  }

  void serve(SOCKET s) {
    std::string data;
    char buf[8192];
    std::size_t head_end = std::string::npos;
    // Total bytes the request takes up, meaningful only once head_end is found.
    std::size_t need = 0;
    Request req;
    for (;;) {
      if (head_end == std::string::npos) {
        // Searches all the data again after each read, so a blank line split across two reads is
        // still found.
        head_end = data.find("\r\n\r\n");
        if (head_end != std::string::npos) {
          parse_head(data.substr(0, head_end), req);
          auto it = req.headers.find("content-length");
          // With a head of 100 bytes and a Content-Length of 20, need is 100 + 4 + 20 = 124.
          // Without that header the body counts as empty.
          need = head_end + 4 + (it == req.headers.end() ? 0 : std::stoul(it->second));
        }
      }
      if (head_end != std::string::npos && data.size() >= need) break;
      int n = recv(s, buf, sizeof buf, 0);
      // The client closed or the read failed before the request was complete, so the handler is
      // not called and nothing is answered.
      if (n <= 0) {
        closesocket(s);
        return;
      }
      data.append(buf, static_cast<std::size_t>(n));
    }
    req.body = data.substr(head_end + 4, need - head_end - 4);
    Response res = handler_(req);
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " X\r\nContent-Type: " + res.content_type +
                      "\r\nContent-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n" +
                      res.body;
    std::size_t sent = 0;
    while (sent < out.size()) {
      // send may take only part of the data, so the loop goes on from what was accepted.
      int n = send(s, out.data() + sent, static_cast<int>(out.size() - sent), 0);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    shutdown(s, SD_SEND);
    closesocket(s);
  }

  static void parse_head(const std::string& head, Request& req) {
    auto eol = head.find("\r\n");
    std::string line = head.substr(0, eol);
    auto sp1 = line.find(' ');
    auto sp2 = line.find(' ', sp1 + 1);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving the method "GET" and the path "/a".
    req.method = line.substr(0, sp1);
    req.path = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t at = eol == std::string::npos ? head.size() : eol + 2;
    while (at < head.size()) {
      auto end = head.find("\r\n", at);
      if (end == std::string::npos) end = head.size();
      std::string h = head.substr(at, end - at);
      // After the last header this lands past the end of head, which ends the loop.
      at = end + 2;
      auto colon = h.find(':');
      if (colon == std::string::npos) continue;
      std::string name = h.substr(0, colon);
      // Taking unsigned char matters: tolower is undefined for negative char values.
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      std::string value = h.substr(colon + 1);
      // Only leading spaces go; a value of nothing but spaces becomes empty, since erasing up to
      // npos clears it.
      value.erase(0, value.find_first_not_of(' '));
      // A repeated header keeps its last value.
      req.headers[name] = value;
    }
  }

  Handler handler_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stopped_{false};
  std::thread accepter_;
  std::mutex mutex_;
  std::list<std::thread> workers_;
};

}  // namespace tq_win_test
