// Serving the embedded pages: which asset answers a request path, with which
// content type. Pure functions; no file system is ever consulted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "appshell/context.hpp"

namespace appshell {

struct ResolvedAsset {
  const Asset* asset = nullptr;  // null only when the table has no "/index.html" either
  bool fallback = false;         // the page was served in place of an unknown path
};

// Request path → asset: an empty path means "index.html"; try the path, then
// path + ".html", then path + "/index.html"; otherwise the page "/index.html".
ResolvedAsset resolve_asset(const AssetTable& table, std::string_view path);

// ".html" text/html, ".js" text/javascript, ".css" text/css; otherwise by the
// leading bytes (PNG, Ogg, PDF, WOFF2, WOFF); "application/octet-stream" when
// nothing matches.
std::string content_type_for(std::string_view key, std::string_view bytes);

// Brotli decompression of an asset's bytes.
Result<std::string> decompress_asset(const Asset& asset);
// Brotli compression (build step and tests).
std::vector<unsigned char> compress_bytes(std::string_view bytes, int quality = 11);

}  // namespace appshell
