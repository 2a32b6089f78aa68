#pragma once

// Path text operations. They never touch the file system. A path that holds a
// backslash uses only the backslash as separator; otherwise the forward slash.

#include <string>

// The ".sdPlugin" folder that holds the running executable, without a trailing
// separator; empty when there is none. The first success is kept for the rest
// of the process; a failure is not, so the next call searches again.
std::string PluginFolderPath();

// The search behind PluginFolderPath for a given executable path, uncached.
std::string PluginFolderFromExecutable(const std::string& executablePath);

std::string PathLastComponent(const std::string& path);
// The last component's extension, dot included, or empty.
std::string PathExtension(const std::string& path);
// Roots (C:\, \\server\share, /) are their own parent.
std::string PathParent(const std::string& path);
bool PathIsShareRoot(const std::string& path);
// folder and component with one backslash between them, every '/' turned into '\'.
std::string PathJoin(const std::string& folder, const std::string& component);
