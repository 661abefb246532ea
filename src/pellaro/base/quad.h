#pragma once
#include <array>

#include <opencv2/core/types.hpp>

namespace pellaro {

// A document's four corners in the frame they were found in (32-bit floats), ordered
// top-left, top-right, bottom-right, bottom-left.
using Quad = std::array<cv::Point2f, 4>;

}  // namespace pellaro
