#pragma once
// Synthetic capture devices behind the camera module's capture factory, so that the window opens,
// measures and reads cameras without any webcam. Each device grants a fixed set of frame sizes
// and shows one picture; in push mode its capture delivers only the frames a test pushes.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace pellaro::support {

class FakeCameras {
 public:
  // Installs the factory and a camera clock that moves 1/30 s on every read, so measuring a
  // mode takes no real time. The destructor puts the real ones back.
  FakeCameras();
  ~FakeCameras();
  FakeCameras(const FakeCameras&) = delete;
  FakeCameras& operator=(const FakeCameras&) = delete;

  // A device at `index` granting `sizes` (the size asked for when it is among them, else the
  // first) and showing `picture`, resized to the granted size (a grey picture when empty).
  void add(int index, std::vector<cv::Size> sizes = {{1280, 720}}, cv::Mat picture = {});
  void remove(int index);
  // Push mode: a capture delivers its opening frame, then only pushed frames, each once.
  void set_push_mode(int index, bool on);
  // A new picture for the device; in push mode also one new frame.
  void push(int index, const cv::Mat& picture);
  // While held, every capture being made waits (on its worker) until the hold is lifted.
  void hold_opens(bool on);
  // A capture is waiting for the hold to be lifted.
  bool held_open_waiting() const;
  // Making a capture of device `index` throws std::runtime_error(message).
  void fail_opens(int index, std::string message);
  // Free-running captures wait this long per frame (real time); 2 ms by default.
  void set_frame_delay_ms(int index, int ms);

  // "open I WxH" when a capture of device I is configured, "release I" when one is given back,
  // in order, for every capture made (measuring ones included).
  std::vector<std::string> calls() const;
  int opens(int index) const;
  int releases(int index) const;
  // Captures given back more than once (never expected).
  int double_releases() const;
  void clear_calls();

  struct Device;
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace pellaro::support
