// Keys capped at a few pictures a second: the camera decodes only what they
// will show, and they still show their rate, their crop, every picture again
// once a key without a cap joins, and their camera's recovery.

#include "camera_key.h"
#include "key_pictures.h"
#include "camera/mjpeg_camera_server.h"
#include "camera/test_pictures.h"
#include "fixtures/camera/rtsp_camera.h"

#include <algorithm>
#include <memory>

using camera::MjpegCameraServer;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCameraRate = 25;

// A quadrant camera of each kind, at 25 pictures/s; H.264 with a key frame a second.
struct Camera {
  const char* what;
  std::unique_ptr<MjpegCameraServer> mjpeg;
  std::unique_ptr<camera::RtspCamera> rtsp;
  std::string Url() const { return mjpeg ? mjpeg->Url() : rtsp->Url(); }
};

Camera MakeCamera(bool h264) {
  Camera camera;
  if (h264) {
    camera.what = "H.264 over RTSP";
    camera::RtspCamera::Options options;
    options.rate = kCameraRate;
    options.keyInterval = kCameraRate;
    options.sharedMedia = true;
    camera.rtsp = std::make_unique<camera::RtspCamera>(options);
  } else {
    camera.what = "MJPEG over HTTP";
    camera.mjpeg = std::make_unique<MjpegCameraServer>(camera::MakeQuadrantJpeg(320, 240),
                                                       MjpegCameraServer::Options::Rate(kCameraRate));
  }
  return camera;
}

}  // namespace

class CappedCamera : public CameraKey {
protected:
  // The key's camera pictures a second over window, from now on.
  double PicturesPerSecond(const std::string& context, std::chrono::seconds window) {
    const std::size_t before = keys::Images(Sent(context)).size();
    std::this_thread::sleep_for(window);
    return static_cast<double>(keys::Images(Sent(context)).size() - before) / static_cast<double>(window.count());
  }
};

TEST_F(CappedCamera, ACappedKeyShowsItsRateAndItsCrop) {
  struct Case {
    bool h264;
    int cap;
  };
  // MJPEG decodes only the pictures a key is due for; H.264 at 1 a second is
  // decoded from its key frames alone, at 5 without the pictures nothing refers to.
  const Case cases[] = {{false, 2}, {true, 1}, {true, 5}};
  for (const Case& c : cases) {
    const Camera camera = MakeCamera(c.h264);
    SCOPED_TRACE(std::string(camera.what) + ", capped at " + std::to_string(c.cap));
    const std::string key = std::string("key ") + camera.what + " " + std::to_string(c.cap);
    // The top-right quadrant.
    Appear(key, camera.Url(), json{{"pictures_per_second", std::to_string(c.cap)}, {"zoom", "2"}, {"x", "100"},
                                  {"y", "-100"}});
    ASSERT_TRUE(WaitForCameraImages(key, 2));
    const double rate = PicturesPerSecond(key, 5s);
    EXPECT_GE(rate, 0.8 * c.cap);
    EXPECT_LE(rate, 1.2 * c.cap);
    EXPECT_TRUE(keys::ShowsOnly(keys::LastPicture(Sent(key)), keys::kGreen));
    host.WillDisappear(key);
  }
}

TEST_F(CappedCamera, AKeyWithoutACapThatJoinsGetsEveryPictureAgain) {
  for (const bool h264 : {false, true}) {
    const Camera camera = MakeCamera(h264);
    SCOPED_TRACE(camera.what);
    const std::string capped = std::string("capped ") + camera.what;
    const std::string every = std::string("every picture ") + camera.what;
    Appear(capped, camera.Url(), json{{"pictures_per_second", "1"}});
    ASSERT_TRUE(WaitForCameraImages(capped, 2));

    Appear(every, camera.Url());
    ASSERT_TRUE(WaitForCameraImages(every, 1));
    // Within a second (a key frame, for H.264), every picture is decoded again.
    std::this_thread::sleep_for(1s);
    EXPECT_GE(PicturesPerSecond(every, 3s), 0.8 * kCameraRate);
    // The capped key keeps its own rate meanwhile.
    EXPECT_LE(PicturesPerSecond(capped, 3s), 1.5);
    host.WillDisappear(capped);
    host.WillDisappear(every);
  }
}
