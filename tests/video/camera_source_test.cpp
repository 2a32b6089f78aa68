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

TEST(CameraSource, AKeyThatShowsNothingHoldsNoOtherKeyUp) {
  camera::MjpegCameraServer camera(camera::MakeQuadrantJpeg(64, 48), camera::MjpegCameraServer::Options::Rate(50));
  auto source = std::make_shared<CameraSource>(camera.Url());
  auto busy = std::make_shared<KeyInbox>();
  auto stuck = std::make_shared<KeyInbox>();
  ASSERT_TRUE(source->Join(busy, false));
  ASSERT_TRUE(source->Join(stuck, false));
  source->Start(RunConnection);

  // The busy key shows pictures; the stuck one never takes any.
  int pictures = 0;
  KeyInbox::Segment segment;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (pictures < 50 && std::chrono::steady_clock::now() < deadline && busy->Next(segment)) {
    if (segment.picture) ++pictures;
    segment = KeyInbox::Segment();
    busy->Done();
  }
  EXPECT_EQ(pictures, 50);
  EXPECT_EQ(camera.ClientCount(), 1);

  // What waits for the stuck key: the reports of the open, the last of them
  // with the count of every packet since and a single picture.
  std::vector<StreamStep> steps;
  KeyInbox::Segment waiting;
  while (stuck->Next(waiting) && !waiting.picture) {
    steps.push_back(waiting.report.step);
    stuck->Done();
  }
  const std::vector<StreamStep> open = {StreamStep::kOpening,      StreamStep::kConnecting,
                                        StreamStep::kConnected,    StreamStep::kFindingVideo,
                                        StreamStep::kFoundVideo,   StreamStep::kDecoderOpened};
  EXPECT_EQ(steps, open);
  EXPECT_EQ(waiting.report.step, StreamStep::kStreaming);
  EXPECT_GE(waiting.packets, 50);
  stuck->Done();

  stuck->Close();
  busy->Close();
  EXPECT_TRUE(camera.WaitForClientCount(0, 30s)) << "the connection ends with its last key";
  source.reset();
}
