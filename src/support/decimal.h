#pragma once

#include <string>

// The C library's atoi: leading white space, optional sign, digits up to the
// first other character; 0 without leading digits. Saturates at the 32-bit
// limits instead of overflowing.
int ParseLeadingInt(const std::string& text);
