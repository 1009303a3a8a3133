// Files dropped on a window arrive as a text/uri-list; the layer reports the
// local paths and nothing else.
#include <gtest/gtest.h>

#include "gtk/gtk_common.hpp"

namespace appshell::gtk {
namespace {

TEST(DropPaths, LocalFilesOnlyDecoded) {
  const char* uris[] = {"file:///tmp/a%20b.wav",
                        "file:///home/u/%C3%A4%C3%B6%C3%BC.mp3",
                        "https://example.com/x.wav",
                        "file://remote-host/share/x.wav",
                        "file:///tmp/%2e%2e/etc/passwd",
                        "not a uri",
                        nullptr};
  auto paths = paths_from_uris(uris);
  EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/a b.wav", "/home/u/\xc3\xa4\xc3\xb6\xc3\xbc.mp3", "/tmp/../etc/passwd"}));
  EXPECT_TRUE(paths_from_uris(nullptr).empty());
}

}  // namespace
}  // namespace appshell::gtk
