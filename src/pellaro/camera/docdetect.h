#pragma once
// Finding an identity document's outline in a frame and straightening it.
#include <array>
#include <optional>

#include <opencv2/core.hpp>

#include "pellaro/base/quad.h"

namespace pellaro::docdetect {

// Accepted ratio of the longer to the shorter mean side: ID-1 cards (~1.59) and
// ID-2 / passport pages (~1.42).
inline constexpr double ASPECT_MIN = 1.2;
inline constexpr double ASPECT_MAX = 1.85;
// Accepted contour area, as a fraction of the working image's pixel count.
inline constexpr double AREA_MIN = 0.04;
inline constexpr double AREA_MAX = 0.97;

// Puts four points into corner order: top-left has the smallest x + y, bottom-right the
// largest, top-right the smallest y - x, bottom-left the largest; ties go to the earlier
// point. Each corner is chosen on its own, so a point can fill two corners.
Quad order_points(const std::array<cv::Point2f, 4>& pts);
// The same from any array of exactly eight numbers (4x2, a 4-point contour or polygon, of
// integers or floats); any other count throws std::invalid_argument.
Quad order_points(cv::InputArray pts);
Quad order_points(const cv::Mat& pts);  // cv::Mat also converts to std::array: pick this one

// The document's corners in `frame` (8-bit BGR, BGRA or grey), searched at a copy at most
// `work_width` pixels wide; none when nothing of a document's size and proportions is
// there. An empty frame or another pixel type throws cv::Exception, a work_width below 1
// std::invalid_argument.
std::optional<Quad> find_document(const cv::Mat& frame, int work_width = 480);

// The quad's content mapped onto an upright rectangle (bicubic, replicated borders) in the
// quad's own orientation, its long side brought to between min_long and max_long (sizes are
// truncated, so one pixel short can occur). A quad whose sides come to zero pixels, or that
// holds a non-finite coordinate, throws std::invalid_argument.
cv::Mat warp_document(const cv::Mat& frame, const Quad& quad, int min_long = 1100, int max_long = 1700);

}  // namespace pellaro::docdetect
