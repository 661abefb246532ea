#include "pellaro/camera/capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include <opencv2/videoio.hpp>

#include "pellaro/base/text.h"
#include "pellaro/camera/detail/capture.h"

namespace pellaro::camera {

namespace {

class VideoCaptureSource final : public CaptureSource {
 public:
  explicit VideoCaptureSource(cv::VideoCapture cap) : cap_(std::move(cap)) {}
  bool is_opened() const override { return cap_.isOpened(); }
  bool set(int property, double value) override { return cap_.set(property, value); }
  double get(int property) const override { return cap_.get(property); }
  bool read(cv::Mat& out) override { return cap_.read(out); }
  void release() override { cap_.release(); }

 private:
  cv::VideoCapture cap_;
};

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleep_seconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Test seams, read under their lock so a test may swap them while another thread reads them.
std::mutex seam_mutex;
CaptureFactory factory_seam;
std::function<double()> clock_seam;
std::function<void(double)> sleep_seam;

CaptureFactory current_factory() {
  const std::lock_guard lock(seam_mutex);
  if (factory_seam) return factory_seam;
  return [](int index, int backend) {
    keep_backends_off_disk();
    return detail::wrap_video_capture(cv::VideoCapture(index, backend));
  };
}

std::function<double()> current_clock() {
  const std::lock_guard lock(seam_mutex);
  return clock_seam ? clock_seam : steady_seconds;
}

std::function<void(double)> current_sleep() {
  const std::lock_guard lock(seam_mutex);
  return sleep_seam ? sleep_seam : sleep_seconds;
}

// A property value truncated toward zero; a value no int can hold (NaN, huge) reads as 0.
int truncate(double value) {
  if (!std::isfinite(value) || std::fabs(value) >= 2147483648.0) return 0;
  return static_cast<int>(value);
}

long long area(const CameraMode& m) { return static_cast<long long>(m.width) * m.height; }

}  // namespace

std::string CameraMode::label() const {
  return std::to_string(width) + "x" + std::to_string(height) + " · " + text::format_fixed(fps, 0) + " fps";
}

void keep_backends_off_disk() {
  // GStreamer reads this before GST_REGISTRY. Below /dev/null no folder can ever be made
  // (ENOTDIR), so each write of the cache fails and nothing is created. The cache's folder must be
  // below /dev/null, never /dev/null or /dev itself: GStreamer makes an existing folder owner-only
  // (chmod) and creates its temporary file in it.
  constexpr const char* variable = "GST_REGISTRY_1_0";
  constexpr const char* nowhere = "/dev/null/pellaro/gstreamer-registry.bin";
  if (const char* value = std::getenv(variable); value == nullptr || std::string_view(value) != nowhere)
    ::setenv(variable, nowhere, 1);
}

void set_capture_factory(CaptureFactory factory) {
  const std::lock_guard lock(seam_mutex);
  factory_seam = std::move(factory);
}

void detail::set_clock(std::function<double()> now) {
  const std::lock_guard lock(seam_mutex);
  clock_seam = std::move(now);
}

void detail::set_sleep(std::function<void(double)> sleep) {
  const std::lock_guard lock(seam_mutex);
  sleep_seam = std::move(sleep);
}

std::unique_ptr<CaptureSource> detail::wrap_video_capture(cv::VideoCapture cap) {
  return std::make_unique<VideoCaptureSource>(std::move(cap));
}

std::vector<int> detail::backends() { return {cv::CAP_V4L2, cv::CAP_ANY}; }

void detail::configure(CaptureSource& cap, int width, int height, double fps) {
  cap.set(cv::CAP_PROP_FOURCC, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
  cap.set(cv::CAP_PROP_FRAME_WIDTH, width);
  cap.set(cv::CAP_PROP_FRAME_HEIGHT, height);
  cap.set(cv::CAP_PROP_FPS, fps);
  cap.set(cv::CAP_PROP_BUFFERSIZE, 1);
  cap.set(cv::CAP_PROP_AUTOFOCUS, 1);
}

std::unique_ptr<CaptureSource> open_camera(int index, int width, int height, double fps) {
  const CaptureFactory make = current_factory();
  for (const int backend : detail::backends()) {
    std::unique_ptr<CaptureSource> cap = make(index, backend);
    if (!cap) continue;
    if (cap->is_opened()) {
      detail::configure(*cap, width, height, fps);
      cv::Mat first;
      if (cap->read(first)) return cap;
    }
    cap->release();
  }
  return nullptr;
}

double detail::measure(CaptureSource& cap, double warmup, double window) {
  const auto now = current_clock();
  cv::Mat frame;
  double t = now();
  while (now() - t < warmup) cap.read(frame);
  t = now();
  int n = 0;
  while (now() - t < window) {
    if (cap.read(frame)) ++n;
  }
  return n / window;
}

std::vector<CameraMode> probe_modes(int index) {
  std::vector<CameraMode> modes;  // in the order their sizes were first granted
  for (const auto& [w, h] : CANDIDATE_SIZES) {
    const std::unique_ptr<CaptureSource> cap = open_camera(index, w, h);
    if (!cap) break;
    const int aw = truncate(cap->get(cv::CAP_PROP_FRAME_WIDTH));
    const int ah = truncate(cap->get(cv::CAP_PROP_FRAME_HEIGHT));
    const bool seen =
        std::any_of(modes.begin(), modes.end(), [&](const CameraMode& m) { return m.width == aw && m.height == ah; });
    if (!seen) {
      const double measured = detail::measure(*cap);
      modes.push_back(CameraMode{aw, ah, measured, cap->get(cv::CAP_PROP_FPS)});
    }
    cap->release();
  }
  return sort_modes(modes);
}

std::vector<CameraMode> sort_modes(const std::vector<CameraMode>& modes) {
  if (modes.empty()) return {};
  const double best =
      std::max_element(modes.begin(), modes.end(), [](const auto& a, const auto& b) { return a.fps < b.fps; })->fps;
  const double floor = best * 0.9;
  std::vector<CameraMode> top;
  std::vector<CameraMode> rest;
  for (const CameraMode& m : modes) (m.fps >= floor ? top : rest).push_back(m);
  std::stable_sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return area(a) > area(b); });
  std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) {
    if (a.fps != b.fps) return a.fps > b.fps;
    return area(a) > area(b);
  });
  top.insert(top.end(), rest.begin(), rest.end());
  return top;
}

