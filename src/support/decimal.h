#pragma once

#include <string>

// The C library's atoi: leading white space, optional sign, digits up to the
// first other character; 0 without leading digits. Saturates at the 32-bit
// limits instead of overflowing.
int ParseLeadingInt(const std::string& text);

// A leading decimal number, as the settings page's number fields send it:
// leading white space, optional sign, digits with at most one '.', read up to
// the first other character; 0 without digits. The point is always '.',
// whatever the locale.
double ParseLeadingDecimal(const std::string& text);
