// Small text helpers shared by the plugins.
#pragma once

#include <string>
#include <string_view>

namespace appshell::plugins::detail {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view bytes);

// An application identifier fit for a file name: ASCII letters, digits, ".",
// "-" and "_", not empty and not starting with ".".
bool valid_identifier(std::string_view id);

// "file://" followed by the path with every byte outside the unreserved set
// and "/" percent-encoded.
std::string file_uri(std::string_view absolute_path);

}  // namespace appshell::plugins::detail
