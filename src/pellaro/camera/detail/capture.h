#pragma once
// The camera module's own helpers and its test seams for time.
#include <functional>
#include <vector>

#include <opencv2/videoio.hpp>

#include "pellaro/camera/capture.h"

namespace pellaro::camera::detail {

// Back-ends in the order tried: Video4Linux2, then OpenCV's own choice.
std::vector<int> backends();
// Asks for MJPG, the size, the rate, a one-frame buffer and autofocus, in this order; what the
// device grants is not checked.
void configure(CaptureSource& cap, int width, int height, double fps);
// Frames per second delivered: reads dropped for `warmup` seconds, then the successful reads of
// `window` seconds divided by `window`.
double measure(CaptureSource& cap, double warmup = 0.3, double window = 0.6);

// The production source around an OpenCV capture.
std::unique_ptr<CaptureSource> wrap_video_capture(cv::VideoCapture cap);

// Monotonic clock in seconds and sleeping; empty functions restore the real ones.
// A Camera takes both when it is made, so changing them later does not reach its thread.
void set_clock(std::function<double()> now);
void set_sleep(std::function<void(double seconds)> sleep);

}  // namespace pellaro::camera::detail
