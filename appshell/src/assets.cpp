/*
 * Serves embedded files: a request path is matched to a table entry, the entry's bytes are
 * unpacked with Brotli, and a content type is chosen from the key and the bytes. Lookup and
 * unpacking are separate steps, so resolve_asset hands out a pointer into the table and
 * decompress_asset makes the owned copy. compress_bytes is the opposite direction. The functions
 * keep no state between calls.
 */
#include "appshell/assets.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <cstring>

namespace appshell {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; a malformed escape is kept as it stands.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Both digits must lie inside the input, so "%4" at the end is copied literally. "%2F" gives 2
    // * 16 + 15 = 47, a slash. Decoded output isn't scanned again: "%2541" becomes "%41".
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

}  // namespace

ResolvedAsset resolve_asset(const AssetTable& table, std::string_view path) {
  std::string key = percent_decode(path);
  // Must come before front(), which needs a non-empty string.
  if (key.empty()) key = "index.html";
  if (key.front() != '/') key.insert(key.begin(), '/');
  // The exact key wins over the guesses: "hud" tries "/hud", then "/hud.html", then
  // "/hud/index.html".
  for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
    if (const Asset* asset = table.find(candidate)) return {asset, false};
  }
  // The flag tells the caller that the start page stands in for an unmatched path. The pointer is
  // whatever find gives, so it is null when the table has no "/index.html".
  return {table.find("/index.html"), true};
}

std::string content_type_for(std::string_view key, std::string_view bytes) {
  if (ends_with(key, ".html")) return "text/html";
  if (ends_with(key, ".js") || ends_with(key, ".mjs")) return "text/javascript";
  if (ends_with(key, ".css")) return "text/css";
  // From here signatures in the content decide before the remaining name suffixes do, so PNG bytes
  // under a ".ico" key are reported as image/png.
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with(bytes, "OggS")) return "audio/ogg";
  if (starts_with(bytes, "%PDF-")) return "application/pdf";
  if (starts_with(bytes, "wOF2") || starts_with(bytes, "wOFF")) return "application/font-woff";
  // Files the build may add beyond those, recognised by name.
  if (ends_with(key, ".svg")) return "image/svg+xml";
  if (ends_with(key, ".json") || ends_with(key, ".webmanifest")) return "application/json";
  if (ends_with(key, ".ico")) return "image/x-icon";
  if (ends_with(key, ".webp")) return "image/webp";
  if (ends_with(key, ".wasm")) return "application/wasm";
  if (ends_with(key, ".txt")) return "text/plain";
  return "application/octet-stream";
}

Result<std::string> decompress_asset(const Asset& asset) {
  std::string out(asset.original_size, '\0');
  size_t decoded = out.size();
  auto* dst = reinterpret_cast<uint8_t*>(out.data());
  BrotliDecoderResult r = BrotliDecoderDecompress(asset.size, asset.data, &decoded, dst);
  // decoded goes in as the buffer's capacity and comes back as the bytes written. Data that
  // unpacks to less than original_size still succeeds, so the count is compared too.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.original_size)
    return Error("asset " + std::string(asset.key) + " is corrupt");
  return out;
}

std::vector<unsigned char> compress_bytes(std::string_view bytes, int quality) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  // Brotli returns 0 when the bound would overflow size_t; the input size plus some slack is tried
  // instead.
  if (size == 0) size = bytes.size() + 1024;
  std::vector<unsigned char> out(size);
  size_t encoded = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &encoded, out.data())) {
    // Failure is reported as an empty vector, so callers have to test for it.
    return {};
  }
  out.resize(encoded);
  return out;
}

}  // namespace appshell
