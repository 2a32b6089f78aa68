// A key's worker between its inbox and whoever shows the key: what it shows
// when the key's picture rate is capped.

#include "video/CallBackTimer.h"
#include "video/StreamWorker.h"
#include "video/key_inbox.h"
#include "video/key_reporter.h"

#include "test_pictures.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Keeps the key pictures a worker shows; every key is capped at the same rate.
class RecordingReporter : public KeyReporter {
public:
  explicit RecordingReporter(int picturesPerSecond) : picturesPerSecond(picturesPerSecond) {}

  void ReportIdle(const KeyAddress&) override {}
  void ReportStep(const KeyAddress&, const StreamReport&) override {}
  void ReportPacket(const KeyAddress&, int) override {}
  void ReportPreview(const KeyAddress&, std::string, int, int) override {}
  void ReportPicture(const KeyAddress&, std::string base64Jpeg) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      pictures.push_back(std::move(base64Jpeg));
    }
    shown.notify_all();
  }
  KeyView ViewFor(const KeyAddress&) override {
    KeyView view;
    view.picturesPerSecond = picturesPerSecond;
    return view;
  }

  // The colours of the first count pictures shown, once they are; fewer when the time ran out.
  std::vector<Rgb> WaitForPictures(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    shown.wait_for(lock, timeout, [&] { return pictures.size() >= count; });
    std::vector<Rgb> colours;
    for (const std::string& text : pictures) {
      const ffmpeg::Frame decoded = DecodeJpeg(Base64Decode(text));
      if (decoded) colours.push_back(MeanColour(*decoded, 0, 0, decoded->width, decoded->height));
    }
    return colours;
  }

private:
  const int picturesPerSecond;
  std::mutex mutex;
  std::condition_variable shown;
  std::vector<std::string> pictures;
};

SharedFrame Solid(const Rgb& colour) {
  return ShareFrame(MakeQuadrantPicture(AV_PIX_FMT_YUV420P, 64, 64, {colour, colour, colour, colour}).get());
}

}  // namespace

TEST(StreamWorker, ACappedKeyShowsTheLastPictureOfABurstAtItsNextTurn) {
  const Rgb red{230, 30, 30}, green{30, 200, 40}, blue{40, 50, 220}, white{250, 250, 250};
  RecordingReporter reporter(/*picturesPerSecond=*/2);
  auto inbox = std::make_shared<KeyInbox>();
  ASSERT_TRUE(inbox->Join(std::make_shared<Doorbell>()));
  CallBackTimer timer("key");
  timer.SetStopHook([inbox] { inbox->Close(); });
  timer.Start(StreamWorker(reporter, KeyAddress{"key", 1}, inbox, nullptr));

  inbox->PushPicture(Solid(red));
  ASSERT_EQ(reporter.WaitForPictures(1, 10s).size(), 1u);
  // A burst within the key's turn, then the camera is quiet (a motion camera).
  for (const Rgb& colour : {green, blue, white}) inbox->PushPicture(Solid(colour));

  const std::vector<Rgb> colours = reporter.WaitForPictures(2, 10s);
  ASSERT_EQ(colours.size(), 2u) << "the burst was never shown";
  EXPECT_TRUE(CloseColours(colours[0], red, 40)) << colours[0];
  EXPECT_TRUE(CloseColours(colours[1], white, 40)) << "shown: " << colours[1] << ", not the burst's last";
  timer.RequestStop();
  timer.Stop();
}

namespace {

// Fails at one point of a worker's life, as a full memory would; keeps the steps told.
class FailingReporter : public KeyReporter {
public:
  enum class FailAt { kStart, kPicture };
  explicit FailingReporter(FailAt at) : at(at) {}

  void ReportIdle(const KeyAddress&) override {
    if (at == FailAt::kStart) throw std::runtime_error("no memory at the start");
  }
  void ReportStep(const KeyAddress&, const StreamReport& report) override {
    std::lock_guard<std::mutex> lock(mutex);
    steps.push_back(report);
  }
  void ReportPacket(const KeyAddress&, int) override {}
  void ReportPreview(const KeyAddress&, std::string, int, int) override {}
  void ReportPicture(const KeyAddress&, std::string) override {}
  KeyView ViewFor(const KeyAddress&) override {
    if (at == FailAt::kPicture) throw std::bad_alloc();
    return KeyView();
  }
  std::vector<StreamReport> Steps() {
    std::lock_guard<std::mutex> lock(mutex);
    return steps;
  }

private:
  const FailAt at;
  std::mutex mutex;
  std::vector<StreamReport> steps;
};

}  // namespace

TEST(StreamWorker, AWorkerThatFailsLeavesItsCameraAndTellsItsKey) {
  struct Case {
    const char* what;
    FailingReporter::FailAt at;
  };
  const Case cases[] = {{"at its start", FailingReporter::FailAt::kStart},
                        {"at a picture", FailingReporter::FailAt::kPicture}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailingReporter reporter(c.at);
    auto bell = std::make_shared<Doorbell>();
    auto inbox = std::make_shared<KeyInbox>();
    ASSERT_TRUE(inbox->Join(bell));
    CallBackTimer timer("key");
    timer.Start(StreamWorker(reporter, KeyAddress{"key", 1}, inbox, nullptr));
    inbox->PushPicture(Solid(Rgb{230, 30, 30}));

    // Nobody asked it to stop, yet its camera no longer counts it among the keys it feeds.
    ASSERT_TRUE(timer.WaitUntilFinished(std::chrono::steady_clock::now() + 10s));
    EXPECT_TRUE(inbox->Closed());
    EXPECT_EQ(bell->openInboxes.load(), 0);
    const std::vector<StreamReport> steps = reporter.Steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().step, StreamStep::kKeyFailed);
    EXPECT_FALSE(steps.back().text.empty());
    timer.Stop();
  }
}

namespace {

// Hands out the key's view as it was, and changes the key's settings just
// after: the plugin's event thread takes a change between the two.
class ChangedMeanwhileReporter : public RecordingReporter {
public:
  explicit ChangedMeanwhileReporter(std::shared_ptr<KeyInbox> inbox) : RecordingReporter(0), inbox(std::move(inbox)) {}
  KeyView ViewFor(const KeyAddress& key) override {
    const KeyView before = RecordingReporter::ViewFor(key);
    inbox->WantSnapshotEvery(60s);
    inbox->WantPicturesPerSecond(3);
    inbox->WantPreview(true);
    return before;
  }

private:
  std::shared_ptr<KeyInbox> inbox;
};

}  // namespace

TEST(StreamWorker, AChangeOfSettingsThatCrossesAPictureStays) {
  auto inbox = std::make_shared<KeyInbox>();
  ASSERT_TRUE(inbox->Join(std::make_shared<Doorbell>()));
  ChangedMeanwhileReporter reporter(inbox);
  CallBackTimer timer("key");
  timer.SetStopHook([inbox] { inbox->Close(); });
  timer.Start(StreamWorker(reporter, KeyAddress{"key", 1}, inbox, nullptr));
  inbox->PushPicture(Solid(Rgb{230, 30, 30}));
  ASSERT_EQ(reporter.WaitForPictures(1, 10s).size(), 1u);

  EXPECT_EQ(inbox->SnapshotEvery(), 60s);
  const KeyInbox::Demand demand = inbox->PictureDemand();
  EXPECT_EQ(demand.picturesPerSecond, 3);
  EXPECT_TRUE(demand.everyPicture) << "the preview opened meanwhile was undone";
  timer.RequestStop();
  timer.Stop();
}
