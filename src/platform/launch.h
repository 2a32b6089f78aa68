#pragma once

// What OpenFile (platform_posix.cpp) needs from the POSIX system it runs on:
// how a program is started apart from keycam, and which program opens
// documents. platform_linux.cpp and platform_macos.cpp each implement it; the
// build picks one.

#include <string>
#include <vector>

// arguments as exec and posix_spawn take them: pointers into the strings,
// which must outlive it, ending with a null pointer.
inline std::vector<char*> ArgumentVector(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The first executable called name in the directories of PATH, or empty.
std::string SearchPath(const std::string& name);

// Starts program with arguments (arguments[0] is the name it sees) so that it
// outlives keycam, in a session of its own, with nothing of keycam's open but
// its output; never through a shell. Returns why it could not be started, in
// the system's own words, or empty once it runs.
std::string StartDetached(const std::string& program, const std::vector<std::string>& arguments);

// How the desktop opens target, a document, folder, URL or application, that
// exists or is a URL: the opener's path and its arguments, or, without an
// opener, why.
struct OpenerCall {
  std::string program;
  std::vector<std::string> arguments;
  std::string missing;
};
OpenerCall DesktopOpener(const std::string& target, const std::string& parameters);
