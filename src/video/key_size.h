#pragma once

// The side of a key's picture on the standard deck; other devices have larger keys.
inline constexpr int kKeyImageSide = 72;
