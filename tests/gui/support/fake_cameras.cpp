/*
 * Plays cameras in memory: a factory handed to the camera module makes capture sources that look
 * up their device in a state block shared with the FakeCameras object. Test calls change that
 * block, and each source works on it under one mutex. Setting width and then height settles the
 * frame size and logs the opening, reads advance a fake clock, and release logs the end. Sources
 * and callbacks hold the block by shared_ptr, so it outlives the FakeCameras object while a
 * capture is still in use.
 */
#include "support/fake_cameras.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "pellaro/camera/capture.h"
#include "pellaro/camera/detail/capture.h"

// The camera module's clock seam, found in the module's namespace or in its detail namespace.
namespace pellaro::camera::detail {}
namespace camera_seams {
using namespace pellaro::camera;          // NOLINT(google-build-using-namespace)
using namespace pellaro::camera::detail;  // NOLINT(google-build-using-namespace)
}  // namespace camera_seams

namespace pellaro::support {

struct FakeCameras::Device {
  std::vector<cv::Size> sizes;
  cv::Mat picture;
  bool push = false;
  int delay_ms = 2;           // keeps a free-running capture thread from spinning
  std::uint64_t version = 0;  // bumped by every push
};

// The mutex guards everything here except clock_micros, which is atomic so that the camera clock
// can be read without taking the lock.
struct FakeCameras::Shared {
  mutable std::mutex mutex;
  std::map<int, Device> devices;
  std::vector<std::string> calls;
  int double_releases = 0;
  std::atomic<long long> clock_micros{1'000'000};
  std::condition_variable hold_changed;
  bool hold = false;
  int waiting = 0;
  std::map<int, std::string> failures;

  void log(std::string line) {
    const std::lock_guard lock(mutex);
    calls.push_back(std::move(line));
  }
};

namespace {

class FakeSource final : public camera::CaptureSource {
 public:
  FakeSource(int index, std::shared_ptr<FakeCameras::Shared> shared) : index_(index), shared_(std::move(shared)) {}

  bool is_opened() const override {
    const std::lock_guard lock(shared_->mutex);
    return shared_->devices.count(index_) > 0;
  }

  // Width must be set before height, because the height call fixes the grant and writes the log
  // line. With sizes 1920x1080 and 1280x720, asking device 0 for 640x480 grants the first size and
  // logs "open 0 1920x1080".
  bool set(int property, double value) override {
    const std::lock_guard lock(shared_->mutex);
    if (property == cv::CAP_PROP_FRAME_WIDTH) asked_.width = static_cast<int>(value);
    if (property == cv::CAP_PROP_FRAME_HEIGHT) {
      asked_.height = static_cast<int>(value);
      granted_ = grant_locked();
      shared_->calls.push_back("open " + std::to_string(index_) + " " + std::to_string(granted_.width) + "x" +
                               std::to_string(granted_.height));
    }
    return true;
  }

  double get(int property) const override {
    const std::lock_guard lock(shared_->mutex);
    if (property == cv::CAP_PROP_FRAME_WIDTH) return granted_.width;
    if (property == cv::CAP_PROP_FRAME_HEIGHT) return granted_.height;
    if (property == cv::CAP_PROP_FPS) return 30.0;
    return 0.0;
  }

  bool read(cv::Mat& out) override {
    // Moves before any check, so a read that returns false also advances time; 30 reads add
    // 999,990 microseconds, just under one second.
    shared_->clock_micros += 33'333;
    int delay = 0;
    {
      const std::lock_guard lock(shared_->mutex);
      const auto it = shared_->devices.find(index_);
      if (it == shared_->devices.end() || released_) return false;
      const FakeCameras::Device& d = it->second;
      // The first read gets past this check even at version 0, because delivered_ is still false.
      // After that a frame needs a version not yet seen, so two pushes between reads (1 to 3)
      // yield one frame, with the later picture.
      if (d.push && delivered_ && d.version == seen_) return false;
      seen_ = d.version;
      delivered_ = true;
      delay = d.push ? 0 : d.delay_ms;
      out = picture_locked(d);
    }
    // Sleeps after the lock is gone, so a slow device doesn't block test calls or other captures.
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return true;
  }

  void release() override {
    const std::lock_guard lock(shared_->mutex);
    if (released_) {
      ++shared_->double_releases;
      return;
    }
    released_ = true;
    // A capture that was granted no size, as when the device is absent, leaves no release line.
    if (granted_.width > 0) shared_->calls.push_back("release " + std::to_string(index_));
  }

