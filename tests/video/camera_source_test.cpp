// One camera's connection and the inboxes of the keys on it: each key gets
// every report in order, counts of packets, and only the newest picture it has
// not shown yet; a key that falls behind holds nobody up.

#include "video/camera_connection.h"
#include "video/camera_source.h"
#include "video/key_inbox.h"

#include "camera/mjpeg_camera_server.h"
#include "camera/test_pictures.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

StreamReport Step(StreamStep step) {
  StreamReport report;
  report.step = step;
  return report;
}

SharedFrame Picture(int width) {
  return ShareFrame(MakeQuadrantPicture(AV_PIX_FMT_YUV420P, width, 16, kQuadrantColours).get());
}

}  // namespace

TEST(KeyInbox, AKeyThatFallsBehindGetsTheReportsInOrderAndOnlyTheNewestPicture) {
  KeyInbox inbox;
  ASSERT_TRUE(inbox.Join(std::make_shared<Doorbell>()));
  inbox.PushReport(Step(StreamStep::kStreaming));
  for (int width = 16; width <= 160; width += 16) {
    inbox.PushPacket();
    inbox.PushPicture(Picture(width));
  }
  inbox.PushReport(Step(StreamStep::kConnectionLost));

  KeyInbox::Segment first;
  ASSERT_TRUE(inbox.Next(first));
  EXPECT_TRUE(first.hasReport);
  EXPECT_EQ(first.report.step, StreamStep::kStreaming);
  EXPECT_EQ(first.packets, 10) << "every packet is counted, for the animation";
  ASSERT_TRUE(first.picture);
  EXPECT_EQ(first.picture->width, 160) << "only the newest picture waits";
  EXPECT_FALSE(inbox.DrainedOrClosed()) << "busy with what it took";
  inbox.Done();

  KeyInbox::Segment second;
  ASSERT_TRUE(inbox.Next(second));
  EXPECT_EQ(second.report.step, StreamStep::kConnectionLost);
  EXPECT_FALSE(second.picture);
  inbox.Done();
  EXPECT_TRUE(inbox.DrainedOrClosed());

  inbox.Close();
  KeyInbox::Segment none;
  EXPECT_FALSE(inbox.Next(none));
}

TEST(KeyInbox, ClosingWakesAWaitingWorkerAndTellsTheConnection) {
  auto doorbell = std::make_shared<Doorbell>();
  auto inbox = std::make_shared<KeyInbox>();
  ASSERT_TRUE(inbox->Join(doorbell));
  EXPECT_EQ(doorbell->openInboxes.load(), 1);
  std::thread worker([&] {
    KeyInbox::Segment segment;
    EXPECT_FALSE(inbox->Next(segment));
  });
  std::this_thread::sleep_for(50ms);
  inbox->Close();
  inbox->Close();  // a second close changes nothing
  worker.join();
  EXPECT_EQ(doorbell->openInboxes.load(), 0);
  EXPECT_FALSE(inbox->Join(doorbell)) << "a closed inbox joins nothing";
}

// Closes the inboxes when the time is up, so a worker loop that waits for a
// picture that never comes ends in seconds, not at ctest's limit.
class InboxDeadline {
public:
  InboxDeadline(std::vector<std::shared_ptr<KeyInbox>> inboxes, std::chrono::seconds limit)
      : closer([this, inboxes = std::move(inboxes), limit] {
          std::unique_lock<std::mutex> lock(mutex);
          if (!wake.wait_for(lock, limit, [this] { return ended; })) {
            expired = true;
            for (const auto& inbox : inboxes) inbox->Close();
          }
        }) {}
  ~InboxDeadline() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ended = true;
    }
    wake.notify_all();
    closer.join();
  }
  bool Expired() {
    std::lock_guard<std::mutex> lock(mutex);
    return expired;
  }

private:
  std::mutex mutex;
  std::condition_variable wake;
  bool ended = false;
  bool expired = false;
  std::thread closer;
};

// Takes segments until count pictures came; the pictures taken, and the
// packets counted meanwhile. pause: how long showing each picture takes.
struct Taken {
  int pictures = 0;
  int packets = 0;
};
Taken TakePictures(KeyInbox& inbox, int count, std::chrono::milliseconds pause = 0ms) {
  Taken taken;
  KeyInbox::Segment segment;
  while (taken.pictures < count && inbox.Next(segment)) {
    taken.packets += segment.packets;
    if (segment.picture) {
      ++taken.pictures;
      std::this_thread::sleep_for(pause);
    }
    segment = KeyInbox::Segment();
    inbox.Done();
  }
  return taken;
}

