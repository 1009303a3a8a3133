/*
 * Performs one blocking HTTP request per call through libcurl. http_request builds an easy handle
 * and a header list, lets `collect` gather the body into a Sink on its stack, and turns the
 * transfer result and the status into a value or an error. Calls share no state beyond libcurl's
 * one-time initialization, so each handle belongs to a single call.
 */
#include "http.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace relay {

namespace {

struct Sink {
  std::string body;
  bool overflow = false;
};

// libcurl treats a return value other than the number of bytes offered as a write error. A body of
// exactly 4194304 bytes is accepted; one byte more sets `overflow` and stops the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->body.size() + n > kMaxReplyBytes) {
    sink->overflow = true;
    return 0;  // aborts the transfer
  }
  sink->body.append(data, n);
  return n;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};

}  // namespace

void http_global_init() { init_curl_once(); }

platform::Result<HttpReply> http_request(const HttpRequest& request) {
  init_curl_once();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return platform::Error("could not create an HTTP request");

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add_header = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    // curl_slist_append returns the head of the whole list, so the old pointer must be released,
    // not freed, before the new one is stored. On failure it returns null and the list built so
    // far keeps its owner.
    if (next != nullptr) {
      (void)headers.release();
      headers.reset(next);
    }
    return next != nullptr;
  };
  // "Expect:" without a value removes the header with which libcurl may hold back a larger POST
  // body until the server answers 100.
  bool headers_ok = add_header("x-talvenquirrel-session-token: " + request.capability_token) && add_header("Expect:");
  if (request.json_body) headers_ok = headers_ok && add_header("Content-Type: application/json");
  if (!headers_ok) return platform::Error("could not build the request headers");

  Sink sink;
  CURL* c = curl.get();
  long timeout = static_cast<long>(request.timeout.count());
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  // Keeps libcurl from using signals for its time-outs, which is needed when several threads run.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // To libcurl a value of 0 means no overall limit, so the time-out must be positive to bound the
  // request.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (request.method == "POST") {
    const std::string& body = request.json_body ? *request.json_body : std::string();
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // The size must be set before CURLOPT_COPYPOSTFIELDS, which otherwise measures the body with
    // strlen. The copy is also needed: `body` ends with this block, before the transfer runs.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }

  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // An abort by `collect` arrives as a general write error, so the flag is checked first to name
    // the real cause.
    if (sink.overflow) return platform::Error("the reply is too large");
    return platform::Error(curl_easy_strerror(rc));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) return platform::Error("HTTP status " + std::to_string(status), static_cast<int>(status));
  if (status < 100) return platform::Error("no HTTP status in the reply");
  return HttpReply{status, std::move(sink.body)};
}

}  // namespace relay
