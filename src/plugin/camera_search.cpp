/*
 * Answers a settings page's camera questions on threads of their own, so the event thread never
 * waits. Handle picks the question, ListStreams and FindCameras wrap the work, and Start runs it
 * on a Task's thread. Every task polls one shared stopping flag, which the destructor raises
 * before dropping the tasks, whose destructors join. Searches of the network share one Search
 * record, so keys asking at once get the same results.
 */
#include "plugin/camera_search.h"

#include "onvif/camera_client.h"
#include "onvif/discovery.h"
#include "video/onvif_input.h"
#include "video/timer_reaper.h"

#include <chrono>

namespace {

constexpr std::chrono::seconds kSearchTime{4};

}  // namespace

// A thread of its own; whoever lets go of the last share joins it, which is
// never the event thread: finished tasks go to the reaper.
struct CameraSearch::Task {
  std::atomic<bool> done{false};
  std::thread thread;
  ~Task() {
    // Joining here keeps the Task, and so the raw pointer its thread writes done through, alive
    // until the thread has returned.
    if (thread.joinable()) thread.join();
  }
};

CameraSearch::CameraSearch(TimerReaper& reaper, Reply reply) : reaper(reaper), reply(std::move(reply)) {}

CameraSearch::~CameraSearch() {
  // Raised first so running work gives up; clearing tasks then joins each task this object still
  // shares.
  stopping->store(true);
  tasks.clear();
}

void CameraSearch::Start(std::function<void(const std::atomic<bool>& stopping)> work) {
  // Finished tasks go to the reaper; running ones stay, so the destructor can stop and join them.
  for (auto it = tasks.begin(); it != tasks.end();) {
    if ((*it)->done.load()) {
      reaper.Drop(std::move(*it));
      it = tasks.erase(it);
    } else {
      ++it;
    }
  }
  auto task = std::make_shared<Task>();
  Task* raw = task.get();
  // The thread holds its own share of the stopping flag, and only a raw pointer to its task.
  task->thread = std::thread([raw, work = std::move(work), stopping = stopping] {
    work(*stopping);
    raw->done.store(true);
  });
  tasks.push_back(std::move(task));
}

bool CameraSearch::Handle(const std::string& context, const nlohmann::json& payload) {
  if (!payload.is_object()) return false;
  if (const auto streams = payload.find(kCameraStreamsField); streams != payload.end()) {
    std::string address;
    if (streams->is_object() && streams->contains("address") && (*streams)["address"].is_string())
      address = (*streams)["address"].get<std::string>();
    ListStreams(context, address);
    return true;
  }
  if (const auto find = payload.find(kFindCamerasField); find != payload.end() && *find == true) {
    FindCameras(context);
    return true;
  }
  return false;
}

void CameraSearch::ListStreams(const std::string& context, const std::string& text) {
  Start([this, context, text](const std::atomic<bool>& stop) {
    const std::optional<onvif::CameraAddress> camera = onvif::ReadCameraAddress(text);
    // No credentials go back: the page holds them.
    nlohmann::json answer{{"address", camera ? camera->Shown() : std::string()},
                          {"streams", nlohmann::json::array()}};
    if (!camera) {
      answer["error"] = kReasonOnvifBadAddress;
      reply(context, {{kCameraStreamsField, answer}});
      return;
    }
    onvif::CameraClient client(*camera, [&stop] { return stop.load(); });
    std::vector<onvif::StreamProfile> profiles;
    if (client.Connect()) profiles = client.VideoProfiles();
    if (stop.load()) return;
    // Empty profiles cover both a failed Connect and a camera with no video profiles; the client's
    // last failure gives the reason.
    if (profiles.empty()) {
      answer["error"] = OnvifReason(client.LastFailure(), camera->HostPort());
    } else {
      for (const onvif::StreamProfile& profile : profiles) {
        onvif::CameraAddress named = *camera;
        named.profile = profile.token;
        answer["streams"].push_back({{"url", named.Shown(true)},
                                     {"name", profile.name},
                                     {"width", profile.width},
                                     {"height", profile.height},
                                     {"codec", profile.codec}});
      }
    }
    reply(context, {{kCameraStreamsField, answer}});
  });
}

void CameraSearch::FindCameras(const std::string& context) {
  {
    std::lock_guard<std::mutex> lock(search->mutex);
    search->askers.insert(context);
    // A search under way: the key joins it, and hears what it found so far.
    if (search->running) {
      reply(context, {{kFoundCamerasField, {{"searching", true}, {"cameras", search->cameras}}}});
      return;
    }
    // Marked under the lock before the thread starts, so a key asking in between joins this search
    // instead of starting another.
    search->running = true;
    search->cameras = nlohmann::json::array();
  }
  Start([this, shared = search](const std::atomic<bool>& stop) {
    // Copies askers and results under the lock and replies outside it; the final call also ends
    // the search and forgets its askers, so the next find starts afresh.
    const auto tell = [&](bool searching) {
      std::set<std::string> askers;
      nlohmann::json cameras;
      {
        std::lock_guard<std::mutex> lock(shared->mutex);
        askers = shared->askers;
        cameras = shared->cameras;
        if (!searching) {
          shared->running = false;
          shared->askers.clear();
        }
      }
      for (const std::string& asker : askers)
        reply(asker, {{kFoundCamerasField, {{"searching", searching}, {"cameras", cameras}}}});
    };
    onvif::DiscoverCameras(
        kSearchTime,
        [&](const onvif::FoundCamera& camera) {
          {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->cameras.push_back(
                {{"address", camera.address}, {"name", camera.name}, {"hardware", camera.hardware}});
          }
          // Each camera found sends the whole list so far to every waiting key.
          tell(true);
        },
        [&stop] { return stop.load(); });
    if (stop.load()) return;
    tell(false);
  });
}