TEST(KeyInbox, AClosedInboxTakesNothingAndHoldsNothing) {
  KeyInbox inbox;
  ASSERT_TRUE(inbox.Join(std::make_shared<Doorbell>()));
  inbox.Close();
  SharedFrame picture = Picture(32);
  inbox.PushReport(Step(StreamStep::kStreaming));
  inbox.PushPacket();
  inbox.PushPicture(picture);
  EXPECT_EQ(picture.use_count(), 1) << "a closed inbox kept a reference to the picture";
  KeyInbox::Segment none;
  EXPECT_EQ(inbox.Next(none, KeyInbox::Clock::now() + 10s), KeyInbox::Wait::kClosed);
}

TEST(KeyInbox, AWaitWithATimeEndsWhenTheTimeIsUp) {
  KeyInbox inbox;
  ASSERT_TRUE(inbox.Join(std::make_shared<Doorbell>()));
  KeyInbox::Segment segment;
  EXPECT_EQ(inbox.Next(segment, KeyInbox::Clock::now() + 20ms), KeyInbox::Wait::kTimeUp);
  inbox.PushPicture(Picture(32));
  EXPECT_EQ(inbox.Next(segment, KeyInbox::Clock::now() + 10s), KeyInbox::Wait::kSegment);
  EXPECT_TRUE(segment.picture);
}

