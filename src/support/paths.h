#pragma once

// Path text operations. They never touch the file system. A path that holds a
// backslash uses only the backslash as separator; otherwise the forward slash.

#include <string>

std::string PluginFolderPath();
std::string PathLastComponent(const std::string& path);
std::string PathExtension(const std::string& path);
std::string PathParent(const std::string& path);
bool PathIsShareRoot(const std::string& path);
std::string PathJoin(const std::string& folder, const std::string& component);
