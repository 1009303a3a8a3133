// The relay's HTTP client for the engine on the loopback interface: one new
// connection per request, a time-out over the whole request, never a proxy.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace relay {

struct HttpReply {
  long status = 0;
  std::string body;
};

struct HttpRequest {
  std::string method;                  // "GET" or "POST"
  std::string url;
  std::string capability_token;        // sent as x-talvenquirrel-session-token
  std::optional<std::string> json_body;  // POST body (sent with Content-Type: application/json)
  std::chrono::milliseconds timeout{3000};
};

// Sets the HTTP client up once, before the first request and before other
// threads start (repeated calls do nothing).
void http_global_init();

// A reply with a status below 400 is a value. A status of 400 or more is an
// Error whose code is that status; a connection failure, time-out or
// unreadable reply is an Error with code 0.
platform::Result<HttpReply> http_request(const HttpRequest& request);

// Largest reply body the relay reads.
inline constexpr std::size_t kMaxReplyBytes = 4u << 20;

}  // namespace relay
