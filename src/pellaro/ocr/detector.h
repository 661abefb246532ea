#pragma once
// Text detection steps of the OCR engine: image size bounds, letterbox, detector input, box
// extraction from the probability map, box order and crops. Free functions on values, so each
// step can be checked on its own; every call keeps its state on its own stack.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "pellaro/ocr/engine.h"

namespace pellaro::ocr {

// Four corners: top-left, top-right, bottom-right, bottom-left.
using Box = std::array<cv::Point2f, 4>;

// Long side at most 2000, short side at least 30. None when the size is already within the
// bounds; otherwise the new size, each side rounded to a multiple of 32. Throws
// std::invalid_argument when a side would become 0.
std::optional<cv::Size> bounded_size(cv::Size size);

struct Bounded {
  cv::Mat image;
  double ratio_h = 1.0;  // original height / new height
  double ratio_w = 1.0;
};
Bounded apply_size_bounds(const cv::Mat& image);

// Rows of black added above and below a flat or very wide image before detection.
int letterbox_pad(cv::Size size);

// Size of the detector's input for an image of `size` (a side may be 0: nothing to detect).
cv::Size det_input_size(cv::Size size);

// One BGR 8-bit image as the detector's NCHW float input.
std::vector<float> det_input(const cv::Mat& bgr_resized);

// Boxes of text in an image of `image_size` from the detector's probability map (CV_32F,
// the detector input's size), in the map's contour order and in the image's pixels.
std::vector<Box> boxes_from_map(const cv::Mat& prob, cv::Size image_size);

// A map coordinate scaled to the image, as the detector rounds it.
int rescale_coord(float v, int map_side, int image_side);

// Reading order: top to bottom, and left to right among boxes whose tops lie within 10 px.
void sort_boxes(std::vector<Box>& boxes);

// The box's text straightened out of `image`; a tall crop is turned to read horizontally.
cv::Mat crop_box(const cv::Mat& image, const Box& box);

// The engine's result from the boxes of the padded image and their readings (text, score):
// corners moved back into the image given (of `input_size`, clamped to its bounds), then blank
// texts and scores below 0.5 dropped, each score staying with its own box.
std::vector<OcrItem> make_items(const std::vector<Box>& boxes,
                                const std::vector<std::pair<std::string, double>>& readings, int pad,
                                const Bounded& bounded, cv::Size input_size);

}  // namespace pellaro::ocr
