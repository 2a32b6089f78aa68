#pragma once

// The settings page's questions about cameras on the network, answered off
// the event thread: {"camera_streams": {"address": ...}} lists a camera's
// streams, {"find_cameras": true} searches the network. Each answer goes to
// the page of the key that asked.

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class TimerReaper;

inline constexpr char kCameraStreamsField[] = "camera_streams";
inline constexpr char kFindCamerasField[] = "find_cameras";
inline constexpr char kFoundCamerasField[] = "found_cameras";

class CameraSearch {
public:
  // Hands a payload to the page of the key context; any thread.
  using Reply = std::function<void(const std::string& context, const nlohmann::json& payload)>;

  CameraSearch(TimerReaper& reaper, Reply reply);
  // Gives up what runs and waits for it: only when no event can come any more.
  ~CameraSearch();

  // Whether payload is such a question; if so, it is under way. Event thread only: it never waits.
  bool Handle(const std::string& context, const nlohmann::json& payload);

private:
  struct Task;
  void Start(std::function<void(const std::atomic<bool>& stopping)> work);
  void ListStreams(const std::string& context, const std::string& address);
  void FindCameras(const std::string& context);

  TimerReaper& reaper;
  Reply reply;
  std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);
  // Event thread only: the tasks started, finished ones handed to the reaper.
  std::vector<std::shared_ptr<Task>> tasks;
  // The keys waiting for the search under way, and what it has found so far.
  struct Search {
    std::mutex mutex;
    bool running = false;
    std::set<std::string> askers;
    nlohmann::json cameras = nlohmann::json::array();
  };
  std::shared_ptr<Search> search = std::make_shared<Search>();
};
