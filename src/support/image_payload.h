#pragma once

#include <cstddef>

// Heads every key image, JPEG camera pictures included: the host expects this
// text, whatever the picture's format.
inline constexpr char kImagePrefix[] = "data:image/png;base64,";
inline constexpr std::size_t kImagePrefixLength = sizeof(kImagePrefix) - 1;  // 22
