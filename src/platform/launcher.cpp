#include "platform/launcher.h"

#include "platform/platform.h"

#include <chrono>
#include <exception>

namespace {

// How often programs that are still running are looked at again, where the
// system keeps their end for keycam to collect.
constexpr std::chrono::seconds kLookAgain{1};

}  // namespace

Launcher::Launcher() : thread([this] { LaunchAll(); }) {}

Launcher::~Launcher() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    ending = true;
    requests.clear();
  }
  wake.notify_all();
  thread.join();
}

void Launcher::Launch(std::string file, std::string parameters, Outcome told) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(Request{std::move(file), std::move(parameters), std::move(told)});
  }
  wake.notify_all();
}

void Launcher::LaunchAll() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    const auto ready = [this] { return ending || !requests.empty(); };
    if (CollectEndedPrograms() > 0) {
      wake.wait_for(lock, kLookAgain, ready);
    } else {
      wake.wait(lock, ready);
    }
    if (ending) return;
    if (requests.empty()) continue;
    Request request = std::move(requests.front());
    requests.pop_front();
    lock.unlock();
    std::string failure;
    try {
      failure = OpenFile(request.file, request.parameters);
    } catch (const std::exception& error) {
      failure = error.what();
    }
    try {
      if (request.told) request.told(failure);
    } catch (const std::exception&) {
      // Nobody could be told; the next launch goes on all the same.
    }
    request = Request();
    lock.lock();
  }
}
