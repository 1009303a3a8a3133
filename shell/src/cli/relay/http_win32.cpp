// The relay's HTTP client on Windows: plain HTTP/1.1 over a Winsock
// connection of its own to the engine on the loopback interface. One new
// connection per request, "Connection: close", one deadline over the whole
// request (connecting, sending, reading), and never a proxy: the address in
// the URL is the one connected to.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "http.hpp"
#include "platform/win32_text.hpp"

namespace relay {

namespace {

using Clock = std::chrono::steady_clock;

struct Url {
  std::string host;
  std::string port;
  std::string target;  // path and query
};

// After the scheme, "host:8080/a?b=1" splits into host "host", port "8080" and target "/a?b=1".
// Without a slash the target is "/", and without a colon the port is "80". The scheme must be in
// lower case; an empty host, an empty port or a port with a non-digit gives nullopt.
std::optional<Url> parse_url(const std::string& url) {
  constexpr std::string_view kScheme = "http://";
  if (url.compare(0, kScheme.size(), kScheme) != 0) return std::nullopt;
  const std::string rest = url.substr(kScheme.size());
  const auto slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  Url out;
  out.target = slash == std::string::npos ? "/" : rest.substr(slash);
  const auto colon = authority.rfind(':');
  if (colon == std::string::npos) {
    out.host = authority;
    out.port = "80";
  } else {
    out.host = authority.substr(0, colon);
    out.port = authority.substr(colon + 1);
  }
  if (out.host.empty() || out.port.empty() ||
      !std::all_of(out.port.begin(), out.port.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  return out;
}

// Owns the handle and closes it on each way out of http_request. Copying is deleted because two
// owners would close the same handle twice.
class Socket {
 public:
  explicit Socket(SOCKET s) : s_(s) {}
  ~Socket() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

// The default argument is evaluated at the call, so it picks up the error of the Winsock call just
// before. Callers that already hold a code, from getaddrinfo or SO_ERROR, pass it instead.
platform::Error socket_error(const char* what, int code = WSAGetLastError()) {
  return platform::Error(std::string(what) + ": " + platform::win32::system_message(static_cast<std::uint32_t>(code)));
}

// Waits until the socket can be read (or written); false at the deadline.
bool wait_ready(SOCKET s, bool for_write, Clock::time_point deadline) {
  // The remaining time is computed anew on each call, so successive waits share one deadline
  // instead of each getting the full time-out.
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  // Windows reports a failed non-blocking connect in this set, not in the write set. Without it a
  // refused connection would look like a time-out. A true result therefore means "ready or
  // failed", and the caller finds out which.
  fd_set errors;
  FD_ZERO(&errors);
  FD_SET(s, &errors);
  // Splits the microseconds for select: 2500000 becomes 2 seconds and 500000 microseconds.
  timeval tv{static_cast<long>(left.count() / 1000000), static_cast<long>(left.count() % 1000000)};
  const int n = select(0, for_write ? nullptr : &set, for_write ? &set : nullptr, &errors, &tv);
  return n > 0;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter because std::tolower is undefined for negative values, which a plain
           // char may hold.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// The reply so far: complete when its body is all there.
struct Parsed {
  long status = 0;
  std::string body;
  // While neither `complete` nor `bad` is set, more bytes are needed.
  bool complete = false;
  bool bad = false;
};

// A chunked body: nullopt while more is needed, an empty string marks
// malformed input through `bad`.
std::optional<std::string> dechunk(std::string_view data, bool& bad) {
  // Decoding starts again at the first chunk on each call, so no state survives between reads.
  // `at` is the start of the next size line. For "4", CRLF, "abcd", CRLF, "0", CRLF, CRLF it moves
  // from 0 to 3 for the data, to 9 for the next size line and to 12 after the zero, and "abcd" is
  // returned.
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const auto eol = data.find("\r\n", at);
    if (eol == std::string_view::npos) return std::nullopt;
    std::string_view size_line = data.substr(at, eol - at);
    // A chunk extension, from the semicolon on, is ignored.
    if (auto semi = size_line.find(';'); semi != std::string_view::npos) size_line = size_line.substr(0, semi);
    std::size_t size = 0;
    if (size_line.empty()) {
      bad = true;
      return std::nullopt;
    }
    for (char c : size_line) {
      int v = std::isdigit(static_cast<unsigned char>(c))     ? c - '0'
              : (c >= 'a' && c <= 'f')                         ? c - 'a' + 10
              : (c >= 'A' && c <= 'F')                         ? c - 'A' + 10
                                                                : -1;
      // Checked before the multiplication, so the size cannot overflow: it is at most 262144 here,
      // and 262144 * 16 + 15 is 4194319. A long run of digits is thus rejected early.
      if (v < 0 || size > (kMaxReplyBytes >> 4)) {
        bad = true;
        return std::nullopt;
      }
      // The digits are hexadecimal: "1a" gives 1, then 1 * 16 + 10 = 26.
      size = size * 16 + static_cast<std::size_t>(v);
    }
    at = eol + 2;
    if (size == 0) {
      // Trailers end with an empty line.
      if (data.find("\r\n", at) == std::string_view::npos) return std::nullopt;
      return out;
    }
    // Waits for the CRLF after the data as well, so that `at` stays within `data` when it moves
    // past both.
    if (data.size() < at + size + 2) return std::nullopt;
    out.append(data.substr(at, size));
    at += size + 2;
  }
}

// Works on all the bytes received so far and keeps nothing between calls, so http_request can call
// it again after each read. `connection_closed` decides what missing data means: wait for more
// while the connection is open, otherwise a malformed reply, or the natural end of a body that has
// no stated length.
Parsed parse_reply(const std::string& data, bool connection_closed) {
  Parsed p;
  const auto head_end = data.find("\r\n\r\n");
  if (head_end == std::string::npos) {
    p.bad = connection_closed;
    return p;
  }
  const std::string_view head(data.data(), head_end);
  const auto first_eol = head.find("\r\n");
  const std::string_view status_line = head.substr(0, first_eol);
  // Twelve characters is the length of "HTTP/1.1 200", the shortest form with a three-digit
  // status.
  if (status_line.size() < 12 || status_line.compare(0, 5, "HTTP/") != 0) {
    p.bad = true;
    return p;
  }
  const auto sp = status_line.find(' ');
  // The three digits stand at sp + 1 to sp + 3. In "HTTP/1.1 200" the space is at 8, and 8 + 4 =
  // 12 just fits.
  if (sp == std::string_view::npos || sp + 4 > status_line.size()) {
    p.bad = true;
    return p;
  }
  for (std::size_t i = sp + 1; i < sp + 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(status_line[i]))) {
      p.bad = true;
      return p;
    }
    p.status = p.status * 10 + (status_line[i] - '0');
  }
  std::optional<std::size_t> content_length;
  bool chunked = false;
  // Without a line end the status line is the whole head, and starting at its end skips the header
  // loop.
  std::size_t at = first_eol == std::string_view::npos ? head.size() : first_eol + 2;
  while (at < head.size()) {
    auto eol = head.find("\r\n", at);
    if (eol == std::string_view::npos) eol = head.size();
    const std::string_view line = head.substr(at, eol - at);
    // After the last header line this lands two past the end of `head`, which ends the loop.
    at = eol + 2;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = trim(line.substr(0, colon));
    const std::string value = trim(line.substr(colon + 1));
    if (iequals(name, "Content-Length")) {
      std::size_t n = 0;
      // The limit of ten digits bounds the length to 9999999999 before the digits are added up. An
      // empty value or a sign is malformed too.
      if (value.empty() || !std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); }) ||
          value.size() > 10) {
        p.bad = true;
        return p;
      }
      for (char c : value) n = n * 10 + static_cast<std::size_t>(c - '0');
      content_length = n;
    } else if (iequals(name, "Transfer-Encoding")) {
      chunked = value.find("chunked") != std::string::npos;
    }
  }
  const std::string_view rest(data.data() + head_end + 4, data.size() - head_end - 4);
  // Chunked coding is tested first because it overrides a Content-Length in the same reply, as
  // HTTP/1.1 requires.
  if (chunked) {
    bool bad = false;
    auto body = dechunk(rest, bad);
    if (bad || (!body && connection_closed)) {
      p.bad = true;
      return p;
    }
    if (body) {
      p.body = std::move(*body);
      p.complete = true;
    }
  } else if (content_length) {
    // Bytes beyond the stated length are dropped: with a length of 5 and 7 bytes received, the
    // first 5 are the body. A length of 0 completes as soon as the head is there.
    if (rest.size() >= *content_length) {
      p.body = std::string(rest.substr(0, *content_length));
      p.complete = true;
    } else if (connection_closed) {
      p.bad = true;
    }
  } else if (connection_closed) {
    // With neither header, the closing of the connection is what marks the end of the body.
    p.body = std::string(rest);
    p.complete = true;
  }
  return p;
}

