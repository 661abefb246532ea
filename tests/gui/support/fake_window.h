#pragma once
// A main window that only counts what the pages ask of it.
#include <vector>

#include "pellaro/gui/window_ops.h"

namespace pellaro::support {

struct FakeWindow final : gui::WindowOps {
  int open_image_calls = 0;
  int new_scan_calls = 0;
  int scan_now_calls = 0;
  int detect_cameras_calls = 0;
  std::vector<bool> start_camera_calls;  // the reprobe flag of each call

  void open_image() override { ++open_image_calls; }
  void new_scan() override { ++new_scan_calls; }
  void scan_now() override { ++scan_now_calls; }
  void detect_cameras() override { ++detect_cameras_calls; }
  void start_camera(bool reprobe) override { start_camera_calls.push_back(reprobe); }

  int calls() const {
    return open_image_calls + new_scan_calls + scan_now_calls + detect_cameras_calls +
           static_cast<int>(start_camera_calls.size());
  }
};

}  // namespace pellaro::support
