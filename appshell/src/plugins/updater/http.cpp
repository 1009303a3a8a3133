// One libcurl easy handle per request; owners for every curl object.
#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "appshell/plugins/updater.hpp"

namespace appshell::updater {
namespace {

// Runs libcurl's process-wide setup once, even when several threads make their first request
// together.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

// curl_slist_append returns the head of the list, usually the pointer already held. Ownership is
// therefore released before reset(), which would otherwise free the list just extended. On failure
// the old list stays owned and intact.
bool append(List& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (next == nullptr) return false;
  (void)list.release();
  list.reset(next);
  return true;
}

std::string_view trim_ows(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n')) {
    v.remove_suffix(1);
  }
  return v;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// State shared by perform() and the two curl callbacks through their user pointer. The flags
// record why on_body() stopped, since curl itself only sees a short write.
struct Transfer {
  CURL* handle = nullptr;
  const http::ChunkSink* sink = nullptr;
  std::uint64_t max_body = 0;
  std::uint64_t received = 0;
  bool too_large = false;
  bool aborted = false;
  http::Response response;
};

// Called by curl once per header line, line ending included. Returning anything but n would fail
// the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {  // a new response head (e.g. after 100 Continue)
    // Forgets the length from an earlier head, such as a redirect's, so that only the last
    // response's value can remain.
    t->response.content_length.reset();
    return n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos && iequals(line.substr(0, colon), "content-length")) {
    t->response.content_length = std::string(trim_ows(line.substr(colon + 1)));
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // The sink receives the response with each chunk, so the status must be filled in before the
  // first one is passed on.
  if (t->response.status == 0) curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &t->response.status);
  t->received += n;
  // Counts bytes actually received, which also covers bodies without a declared length. A body of
  // exactly max_body bytes passes.
  if (t->received > t->max_body) {
    t->too_large = true;
    return 0;
  }
  if (t->sink != nullptr && *t->sink) {
    if (!(*t->sink)(t->response, std::string_view(data, n))) {
      t->aborted = true;
      return 0;
    }
  } else {
    t->response.body.append(data, n);
  }
  return n;
}

}  // namespace

// Strict reading of the raw header text: "12" and "+12" give 12, while "", "+", "-1", "12a" and "1
// 2" give no value.
std::optional<std::uint64_t> parse_content_length(std::optional<std::string_view> raw) {
  if (!raw) return std::nullopt;
  std::string_view v = *raw;
  if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c > 0x20 && c < 0x7F; })) {
    return std::nullopt;
  }
  if (v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value cannot wrap. At 1844674407370955161 a next digit of 5
    // still fits, giving UINT64_MAX, while 6 is refused.
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

namespace http {

// Runs one blocking request on a fresh handle. An HTTP error status is not a failure here: the
// caller gets the response and must look at its status. With a sink set, the body goes there and
// response.body stays empty.
Result<Response> perform(const Request& request, const ChunkSink& sink) {
  global_init();
  Easy easy(curl_easy_init());
  if (!easy) return Error("cannot create an HTTP client");
  CURL* h = easy.get();
  const ClientSettings& s = request.settings;

  Transfer t;
  t.handle = h;
  t.sink = &sink;
  t.max_body = request.max_body;

  List headers;
  for (const auto& [name, value] : request.headers) {
    if (!append(headers, name + ": " + value)) return Error("out of memory");
  }
  if (request.read_to_close && !append(headers, "Connection: close")) return Error("out of memory");
  List connect_to;
  for (const auto& entry : s.connect_to) {
    if (!append(connect_to, entry)) return Error("out of memory");
  }

  bool ok = true;
  // The first failure makes later calls do nothing, and ok is tested once before the transfer.
  // curl_easy_setopt is variadic, so numbers must arrive as long or curl_off_t, hence the L
  // suffixes and casts.
  auto set = [&](CURLoption opt, auto value) { ok = ok && curl_easy_setopt(h, opt, value) == CURLE_OK; };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(s.timeout.count()));
  set(CURLOPT_FOLLOWLOCATION, s.follow_redirects ? 1L : 0L);
  if (s.follow_redirects) set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_PROTOCOLS_STR, s.protocols.c_str());
  set(CURLOPT_REDIR_PROTOCOLS_STR, s.protocols.c_str());
  if (!s.user_agent.empty()) set(CURLOPT_USERAGENT, s.user_agent.c_str());
  if (s.bypass_proxy) {
    set(CURLOPT_PROXY, "");
    set(CURLOPT_NOPROXY, "*");
  }
  if (!s.ca_file.empty()) set(CURLOPT_CAINFO, s.ca_file.c_str());
  if (connect_to) set(CURLOPT_CONNECT_TO, connect_to.get());
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
  if (request.read_to_close) {
    // The client's own reading of the header would fail the transfer on a
    // value such as "-1" or "" and cut the body short at "12a".
    set(CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  }
  if (request.method == "POST") {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, "");
    set(CURLOPT_POSTFIELDSIZE, 0L);
    // In curl's header list a name with nothing after the colon removes the header curl would add
    // itself.
    if (!append(headers, "Content-Type:")) return Error("out of memory");  // no body, no type
  } else if (request.method != "GET") {
    return Error("unsupported method " + request.method);
  }
  if (headers) set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &t);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, &t);
  if (!ok) return Error("cannot configure the HTTP client");

  const CURLcode rc = curl_easy_perform(h);
  // The flags come before the general rc test, because a callback returning 0 shows up as a mere
  // write error. curl reports CURLE_FILESIZE_EXCEEDED itself when it finds the size over the
  // limit.
  if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) return Error("response body too large");
  if (t.aborted) return Error("transfer aborted");
  if (rc != CURLE_OK) return Error(std::string("HTTP request failed: ") + curl_easy_strerror(rc), static_cast<int>(rc));
  // Needed for responses without a body, where on_body() did not run and status was not set.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.response.status);
  return std::move(t.response);
}

}  // namespace http
}  // namespace appshell::updater
