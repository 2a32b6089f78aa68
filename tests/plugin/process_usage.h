#pragma once

// What a running process holds, read from /proc (Linux): its threads and its
// address space.

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

inline int ThreadCount(int pid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(folder.c_str());
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

inline bool WaitForThreadCount(int pid, int count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (ThreadCount(pid) != count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds{20});
  }
  return true;
}

// The process's address space in MiB (VmSize); -1 when it cannot be read.
inline long AddressSpaceMiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (status >> word) {
    if (word == "VmSize:") {
      long kib = -1;
      status >> kib;
      return kib < 0 ? -1 : kib / 1024;
    }
  }
  return -1;
}
