#pragma once
// Reading one image or camera frame into a ScanResult.
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "pellaro/base/quad.h"
#include "pellaro/scan/result.h"

namespace pellaro::scanner {

// The image as it is (none) or one of OpenCV's rotation codes. ROTATE_90_CLOCKWISE is 0,
// so "no rotation" is an empty optional, never 0.
using Orientation = std::optional<cv::RotateFlags>;

// Every orientation a full scan tries, in the order it tries them.
inline constexpr std::array<Orientation, 4> ALL_ROTATIONS = {std::nullopt, cv::ROTATE_180, cv::ROTATE_90_CLOCKWISE,
                                                             cv::ROTATE_90_COUNTERCLOCKWISE};

// How scan_image reads an image.
struct ScanOptions {
  // Re-reads a failing MRZ strip by strip and from a zoomed crop.
  bool deep = true;
  // ALL_ROTATIONS instead of the image as it is, unless `rotations` is given.
  bool try_rotations = false;
  // Looks for the holder's portrait in the orientation kept.
  bool want_face = true;
  // The orientations tried, in this order; an empty list reads no text at all.
  std::optional<std::vector<Orientation>> rotations = std::nullopt;
};

// Reads `img` whole in one or more orientations and keeps the one that read best.
// Errors of the OCR engine or OpenCV are not caught.
std::shared_ptr<ScanResult> scan_image(const cv::Mat& img, const ScanOptions& options = {});

// Reads a camera frame or photo: the document inside `quad` (found in the frame when not
// given) straightened, in few orientations when `live`, all four otherwise; the whole frame
// when there is no document or it yields nothing. The result's `quad` is the one used.
std::shared_ptr<ScanResult> scan_frame(const cv::Mat& frame, const std::optional<Quad>& quad = std::nullopt,
                                       bool live = true, bool want_face = true);

// The holder's portrait: the largest frontal face in a BGR image, enlarged by margins and
// copied out. Null when there is none, when `img` is empty, or when the face cascade cannot
// be loaded.
std::shared_ptr<const cv::Mat> detect_face(const cv::Mat& img);

}  // namespace pellaro::scanner
