#pragma once

// Launches files for the keys on a thread of its own, one after another, so
// that whoever asks never waits: not for a slow shell, a file on a network
// share, or a program that takes its time to start. It is also the one place
// that waits for the programs it has started, where the system wants that.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class Launcher {
public:
  // Why the file could not be opened, or empty once it runs: OpenFile's answer.
  using Outcome = std::function<void(const std::string& failure)>;

  // Its thread starts at once, so the process's threads stay as many while keys launch.
  Launcher();
  // Lets the launch under way finish; launches not yet begun are dropped.
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Returns at once; told is called on the launcher's thread with the outcome.
  void Launch(std::string file, std::string parameters, Outcome told);

private:
  struct Request {
    std::string file;
    std::string parameters;
    Outcome told;
  };
  void LaunchAll();

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Request> requests;  // guarded by mutex
  bool ending = false;           // guarded by mutex
  std::thread thread;
};