 private:
  // Call with the mutex held, as for picture_locked; it isn't recursive, so neither may lock it
  // again.
  cv::Size grant_locked() const {
    const auto it = shared_->devices.find(index_);
    if (it == shared_->devices.end() || it->second.sizes.empty()) return {};
    for (const cv::Size& s : it->second.sizes) {
      if (s == asked_) return s;
    }
    return it->second.sizes.front();
  }

  // Returns pixels of its own in every branch, so the reader may alter a frame without changing
  // the device's picture.
  cv::Mat picture_locked(const FakeCameras::Device& d) const {
    const cv::Size size = granted_.width > 0 ? granted_ : cv::Size(640, 480);
    if (d.picture.empty()) return cv::Mat(size, CV_8UC3, cv::Scalar(90, 90, 90));
    if (d.picture.size() == size) return d.picture.clone();
    cv::Mat scaled;
    cv::resize(d.picture, scaled, size, 0, 0, cv::INTER_AREA);
    return scaled;
  }

  const int index_;
  const std::shared_ptr<FakeCameras::Shared> shared_;
  cv::Size asked_;
  cv::Size granted_;
  bool released_ = false;
  bool delivered_ = false;
  std::uint64_t seen_ = 0;
};

}  // namespace

FakeCameras::FakeCameras() : shared_(std::make_shared<Shared>()) {
  const std::shared_ptr<Shared> shared = shared_;
  camera::set_capture_factory([shared](int index, int backend) -> std::unique_ptr<camera::CaptureSource> {
    // One back-end is enough for a synthetic device.
    if (backend != cv::CAP_V4L2) return nullptr;
    std::unique_lock lock(shared->mutex);
    ++shared->waiting;
    // The wait gives up the mutex, so hold_opens can lift the hold and held_open_waiting can see
    // the count. A failure set during the hold still applies, since it is looked up afterwards.
    shared->hold_changed.wait(lock, [&] { return !shared->hold; });
    --shared->waiting;
    if (const auto it = shared->failures.find(index); it != shared->failures.end()) {
      throw std::runtime_error(it->second);
    }
    lock.unlock();
    return std::make_unique<FakeSource>(index, shared);
  });
  camera_seams::set_clock([shared] { return static_cast<double>(shared->clock_micros.load()) / 1e6; });
}

FakeCameras::~FakeCameras() {
  // Wakes held openings first; their threads would otherwise go on waiting with no object left to
  // lift the hold.
  hold_opens(false);
  camera::set_capture_factory({});
  camera_seams::set_clock({});
}

void FakeCameras::add(int index, std::vector<cv::Size> sizes, cv::Mat picture) {
  const std::lock_guard lock(shared_->mutex);
  // Adding an index again replaces its sizes and picture but keeps its push mode, delay and
  // version.
  Device& d = shared_->devices[index];
  d.sizes = std::move(sizes);
  d.picture = std::move(picture);
}

void FakeCameras::remove(int index) {
  const std::lock_guard lock(shared_->mutex);
  shared_->devices.erase(index);
}

void FakeCameras::set_push_mode(int index, bool on) {
  const std::lock_guard lock(shared_->mutex);
  shared_->devices[index].push = on;
}

void FakeCameras::push(int index, const cv::Mat& picture) {
  const std::lock_guard lock(shared_->mutex);
  Device& d = shared_->devices[index];
  d.picture = picture.clone();
  ++d.version;
}

void FakeCameras::hold_opens(bool on) {
  const std::lock_guard lock(shared_->mutex);
  shared_->hold = on;
  shared_->hold_changed.notify_all();
}

bool FakeCameras::held_open_waiting() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->waiting > 0;
}

void FakeCameras::fail_opens(int index, std::string message) {
  const std::lock_guard lock(shared_->mutex);
  shared_->failures[index] = std::move(message);
}

void FakeCameras::set_frame_delay_ms(int index, int ms) {
  const std::lock_guard lock(shared_->mutex);
  shared_->devices[index].delay_ms = ms;
}

std::vector<std::string> FakeCameras::calls() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->calls;
}

int FakeCameras::opens(int index) const {
  // The trailing space keeps index 1 from counting "open 10 1280x720". calls() takes the mutex
  // itself, so it must not be held here.
  const std::string prefix = "open " + std::to_string(index) + " ";
  int n = 0;
  for (const std::string& c : calls()) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

int FakeCameras::releases(int index) const {
  const std::string line = "release " + std::to_string(index);
  int n = 0;
  for (const std::string& c : calls()) n += c == line ? 1 : 0;
  return n;
}

int FakeCameras::double_releases() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->double_releases;
}

void FakeCameras::clear_calls() {
  const std::lock_guard lock(shared_->mutex);
  shared_->calls.clear();
}

}  // namespace pellaro::support
