#pragma once

// The few calls that differ between Windows and the POSIX systems, Linux and
// macOS. One implementation file per platform, chosen by the build
// (platform_windows.cpp; platform_posix.cpp with platform_linux.cpp or
// platform_macos.cpp).

#include <filesystem>
#include <string>
#include <vector>

// Texts inside keycam are UTF-8, as the host speaks it. These calls take and
// give UTF-8 and convert where the platform wants another encoding.

// The program's arguments after its name, as UTF-8 (Windows: from the wide
// command line, so letters outside the system's code page survive).
std::vector<std::string> ProgramArguments(int argc, const char* const* argv);

// Full path of the running executable, or empty when it cannot be had.
std::string ExecutablePath();

// The path as the platform's file functions want it (POSIX: backslashes become
// slashes; Windows: the UTF-8 text turned into the wide path the file calls take).
std::filesystem::path NativePath(const std::string& path);

// Opens file with the "open" semantics of the desktop: an executable is started
// with parameters split into arguments (quotes honoured), anything else goes to
// the desktop's opener (on macOS /usr/bin/open, which hands an application
// bundle the parameters after --args). Never through a shell. Returns once the
// program is started, leaving it detached from the caller: empty, or why the
// file could not be opened, in the system's own words. An empty file opens nothing and is
// no failure. What the program or the opener does afterwards is not reported.
// It may take a while (a slow shell, a file on a network share): keys launch
// through Launcher (launcher.h), never on the event thread.
std::string OpenFile(const std::string& file, const std::string& parameters);

// Collects the end of the programs OpenFile started that have ended, where the
// system keeps it for keycam (macOS: its children until they end); how many
// still run. Launcher calls it, the one place that waits for them.
int CollectEndedPrograms();
