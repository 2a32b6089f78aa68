#pragma once

// One camera's connection, shared by every key that shows it: one thread that
// opens, decodes and reconnects, and hands each key's inbox the reports, the
// packets' count and a reference to every decoded picture. The keys' own
// workers crop, scale and encode. The connection ends once its last key has
// left; it is freed by whoever drops the last reference to it, which the keys'
// workers hold. That is never the host's event thread: freeing it joins its
// thread, which may sit in a name lookup.
//
// The connection's life, from attempt to wait to attempt, is the state
// machine in camera_connection.cpp; this object holds what the keys share of
// it: who is on the camera, what a joining key is told again, and the newest
// picture.
//
// A lone key paces its camera: with a single inbox, EmitPicture hands over a
// picture only once that key's worker has shown the one before, so a key
// alone on a camera shows every picture, from a file too. The wait comes
// before the hand-over, not after it: meanwhile the connection reads and
// decodes the next picture, and a key that keeps up never makes it wait at all.
// The inbox is "busy" from the worker's Next until its Done; DrainedOrClosed
// is true once nothing waits in it and the worker is not busy (or it closed),
// and the worker's Done rings the doorbell that EmitPicture waits on. Keys
// that share a camera never wait for each other: each takes the newest picture.

#include "video/doorbell.h"
#include "video/key_inbox.h"
#include "video/shared_frame.h"
#include "video/stream_report.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CameraSource {
public:
  explicit CameraSource(std::string url);
  // Gives the connection up and waits for its thread.
  ~CameraSource();
  CameraSource(const CameraSource&) = delete;
  CameraSource& operator=(const CameraSource&) = delete;

  const std::string& Url() const { return url; }

  // Adds a key: its inbox first gets the reports of the attempt under way,
  // as if the key had seen them itself, and the newest picture. With
  // tryAgain, a camera that waits to be tried again, or has given up, is tried
  // again at once, and a still camera is fetched again at once. False when the
  // connection is being given up (all its keys left meanwhile): the caller
  // needs a new one.
  bool Join(const std::shared_ptr<KeyInbox>& inbox, bool tryAgain);
  // What the connection's thread runs, until the connection is given up.
  using Run = std::function<void(CameraSource&)>;
  // Starts the connection's thread with run; once, after the first Join.
  void Start(Run run);

  // Used by the connection's run on its own thread.
  void Emit(const StreamReport& report);
  void EmitPacket();
  // Hands over a picture together with the count of packets read since the
  // last count, one hand-over instead of two. With a single key, first waits
  // until its worker has shown the picture before, so a key alone on its
  // camera shows every picture; keys that share a camera each take the newest
  // and never hold the others up.
  void EmitPicture(SharedFrame picture, int packets = 0);
  // Sleeps up to wait; true when the sleep was cut short: the connection is
  // given up, or a key asked for a fresh try.
  bool Sleep(std::chrono::milliseconds wait);
  // Holds a picture back for up to wait, to play a file at its own pace; true
  // when the connection was given up meanwhile.
  bool Pace(std::chrono::milliseconds wait);
  // Waits until a still camera that gave its picture at shownAt is due to be
  // fetched again, as its keys want it now; true when cut short as Sleep is.
  bool WaitForRefresh(std::chrono::steady_clock::time_point shownAt);
  // After a failure that cannot mend itself: waits until a key asks for a
  // fresh try, or the connection is given up.
  void WaitForRetry();
  // How often a still camera is fetched again: as often as its most eager key wants.
  std::chrono::milliseconds SnapshotRefresh();
  // What the keys will show of the camera's pictures.
  struct Demand {
    // Some key shows every picture (no cap, or a settings page's preview).
    bool everyPicture = false;
    // Otherwise: the highest cap among the keys, and whether any key takes a picture now.
    int fastestCap = 0;
    bool pictureDue = false;
  };
  Demand PictureDemand(std::chrono::steady_clock::time_point now);
  // The picture that every key on the camera needs for its own pixels.
  PictureNeed Need();
  // A key asked for a fresh try since the last call.
  bool TakeRetryRequest();
  // Every key has left, or the connection is being destroyed.
  bool Abandoned() const;

private:
  void RunUntilGivenUp(const Run& run);
  bool CutShort() const { return Abandoned() || retryRequested.load(); }
  // Sleeps until the time that due() gives, asked again whenever the doorbell
  // rings; true when cut short: given up, or with retryCutsShort a fresh try asked.
  bool SleepUntil(const std::function<std::chrono::steady_clock::time_point()>& due, bool retryCutsShort);
  // Forgets the inboxes whose keys have left; the caller holds mutex.
  void PruneClosed();
  // A key alone on the camera: waits until it has shown what it was given.
  void WaitForLoneKey();

  const std::string url;
  const std::shared_ptr<Doorbell> doorbell = std::make_shared<Doorbell>();
  std::atomic<bool> destroying{false};
  std::atomic<bool> retryRequested{false};

  std::mutex mutex;
  std::vector<std::shared_ptr<KeyInbox>> inboxes;  // guarded by mutex
  // The reports since the current attempt began, and when each was made,
  // replayed to a key that joins.
  struct Told {
    StreamReport report;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Told> attempt;  // guarded by mutex
  // The newest picture of the attempt, or a still camera's last one; guarded by mutex.
  SharedFrame newest;
  // No attempt under way: the camera failed and waits, or a still camera is
  // between its fetches; a key's Connect makes the next attempt now. Guarded by mutex.
  bool connectTriesAgain = false;
  bool finished = false;  // guarded by mutex: the thread has ended for good

  std::thread thread;
};
