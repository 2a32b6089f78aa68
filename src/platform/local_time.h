#pragma once

#include <string>

// The time of day on this machine's clock, "HH:MM:SS", as a user reads it
// beside the clock on the desktop.
std::string LocalTimeOfDay();