std::vector<int> list_cameras(int max_index) {
  std::vector<int> found;
  for (int i = 0; i < max_index; ++i) {
    if (const auto cap = open_camera(i, 640, 480, 30)) {
      found.push_back(i);
      cap->release();
    }
  }
  return found;
}

// Shared by the camera and its capture thread, so that a thread still inside a read when the
// camera stops waiting for it can finish and give the device back itself.
struct Camera::State {
  State(int camera_index, std::unique_ptr<CaptureSource> source)
      : index(camera_index), cap(std::move(source)), now(current_clock()), sleep(current_sleep()) {}

  const int index;
  const std::unique_ptr<CaptureSource> cap;
  const std::function<double()> now;
  const std::function<void(double)> sleep;

  mutable std::mutex lock;  // guards frame and seq; never held across a read
  cv::Mat frame;
  std::uint64_t seq = 0;

  std::atomic<double> fps{0.0};
  std::atomic<bool> running{true};

  // Keeps size queries off a device that is being given back; never held across a read.
  mutable std::mutex device_mutex;
  bool device_released = false;

  // Who gives the device back: release() once the thread has ended, or the thread itself when
  // release() stopped waiting for it.
  std::mutex end_mutex;
  std::condition_variable ended_cv;
  bool ended = false;
  bool abandoned = false;

  void give_back_device() {
    const std::lock_guard guard(device_mutex);
    if (device_released) return;
    device_released = true;
    cap->release();
  }

  void capture() {
    double t0 = now();
    int n = 0;
    while (running.load()) {
      cv::Mat image;  // fresh each time: a stored frame's pixels are never written again
      if (!cap->read(image)) {
        sleep(0.005);
        continue;
      }
      {
        const std::lock_guard guard(lock);
        frame = std::move(image);
        ++seq;
      }
      ++n;
      const double dt = now() - t0;
      if (dt >= 1.0) {
        fps.store(n / dt);
        t0 = now();
        n = 0;
      }
    }
  }

  void run() noexcept {
    try {
      capture();
    } catch (const std::exception& e) {
      std::cerr << "pellaro: error al leer la cámara " << index << ": " << e.what() << std::endl;
    } catch (...) {
      std::cerr << "pellaro: error al leer la cámara " << index << std::endl;
    }
    bool release_here = false;
    {
      const std::lock_guard guard(end_mutex);
      ended = true;
      release_here = abandoned;
    }
    ended_cv.notify_all();
    if (release_here) {
      try {
        give_back_device();
      } catch (...) {
        // Nobody is left to tell.
      }
    }
  }
};

Camera::Camera(int index, std::optional<CameraMode> mode) : index_(index) {
  const auto [width, height] = mode ? std::pair{mode->width, mode->height} : CANDIDATE_SIZES[0];
  const double rate = mode && mode->driver_fps > 0 ? mode->driver_fps : REQUEST_FPS;
  std::unique_ptr<CaptureSource> cap = open_camera(index, width, height, rate);
  if (!cap) throw std::runtime_error("No se pudo abrir la cámara " + std::to_string(index));
  state_ = std::make_shared<State>(index, std::move(cap));
  thread_ = std::thread([state = state_] { state->run(); });
}

Camera::~Camera() { release(); }

std::optional<std::pair<std::uint64_t, cv::Mat>> Camera::frame() const {
  const std::lock_guard guard(state_->lock);
  if (state_->seq == 0) return std::nullopt;
  return std::pair{state_->seq, state_->frame.clone()};
}

double Camera::fps() const { return state_->fps.load(); }

std::pair<int, int> Camera::resolution() const {
  const std::lock_guard guard(state_->device_mutex);
  const int width = truncate(state_->cap->get(cv::CAP_PROP_FRAME_WIDTH));
  const int height = truncate(state_->cap->get(cv::CAP_PROP_FRAME_HEIGHT));
  return {width, height};
}

void Camera::release() {
  if (released_) return;
  released_ = true;
  State& s = *state_;
  s.running.store(false);
  bool ended = false;
  {
    std::unique_lock guard(s.end_mutex);
    ended = s.ended_cv.wait_for(guard, std::chrono::seconds(1), [&] { return s.ended; });
    if (!ended) s.abandoned = true;
  }
  if (ended) {
    thread_.join();
    s.give_back_device();
  } else {
    thread_.detach();  // its read still holds the device; the thread gives it back afterwards
  }
}

}  // namespace pellaro::camera