TEST(CameraSource, AKeyThatShowsNothingHoldsNoOtherKeyUp) {
  // Where the stuck key stands among the keys that joined: the connection
  // must not wait for it wherever it is.
  struct Case {
    const char* what;
    int keys;
    int stuckAt;
  };
  const Case cases[] = {{"stuck key first of two", 2, 0}, {"stuck key last of two", 2, 1},
                        {"stuck key in the middle of three", 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    camera::MjpegCameraServer camera(camera::MakeQuadrantJpeg(64, 48), camera::MjpegCameraServer::Options::Rate(50));
    auto source = std::make_shared<CameraSource>(camera.Url());
    std::vector<std::shared_ptr<KeyInbox>> inboxes;
    for (int i = 0; i < c.keys; ++i) {
      inboxes.push_back(std::make_shared<KeyInbox>());
      ASSERT_TRUE(source->Join(inboxes.back(), false));
    }
    const auto stuck = inboxes[c.stuckAt];
    const auto busy = inboxes[c.stuckAt == 0 ? 1 : 0];
    source->Start(RunConnection);
    {
      InboxDeadline deadline(inboxes, 30s);
      // The busy key shows pictures; the stuck one never takes any.
      EXPECT_EQ(TakePictures(*busy, 50).pictures, 50);
      EXPECT_FALSE(deadline.Expired()) << "the busy key was held up";
    }
    EXPECT_EQ(camera.ClientCount(), 1);

    // What waits for the stuck key: the reports of the open, the last of them
    // with the count of every packet since and a single picture.
    std::vector<StreamStep> steps;
    KeyInbox::Segment waiting;
    while (stuck->Next(waiting) && !waiting.picture) {
      steps.push_back(waiting.report.step);
      stuck->Done();
    }
    const std::vector<StreamStep> open = {StreamStep::kOpening,    StreamStep::kConnecting,
                                          StreamStep::kConnected,  StreamStep::kFindingVideo,
                                          StreamStep::kFoundVideo, StreamStep::kDecoderOpened};
    EXPECT_EQ(steps, open);
    EXPECT_EQ(waiting.report.step, StreamStep::kStreaming);
    EXPECT_GE(waiting.packets, 50);
    stuck->Done();

    for (const auto& inbox : inboxes) inbox->Close();
    EXPECT_TRUE(camera.WaitForClientCount(0, 30s)) << "the connection ends with its last key";
    source.reset();
  }
}

TEST(CameraSource, AKeyLeftAloneOnItsCameraGetsEveryPictureAtOnce) {
  // Unpaced: far more pictures than a slow key can show.
  camera::MjpegCameraServer camera(camera::MakeQuadrantJpeg(64, 48), camera::MjpegCameraServer::Options::Rate(0));
  auto source = std::make_shared<CameraSource>(camera.Url());
  auto staying = std::make_shared<KeyInbox>();
  auto leaving = std::make_shared<KeyInbox>();
  ASSERT_TRUE(source->Join(staying, false));
  ASSERT_TRUE(source->Join(leaving, false));
  source->Start(RunConnection);
  InboxDeadline deadline({staying, leaving}, 60s);

  // Both keys see pictures; the slow one skips some while it has company.
  ASSERT_EQ(TakePictures(*leaving, 3).pictures, 3);
  ASSERT_EQ(TakePictures(*staying, 3).pictures, 3);
  leaving->Close();

  // From the next picture on the key is alone: the connection waits for it,
  // so no packet comes without its picture.
  TakePictures(*staying, 2, 20ms);
  const Taken alone = TakePictures(*staying, 20, 20ms);
  EXPECT_FALSE(deadline.Expired());
  EXPECT_EQ(alone.pictures, 20);
  EXPECT_EQ(alone.packets, alone.pictures) << "pictures were skipped although the key is alone on its camera";
  staying->Close();
  source.reset();
}

// Takes segments until a report of step has been taken.
void TakeUntilReport(KeyInbox& inbox, StreamStep step) {
  KeyInbox::Segment segment;
  while (inbox.Next(segment)) {
    const bool found = segment.hasReport && segment.report.step == step;
    segment = KeyInbox::Segment();
    inbox.Done();
    if (found) return;
  }
}

// A key that joins a camera during a wait is told the time that is left of
// it, not the whole wait again; a still camera's refresh time stays as it is.
TEST(CameraSource, AKeyThatJoinsDuringAWaitIsToldTheTimeLeft) {
  struct Case {
    const char* what;
    StreamStep step;
    std::chrono::milliseconds nextTry;
    std::chrono::milliseconds refresh;
  };
  const Case cases[] = {{"a failed open's wait", StreamStep::kOpenFailed, 5000ms, 0ms},
                        {"a lost camera's countdown", StreamStep::kConnectionLost, 5000ms, 0ms},
                        {"a still camera's refresh time", StreamStep::kSnapshot, 0ms, 60000ms}};
  constexpr auto kLater = 1100ms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StreamReport told = Step(c.step);
    told.nextTry = c.nextTry;
    told.refresh = c.refresh;
    auto source = std::make_shared<CameraSource>("test://camera");
    auto first = std::make_shared<KeyInbox>();
    ASSERT_TRUE(source->Join(first, false));
    source->Start([&](CameraSource& camera) {
      camera.Emit(Step(StreamStep::kOpening));
      camera.Emit(told);
      while (!camera.Abandoned()) camera.Sleep(50ms);
    });
    {
      InboxDeadline deadline({first}, 30s);
      TakeUntilReport(*first, c.step);
    }
    std::this_thread::sleep_for(kLater);

    auto second = std::make_shared<KeyInbox>();
    ASSERT_TRUE(source->Join(second, false));
    KeyInbox::Segment segment;
    StreamReport replayed;
    replayed.nextTry = replayed.refresh = -1ms;
    while (second->Next(segment, KeyInbox::Clock::now()) == KeyInbox::Wait::kSegment) {
      if (segment.hasReport && segment.report.step == c.step) replayed = segment.report;
      second->Done();
    }
    if (c.nextTry > 0ms) {
      EXPECT_GT(replayed.nextTry, 0ms);
      EXPECT_LE(replayed.nextTry, c.nextTry - kLater);
    } else {
      EXPECT_EQ(replayed.nextTry, 0ms);
    }
    EXPECT_EQ(replayed.refresh, c.refresh);
    first->Close();
    second->Close();
    source.reset();
  }
}