// A complete reply as the caller gets it: a status of 400 or more is an error
// with that code.
platform::Result<HttpReply> reply_of(Parsed parsed) {
  if (parsed.status >= 400) {
    return platform::Error("HTTP status " + std::to_string(parsed.status), static_cast<int>(parsed.status));
  }
  if (parsed.status < 100) return platform::Error("no HTTP status in the reply");
  return HttpReply{parsed.status, std::move(parsed.body)};
}

}  // namespace

void http_global_init() {
  static std::once_flag once;
  // Winsock calls fail until WSAStartup has run, so http_request also comes through here.
  // call_once makes concurrent first calls wait for the one that does the work.
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

platform::Result<HttpReply> http_request(const HttpRequest& request) {
  http_global_init();
  // Fixed once, before any network step; each later wait_ready measures against this same point.
  const auto deadline = Clock::now() + request.timeout;
  auto url = parse_url(request.url);
  if (!url) return platform::Error("not an http address: " + request.url);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // getaddrinfo returns its error code directly, so that value is passed on.
  if (int rc = getaddrinfo(url->host.c_str(), url->port.c_str(), &hints, &found); rc != 0) {
    return socket_error("cannot resolve the engine's address", rc);
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);

  Socket sock(socket(found->ai_family, found->ai_socktype, found->ai_protocol));
  if (sock.get() == INVALID_SOCKET) return socket_error("cannot create a socket");
  // In non-blocking mode connect, send and recv return at once, which leaves all waiting on the
  // socket to wait_ready and its deadline.
  u_long nonblocking = 1;
  ioctlsocket(sock.get(), FIONBIO, &nonblocking);
  if (connect(sock.get(), found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
    // WSAEWOULDBLOCK means that the connection attempt is under way, not that it failed.
    if (WSAGetLastError() != WSAEWOULDBLOCK) return socket_error("cannot connect to the engine");
    if (!wait_ready(sock.get(), true, deadline)) return platform::Error("timed out connecting to the engine");
    int error = 0;
    int len = sizeof error;
    // wait_ready also returns true for a failed attempt, so SO_ERROR must be read to learn the
    // outcome; 0 means connected.
    getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len);
    if (error != 0) return socket_error("cannot connect to the engine", error);
  }

  std::string out = request.method + " " + url->target + " HTTP/1.1\r\nHost: " + url->host + ":" + url->port +
                    "\r\nx-talvenquirrel-session-token: " + request.capability_token +
                    "\r\nAccept: */*\r\nConnection: close\r\n";
  if (request.method == "POST") {
    const std::string& body = request.json_body ? *request.json_body : std::string();
    if (request.json_body) out += "Content-Type: application/json\r\n";
    // A POST without a JSON body still sends "Content-Length: 0", which tells the server not to
    // wait for one. The empty line ends the headers.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  } else {
    out += "\r\n";
  }
  std::string_view pending = out;
  while (!pending.empty()) {
    // send may take fewer bytes than offered, so what it took is removed and the rest goes out in
    // the next round. The limit of 65536 keeps the length within int.
    const int n = send(sock.get(), pending.data(), static_cast<int>(std::min<std::size_t>(pending.size(), 1 << 16)), 0);
    if (n > 0) {
      pending.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    // The send buffer is full: once there is room again, the same `pending` bytes are retried.
    if (WSAGetLastError() != WSAEWOULDBLOCK) return socket_error("cannot send the request");
    if (!wait_ready(sock.get(), true, deadline)) return platform::Error("timed out sending the request");
  }

  std::string data;
  char buf[16384];
  for (;;) {
    // Parsing before waiting lets the request finish as soon as the body is complete, without
    // waiting for the peer to close. On the first round `data` is empty, which counts as
    // incomplete.
    Parsed parsed = parse_reply(data, false);
    if (parsed.bad) return platform::Error("unreadable reply");
    if (parsed.complete) return reply_of(std::move(parsed));
    if (!wait_ready(sock.get(), false, deadline)) return platform::Error("timed out waiting for the reply");
    const int n = recv(sock.get(), buf, sizeof buf, 0);
    if (n > 0) {
      data.append(buf, static_cast<std::size_t>(n));
      // The extra 65536 bytes leave room for the head and the chunk framing around a body of the
      // largest size.
      if (data.size() > kMaxReplyBytes + 65536) return platform::Error("the reply is too large");
      continue;
    }
    // Readiness does not guarantee data; the loop goes back to waiting under the same deadline.
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) continue;
    if (n < 0) return socket_error("cannot read the reply");
    // The engine closed the connection: what came is all there is.
    Parsed last = parse_reply(data, true);
    if (last.bad || !last.complete) return platform::Error("unreadable reply");
    return reply_of(std::move(last));
  }
}

}  // namespace relay
