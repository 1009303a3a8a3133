#pragma once

#include <string>
#include <string_view>

namespace shell {

// Decodes bytes as UTF-8, replacing each maximal ill-formed subsequence with
// U+FFFD. Nothing is dropped: every byte is either kept or replaced.
std::string utf8_lossy(std::string_view bytes);

}  // namespace shell