TEST(CameraSource, AKeyThatJoinsGetsTheNewestPictureAtOnce) {
  struct Case {
    const char* what;
    bool still;
    StreamStep last;  // the last report replayed before the picture
  };
  const Case cases[] = {{"a camera that has stopped sending for now", false, StreamStep::kStreaming},
                        {"a still camera fetched every minute", true, StreamStep::kSnapshot}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    camera::MjpegCameraServer::Options options;
    options.snapshot = c.still;
    camera::MjpegCameraServer camera(camera::MakeQuadrantJpeg(64, 48), options);
    auto source = std::make_shared<CameraSource>(camera.Url());
    auto first = std::make_shared<KeyInbox>();
    first->WantSnapshotEvery(60s);
    ASSERT_TRUE(source->Join(first, false));
    source->Start(RunConnection);
    {
      InboxDeadline deadline({first}, 30s);
      ASSERT_EQ(TakePictures(*first, 1).pictures, 1);
      // The still camera's report of its picture follows the picture.
      if (c.still) TakeUntilReport(*first, StreamStep::kSnapshot);
    }
    camera.SetStalled(true);

    // Everything a joining key needs is in its inbox as it joins.
    auto second = std::make_shared<KeyInbox>();
    ASSERT_TRUE(source->Join(second, false));
    KeyInbox::Segment segment;
    StreamStep last = StreamStep::kOpening;
    bool picture = false;
    while (!picture && second->Next(segment, KeyInbox::Clock::now()) == KeyInbox::Wait::kSegment) {
      if (segment.hasReport) last = segment.report.step;
      picture = segment.picture != nullptr;
      second->Done();
    }
    EXPECT_TRUE(picture) << "no picture until the camera's next";
    EXPECT_EQ(last, c.last);
    first->Close();
    second->Close();
    camera.SetStalled(false);
    source.reset();
  }
}

TEST(CameraSource, AKeyThatJoinsAStillCameraWhoseLastFetchFailedGetsTheFailureAlone) {
  camera::MjpegCameraServer::Options still;
  still.snapshot = true;
  camera::MjpegCameraServer camera(camera::MakeQuadrantJpeg(64, 48), still);
  auto source = std::make_shared<CameraSource>(camera.Url());
  auto first = std::make_shared<KeyInbox>();
  first->WantSnapshotEvery(1s);
  ASSERT_TRUE(source->Join(first, false));
  source->Start(RunConnection);
  {
    InboxDeadline deadline({first}, 30s);
    ASSERT_EQ(TakePictures(*first, 1).pictures, 1);
    TakeUntilReport(*first, StreamStep::kSnapshot);
    camera.Stop();
    TakeUntilReport(*first, StreamStep::kOpenFailed);
    ASSERT_FALSE(deadline.Expired());
  }

  auto second = std::make_shared<KeyInbox>();
  ASSERT_TRUE(source->Join(second, false));
  KeyInbox::Segment segment;
  StreamStep last = StreamStep::kOpening;
  bool picture = false;
  while (second->Next(segment, KeyInbox::Clock::now()) == KeyInbox::Wait::kSegment) {
    if (segment.hasReport) last = segment.report.step;
    picture = picture || segment.picture != nullptr;
    second->Done();
  }
  EXPECT_FALSE(picture) << "the old snapshot came over the failure";
  EXPECT_EQ(last, StreamStep::kOpenFailed);
  first->Close();
  second->Close();
  source.reset();
}

TEST(CameraSource, AStillCameraFollowsAChangedRefreshTimeAndAFreshTryAtOnce) {
  camera::MjpegCameraServer::Options still;
  still.snapshot = true;
  camera::MjpegCameraServer camera(camera::MakeQuadrantJpeg(64, 48), still);
  auto source = std::make_shared<CameraSource>(camera.Url());
  auto inbox = std::make_shared<KeyInbox>();
  inbox->WantSnapshotEvery(60s);
  ASSERT_TRUE(source->Join(inbox, false));
  source->Start(RunConnection);
  InboxDeadline deadline({inbox}, 30s);
  ASSERT_EQ(TakePictures(*inbox, 1).pictures, 1);
  TakeUntilReport(*inbox, StreamStep::kSnapshot);

  // A fresh try asked for by a key that joins (Connect) fetches at once.
  auto connecting = std::make_shared<KeyInbox>();
  connecting->WantSnapshotEvery(60s);
  ASSERT_TRUE(source->Join(connecting, /*tryAgain=*/true));
  EXPECT_EQ(TakePictures(*inbox, 1).pictures, 1);
  connecting->Close();

  // A minute's wait under way follows a refresh of a second.
  inbox->WantSnapshotEvery(1s);
  EXPECT_EQ(TakePictures(*inbox, 2).pictures, 2);
  EXPECT_FALSE(deadline.Expired()) << "the still camera waited out its old refresh time";
  EXPECT_GE(camera.ConnectionsServed(), 4u);
  inbox->Close();
  source.reset();
}
