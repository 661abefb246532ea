#pragma once
// Cameras: listing, measuring and ranking capture modes, and an open camera that keeps its
// newest frame on a capture thread of its own.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace pellaro::camera {

// Frame sizes tried when probing, best first; the first is also a camera's default size.
inline constexpr std::array<std::pair<int, int>, 3> CANDIDATE_SIZES{{{1920, 1080}, {1280, 720}, {640, 480}}};
// The rate asked for when no better figure is known.
inline constexpr double REQUEST_FPS = 240.0;

struct CameraMode {
  int width;  // granted by the device, read back after opening
  int height;
  double fps;         // measured
  double driver_fps;  // as the driver reports it; 0 when it reports none
  // "1280x720 · 28 fps": the measured rate to the nearest whole number, halves to even.
  std::string label() const;
  bool operator==(const CameraMode&) const = default;
};

// One capture device as the camera code sees it. The production source is a cv::VideoCapture;
// tests install their own through set_capture_factory. Property ids are OpenCV's CAP_PROP_*.
// get() of the frame size may run on another thread while read() is under way; nothing else
// is called concurrently. Destroying a source releases its device.
class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  virtual bool is_opened() const = 0;
  virtual bool set(int property, double value) = 0;
  virtual double get(int property) const = 0;
  // Reads the next frame into `out`; false when the device delivered none.
  virtual bool read(cv::Mat& out) = 0;
  // Gives the device back; harmless when already released.
  virtual void release() = 0;
};

// GStreamer, one of the back-ends OpenCV may choose, keeps a cache of its plugins on disk. This
// points the cache at a place that can never be made, so it stays in memory. Call it before any
// other thread runs (it writes the environment only when the value differs); the real capture
// calls it again before each device it makes, for users of the library that did not.
void keep_backends_off_disk();

// Creates a capture on (device index, OpenCV back-end id): null when none could be made,
// otherwise a source that may or may not be open.
using CaptureFactory = std::function<std::unique_ptr<CaptureSource>(int index, int backend)>;
// Installs a factory; an empty function restores cv::VideoCapture.
void set_capture_factory(CaptureFactory factory);

// An open, configured capture that has delivered one frame (Video4Linux2 first, then OpenCV's
// own choice of back-end), or null.
std::unique_ptr<CaptureSource> open_camera(int index, int width = 1920, int height = 1080, double fps = REQUEST_FPS);
// The modes the device grants for CANDIDATE_SIZES, each measured once, best first; empty when
// the device does not open. Takes about a second per distinct granted size.
std::vector<CameraMode> probe_modes(int index);
// Rate first; among the modes within 10 % of the best rate, more pixels first.
std::vector<CameraMode> sort_modes(const std::vector<CameraMode>& modes);
// The indices below max_index at which a camera opens, ascending.
std::vector<int> list_cameras(int max_index = 5);

// An open camera capturing on its own thread, keeping only the newest frame.
// Throws std::runtime_error("No se pudo abrir la cámara N") when the device does not open.
// Destroying it releases it.
class Camera {
 public:
  explicit Camera(int index = 0, std::optional<CameraMode> mode = std::nullopt);
  ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // The sequence number (1 for the first stored frame, one more for each later one) and a copy
  // of the newest frame that the caller owns; none before the first frame. Never waits for one.
  std::optional<std::pair<std::uint64_t, cv::Mat>> frame() const;
  // Frames per second measured by the capture thread; 0 until its first measurement.
  double fps() const;
  // Width and height as the device reports them now.
  std::pair<int, int> resolution() const;
  int index() const { return index_; }
  // Stops capturing and gives the device back; waits at most about a second for the capture
  // thread. A read still under way keeps the device until it returns. Harmless when repeated.
  void release();

 private:
  struct State;
  int index_;
  std::shared_ptr<State> state_;
  std::thread thread_;
  bool released_ = false;
};

}  // namespace pellaro::camera
