#pragma once

#include <string>
#include <vector>

// Splits a parameter text into arguments the way a Windows program's start-up
// code splits its command line, so a parameter text written for the original
// platform reaches a POSIX program as the same arguments: white space separates;
// double quotes group and are removed; 2n backslashes before a quote give n
// backslashes, 2n+1 give n and a literal quote; "" inside quotes is a literal
// quote; other backslashes are kept.
std::vector<std::string> SplitArguments(const std::string& text);
