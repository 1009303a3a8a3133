// appshell-gen: turns a manifest, its capability and a folder of built pages
// into C++ that builds the application context at run time. Every file of
// the pages folder becomes one Brotli-compressed asset, embedded in the
// program with .incbin; the manifest and the capability are embedded as
// text and checked here first, so a bad manifest fails the build.
//
//   appshell-gen --manifest FILE --capabilities DIR --dist DIR --out DIR
//                --function NAME [--dev]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "appshell/assets.hpp"
#include "appshell/context.hpp"

namespace fs = std::filesystem;
using appshell::Json;

namespace {

struct Blob {
  std::string symbol;
  fs::path file;
  std::size_t size = 0;
  std::size_t original_size = 0;
  std::string key;  // assets only
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "appshell-gen: %s\n", message.c_str());
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) fail("cannot write " + path.string());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write " + path.string());
}

// A C++ string literal of arbitrary bytes.
std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  out += "\"";
  return out;
}

// A path inside an assembler string.
std::string asm_path(const fs::path& p) {
  std::string out;
  for (char c : p.string()) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path manifest_path, capabilities_dir, dist_dir, out_dir;
  std::string function;
  bool dev = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value after " + a);
      return argv[++i];
    };
    if (a == "--manifest") manifest_path = next();
    else if (a == "--capabilities") capabilities_dir = next();
    else if (a == "--dist") dist_dir = next();
    else if (a == "--out") out_dir = next();
    else if (a == "--function") function = next();
    else if (a == "--dev") dev = true;
    else fail("unknown argument " + a);
  }
  if (manifest_path.empty() || capabilities_dir.empty() || dist_dir.empty() || out_dir.empty() || function.empty())
    fail("usage: appshell-gen --manifest FILE --capabilities DIR --dist DIR --out DIR --function NAME [--dev]");
  if (function.empty() || !std::all_of(function.begin(), function.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      }))
    fail("--function must be a C++ identifier");

  // Manifest and capability, checked with the layer's own readers.
  std::string manifest_text = read_file(manifest_path);
  Json manifest = Json::parse(manifest_text, nullptr, false);
  if (manifest.is_discarded()) fail(manifest_path.string() + " is not valid JSON");
  auto context = appshell::parse_manifest(manifest);
  if (!context) fail(manifest_path.string() + ": " + context.error().message);
  if (context->capability.identifier.empty()) fail("the manifest enables no capability");

  std::string capability_text;
  std::vector<fs::path> capability_files;
  for (const auto& entry : fs::directory_iterator(capabilities_dir))
    if (entry.is_regular_file() && entry.path().extension() == ".json") capability_files.push_back(entry.path());
  std::sort(capability_files.begin(), capability_files.end());
  for (const auto& file : capability_files) {
    std::string text = read_file(file);
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded()) fail(file.string() + " is not valid JSON");
    auto cap = appshell::parse_capability(doc);
    if (!cap) fail(file.string() + ": " + cap.error().message);
    if (cap->identifier != context->capability.identifier) continue;
    if (!capability_text.empty()) fail("capability `" + cap->identifier + "` is defined twice");
    capability_text = std::move(text);
  }
  if (capability_text.empty()) fail("capability `" + context->capability.identifier + "` not found in " + capabilities_dir.string());

  std::optional<std::string> dev_url;
  if (dev) {
    auto pages = manifest.find("pages");
    if (pages == manifest.end() || !pages->contains("dev_url") || !(*pages)["dev_url"].is_string())
      fail("--dev needs pages.dev_url in the manifest");
    dev_url = (*pages)["dev_url"].get<std::string>();
  }

  fs::create_directories(out_dir / "blobs");
  std::vector<Blob> blobs;
  auto add_blob = [&](std::string_view bytes, bool compress, std::string key) -> const Blob& {
    Blob b;
    b.symbol = function + "_blob_" + std::to_string(blobs.size());
    b.file = fs::absolute(out_dir / "blobs" / (std::to_string(blobs.size()) + (compress ? ".br" : ".bin")));
    b.original_size = bytes.size();
    if (compress) {
      auto packed = appshell::compress_bytes(bytes);
      if (packed.empty() && !bytes.empty()) fail("compression failed for " + key);
      write_file(b.file, std::string_view(reinterpret_cast<const char*>(packed.data()), packed.size()));
      b.size = packed.size();
    } else {
      write_file(b.file, bytes);
      b.size = bytes.size();
    }
    b.key = std::move(key);
    blobs.push_back(std::move(b));
    return blobs.back();
  };

  // Every file of the pages folder, by key.
  if (!fs::is_directory(dist_dir)) fail("pages folder not found: " + dist_dir.string());
  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist_dir)) {
    if (!entry.is_regular_file()) continue;
    std::string key = "/" + fs::relative(entry.path(), dist_dir).generic_string();
    files.emplace_back(key, entry.path());
  }
  std::sort(files.begin(), files.end());
  if (std::none_of(files.begin(), files.end(), [](const auto& f) { return f.first == "/index.html"; }))
    fail("the pages folder has no index.html: " + dist_dir.string());
  std::vector<std::size_t> asset_blobs;
  for (const auto& [key, path] : files) {
    add_blob(read_file(path), true, key);
    asset_blobs.push_back(blobs.size() - 1);
  }

  std::size_t manifest_blob = (add_blob(manifest_text, false, {}), blobs.size() - 1);
  std::size_t capability_blob = (add_blob(capability_text, false, {}), blobs.size() - 1);
  auto icon_blob = [&](const char* member) -> std::optional<std::size_t> {
    auto it = manifest.find(member);
    if (it == manifest.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) fail(std::string("`") + member + "` must be a path");
    fs::path p = manifest_path.parent_path() / it->get<std::string>();
    std::string bytes = read_file(p);
    if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) fail(p.string() + " is not a PNG file");
    add_blob(bytes, false, {});
    return blobs.size() - 1;
  };
  auto default_icon = icon_blob("default_window_icon");
  auto app_icon = icon_blob("app_icon");

  // The C++ source.
  std::ostringstream cpp;
  cpp << "// Generated by appshell-gen from " << manifest_path.filename().string() << "; do not edit.\n";
  cpp << "#include \"" << function << ".hpp\"\n\n#include <span>\n\n";
  for (const auto& b : blobs) {
    cpp << "asm(\".section .rodata\\n.balign 16\\n.globl " << b.symbol << "\\n" << b.symbol << ":\\n.incbin \\\""
        << asm_path(b.file) << "\\\"\\n.byte 0\\n.previous\\n\");\n";
  }
  cpp << "\nextern \"C\" {\n";
  for (const auto& b : blobs) cpp << "extern const unsigned char " << b.symbol << "[];\n";
  cpp << "}\n\nnamespace {\n";
  cpp << "const appshell::Asset kAssets[] = {\n";
  for (auto i : asset_blobs) {
    const auto& b = blobs[i];
    cpp << "    {" << cpp_string(b.key) << ", " << b.symbol << ", " << b.size << "u, " << b.original_size << "u},\n";
  }
  cpp << "};\n";
  auto text_of = [&](std::size_t i) {
    return "std::string_view(reinterpret_cast<const char*>(" + blobs[i].symbol + "), " +
           std::to_string(blobs[i].size) + "u)";
  };
  auto span_of = [&](std::optional<std::size_t> i) {
    if (!i) return std::string("std::span<const unsigned char>()");
    return "std::span<const unsigned char>(" + blobs[*i].symbol + ", " + std::to_string(blobs[*i].size) + "u)";
  };
  cpp << "}  // namespace\n\n";
  cpp << "appshell::Result<appshell::Context> " << function << "() {\n";
  cpp << "  auto manifest = appshell::Json::parse(" << text_of(manifest_blob) << ", nullptr, false);\n";
  cpp << "  if (manifest.is_discarded()) return appshell::Error(\"embedded manifest is not JSON\");\n";
  cpp << "  auto context = appshell::parse_manifest(manifest);\n";
  cpp << "  if (!context) return context.error();\n";
  cpp << "  auto capability_doc = appshell::Json::parse(" << text_of(capability_blob) << ", nullptr, false);\n";
  cpp << "  auto capability = appshell::parse_capability(capability_doc);\n";
  cpp << "  if (!capability) return capability.error();\n";
  cpp << "  context->capability = std::move(*capability);\n";
  cpp << "  context->assets = appshell::AssetTable(kAssets);\n";
  cpp << "  context->default_window_icon_png = " << span_of(default_icon) << ";\n";
  cpp << "  context->app_icon_png = " << span_of(app_icon) << ";\n";
  if (dev_url) cpp << "  context->dev_url = std::string(" << cpp_string(*dev_url) << ");\n";
  cpp << "  return context;\n}\n";

  std::ostringstream hpp;
  hpp << "// Generated by appshell-gen; do not edit.\n#pragma once\n\n#include \"appshell/context.hpp\"\n\n";
  hpp << "// The application context built from the manifest, its capability and the\n"
         "// embedded pages.\n";
  hpp << "appshell::Result<appshell::Context> " << function << "();\n";

  write_file(out_dir / (function + ".cpp"), cpp.str());
  write_file(out_dir / (function + ".hpp"), hpp.str());
  return 0;
}
