#pragma once
// Pieces of the document finder, exposed for the tests.
#include <optional>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "pellaro/camera/docdetect.h"

namespace pellaro::docdetect::detail {

// Mean width (top and bottom edges) and mean height (left and right edges) of an ordered
// quad, computed in 32-bit floats.
std::pair<double, double> side_lengths(const Quad& q);

// Scale factor and size of the working copy of a frame.
struct WorkScale {
  double s = 1.0;
  cv::Size size;
};
WorkScale working_scale(cv::Size frame, int work_width);

// Canny's low and high thresholds from the blurred image's median.
std::pair<int, int> canny_thresholds(const cv::Mat& blurred);

// The three binary maps searched for candidates (closed edges, bright regions, dark regions),
// each built only when asked for.
class EdgeMaps {
 public:
  explicit EdgeMaps(const cv::Mat& gray);
  // The next map, or none after the third.
  std::optional<cv::Mat> next();

 private:
  cv::Mat blur_;
  cv::Mat kernel_;
  cv::Mat otsu_;
  int produced_ = 0;
};
EdgeMaps edge_maps(const cv::Mat& gray);

struct Candidate {
  Quad quad;
  double score = 0.0;
};
// A contour's quad and score when it passes as a document in a working image of the given
// size, else none.
std::optional<Candidate> judge_candidate(const std::vector<cv::Point>& contour, cv::Size work);

}  // namespace pellaro::docdetect::detail
