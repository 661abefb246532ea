/*
 * Searches a frame for a four-cornered outline with a document's size and proportions, and maps
 * such an outline onto an upright rectangle. The search shrinks the frame, turns it grey and pulls
 * binary maps one by one from an EdgeMaps object; the largest outer contours of each map are
 * judged, and the best score over all maps wins. Its corners are then divided by the working scale
 * to return to frame coordinates. Warping does not depend on the search and takes a quad from
 * elsewhere just as well. Both rely on the corner order top-left, top-right, bottom-right,
 * bottom-left, because edge lengths and the warp's target points are paired by index.
 */
#include "pellaro/camera/docdetect.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "pellaro/camera/detail/docdetect.h"

namespace pellaro::docdetect {

namespace {

// First index whose value beats all earlier ones; a NaN wins at once, so that a corner with a
// NaN coordinate is always picked.
template <class Better>
std::size_t pick(const std::array<float, 4>& v, Better better) {
  std::size_t best = 0;
  // The loop ends once best holds a NaN, since comparisons with it would be false from then on.
  // Callers pass strict comparisons, which leave ties with the earlier index.
  for (std::size_t i = 1; i < v.size() && !std::isnan(v[best]); ++i)
    if (std::isnan(v[i]) || better(v[i], v[best])) best = i;
  return best;
}

float distance(cv::Point2f a, cv::Point2f b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Both bounds inclusive; 0.97 * 129600 is exactly 125712.0 in double precision.
bool area_in_range(double area, long long total) {
  const auto pixels = static_cast<double>(total);
  // A 480x270 working copy has 129600 pixels, so areas from about 5184 to 125712 pass.
  return AREA_MIN * pixels <= area && area <= AREA_MAX * pixels;
}

// Caps the costlier hull and polygon work at 18 contours per frame over the three maps.
constexpr std::size_t CONTOURS_PER_MAP = 6;

}  // namespace

// For (10,10), (100,12), (98,70), (8,68) the sums are 20, 112, 168, 76 and the differences 0, -88,
// -28, 60, so the points come back in that same order.
Quad order_points(const std::array<cv::Point2f, 4>& pts) {
  std::array<float, 4> sum{};
  std::array<float, 4> diff{};
  for (std::size_t i = 0; i < pts.size(); ++i) {
    sum[i] = pts[i].x + pts[i].y;
    diff[i] = pts[i].y - pts[i].x;
  }
  const auto less = [](float a, float b) { return a < b; };
  const auto greater = [](float a, float b) { return a > b; };
  return {pts[pick(sum, less)], pts[pick(diff, less)], pts[pick(sum, greater)], pts[pick(diff, greater)]};
}

Quad order_points(cv::InputArray pts) {
  const cv::Mat m = pts.getMat();
  // total() counts elements and not channels; multiplying the two lets a 4x2 matrix and a list of
  // four two-channel points both come to eight.
  if (m.total() * static_cast<std::size_t>(m.channels()) != 8)
    throw std::invalid_argument("order_points needs exactly four points");
  cv::Mat f;
  m.convertTo(f, CV_32F);  // a fresh, continuous copy
  const float* v = f.ptr<float>();
  std::array<cv::Point2f, 4> p;
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = {v[2 * i], v[2 * i + 1]};
  return order_points(p);
}

Quad order_points(const cv::Mat& pts) { return order_points(cv::InputArray(pts)); }

std::pair<double, double> detail::side_lengths(const Quad& q) {
  const float w = (distance(q[1], q[0]) + distance(q[2], q[3])) / 2.0f;
  const float h = (distance(q[3], q[0]) + distance(q[2], q[1])) / 2.0f;
  return {w, h};
}

detail::WorkScale detail::working_scale(cv::Size frame, int work_width) {
  if (frame.width <= work_width) return {1.0, frame};
  const double s = static_cast<double>(work_width) / frame.width;
  // Truncation can bring the height to zero: a 4000x5 frame at width 480 has s = 0.12 and 5 * 0.12
  // = 0.6 becomes 0, which find_document turns into "none" before resizing.
  return {s, cv::Size(static_cast<int>(frame.width * s), static_cast<int>(frame.height * s))};
}

std::pair<int, int> detail::canny_thresholds(const cv::Mat& blurred) {
  CV_Assert(!blurred.empty() && blurred.type() == CV_8UC1);
  std::array<long long, 256> hist{};
  for (int r = 0; r < blurred.rows; ++r) {
    const uchar* p = blurred.ptr<uchar>(r);
    for (int c = 0; c < blurred.cols; ++c) ++hist[p[c]];
  }
  // k-th smallest pixel value, k from 0.
  const auto value_at = [&hist](long long k) {
    long long seen = 0;
    for (int v = 0; v < 256; ++v) {
      seen += hist[static_cast<std::size_t>(v)];
      // The running count first exceeds k at the value that holds the k-th pixel in sorted order,
      // so the median needs no sort.
      if (seen > k) return v;
    }
    return 255;
  };
  const long long n = static_cast<long long>(blurred.total());
  const double med = n % 2 == 1 ? value_at(n / 2) : (value_at(n / 2 - 1) + value_at(n / 2)) / 2.0;
  // A median of 120 gives 79 and 159. A median of 20 gives 13 and 26, and the upper one is then
  // raised to 43.
  const int lo = static_cast<int>(std::max(0.0, 0.66 * med));
  const int hi = static_cast<int>(std::min(255.0, 1.33 * med));
  // Dark images have little gradient; keep the hysteresis band at least 30 wide.
  return {lo, std::max(hi, lo + 30)};
}

detail::EdgeMaps::EdgeMaps(const cv::Mat& gray) {
  CV_Assert(!gray.empty() && gray.type() == CV_8UC1);
  // Blurred once here and shared by all three maps; a sigma of 0 makes OpenCV derive it from the
  // kernel size.
  cv::GaussianBlur(gray, blur_, cv::Size(5, 5), 0);
  kernel_ = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
}

// The order of the cases matters: the third map inverts the threshold image that the second one
// leaves in otsu_. After the third, produced_ stays at 3 and further calls keep returning none.
std::optional<cv::Mat> detail::EdgeMaps::next() {
  cv::Mat out;
  switch (produced_) {
    case 0: {
      const auto [lo, hi] = detail::canny_thresholds(blur_);
      cv::Mat edges;
      cv::Canny(blur_, edges, lo, hi, 3, false);
      // Two rounds of closing bridge small gaps in the edges, so a broken outline can still come
      // out as one contour.
      cv::morphologyEx(edges, out, cv::MORPH_CLOSE, kernel_, cv::Point(-1, -1), 2);
      break;
    }
    case 1:
      cv::threshold(blur_, otsu_, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
      // Opening removes specks and cuts bridges thinner than the 5x5 kernel, which would otherwise
      // join the document to its surroundings.
      cv::morphologyEx(otsu_, out, cv::MORPH_OPEN, kernel_);
      break;
    case 2: {
      cv::Mat inverted;
      cv::bitwise_not(otsu_, inverted);
      cv::morphologyEx(inverted, out, cv::MORPH_OPEN, kernel_);
      break;
    }
    default:
      return std::nullopt;
  }
  ++produced_;
  return out;
}

detail::EdgeMaps detail::edge_maps(const cv::Mat& gray) { return detail::EdgeMaps(gray); }

// Cheap tests on the raw contour come first, then its hull is reduced to a quad. The area stays
// that of the raw contour throughout, so dents that the hull hides still lower the score.
std::optional<detail::Candidate> detail::judge_candidate(const std::vector<cv::Point>& contour, cv::Size work) {
  const double area = cv::contourArea(contour);
  if (!area_in_range(area, static_cast<long long>(work.width) * work.height)) return std::nullopt;
  // A region spanning the whole picture is the background around whatever touches the
  // border (a hand, a shadow, a document at the edge), never a document's outline: with a
  // notch it slips under the area cap and would outscore the document itself.
  if (cv::boundingRect(contour) == cv::Rect(cv::Point(0, 0), work)) return std::nullopt;

  std::vector<cv::Point> hull;
  cv::convexHull(contour, hull);
  const double peri = cv::arcLength(hull, true);
  std::vector<cv::Point> approx;
  // The tolerance grows with the outline: a hull 800 pixels around may deviate by 24 pixels from
  // the polygon.
  cv::approxPolyDP(hull, approx, 0.03 * peri, true);

  Quad quad;
  if (approx.size() == 4) {
    quad = order_points(approx);
  } else {
    // Rounded or clipped corners: fall back to the enclosing rectangle when the shape fills it.
    const cv::RotatedRect rect = cv::minAreaRect(hull);
    const double rect_area = static_cast<double>(rect.size.width) * rect.size.height;
    // The zero check protects the division. An ellipse fills about 0.785 of its enclosing
    // rectangle and is refused here.
    if (rect_area <= 0.0 || area / rect_area < 0.85) return std::nullopt;
    std::array<cv::Point2f, 4> corners;
    rect.points(corners.data());
    quad = order_points(corners);
  }

  const auto [w, h] = detail::side_lengths(quad);
  const double short_side = std::min(w, h);
  // Measured in working-copy pixels; it also keeps the aspect division below away from zero.
  if (short_side < 20.0) return std::nullopt;
  const double aspect = std::max(w, h) / short_side;
  if (aspect < ASPECT_MIN || aspect > ASPECT_MAX) return std::nullopt;
  const double fill = area / std::max(w * h, 1.0);
  // A 100x60 quad with a contour area of 5700 has a fill of 0.95 and scores 5415. Capping the fill
  // at 1 keeps a contour larger than its quad from gaining by the misfit.
  return detail::Candidate{quad, area * std::min(fill, 1.0)};
}

std::optional<Quad> find_document(const cv::Mat& frame, int work_width) {
  if (work_width < 1) throw std::invalid_argument("find_document: work_width must be positive");
  const detail::WorkScale ws = detail::working_scale(frame.size(), work_width);
  // Too thin to keep a row at the working width: no outline to find.
  if (!frame.empty() && (ws.size.width < 1 || ws.size.height < 1)) return std::nullopt;
  // Shares the frame's pixels until resize or cvtColor allocates new ones, so nothing below may
  // write into small or gray.
  cv::Mat small = frame;
  if (ws.s < 1.0) cv::resize(frame, small, ws.size, 0, 0, cv::INTER_AREA);
  cv::Mat gray = small;
  if (small.channels() > 1) cv::cvtColor(small, gray, cv::COLOR_BGR2GRAY);
  std::optional<Quad> best;
  double best_score = 0.0;
  detail::EdgeMaps maps(gray);
  while (const auto map = maps.next()) {
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(*map, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    std::vector<std::pair<double, std::size_t>> ranked;
    ranked.reserve(contours.size());
    for (std::size_t i = 0; i < contours.size(); ++i) ranked.emplace_back(cv::contourArea(contours[i]), i);
    // Sorting indices avoids moving the contours, and stability keeps equal areas in the order
    // findContours gave them.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    ranked.resize(std::min(ranked.size(), CONTOURS_PER_MAP));
    for (const auto& [area, i] : ranked) {
      const auto candidate = detail::judge_candidate(contours[i], gray.size());
      // Strictly greater, so on equal scores the earlier map and the earlier contour keep their
      // place.
      if (candidate && candidate->score > best_score) {
        best = candidate->quad;
        best_score = candidate->score;
      }
    }
  }
  if (!best) return std::nullopt;
  const auto s = static_cast<float>(ws.s);
  Quad out = *best;
  for (auto& p : out) p = {p.x / s, p.y / s};
  return out;
}

cv::Mat warp_document(const cv::Mat& frame, const Quad& quad, int min_long, int max_long) {
  // Ordering again lets callers pass the corners in a different order.
  const Quad q = order_points(quad);
  const auto [w, h] = detail::side_lengths(q);
  const double long_side = std::max(w, h);
  // Both sides are tested because std::max can return the finite one when the other is NaN.
  if (!std::isfinite(w) || !std::isfinite(h))
    throw std::invalid_argument("warp_document: the quad has a non-finite corner");
  if (long_side <= 0.0) throw std::invalid_argument("warp_document: the quad has no length");
  // A long side of 550 is doubled to 1100 by default, one of 3400 is halved to 1700, and one in
  // between keeps its size. The outer min makes max_long win if the limits conflict.
  const double scale = std::min(std::max(min_long / long_side, 1.0), static_cast<double>(max_long) / long_side);
  const double tw_real = w * scale;
  const double th_real = h * scale;
  // OpenCV would silently warp to the frame's own size for a zero side.
  if (!(tw_real >= 1.0 && th_real >= 1.0))
    throw std::invalid_argument("warp_document: a side of the result comes to zero pixels");
  // Must precede the casts, since converting a double beyond int's range is undefined.
  if (tw_real > INT_MAX || th_real > INT_MAX) throw std::invalid_argument("warp_document: the result is too large");
  const int tw = static_cast<int>(tw_real);
  const int th = static_cast<int>(th_real);

  // The quad's corners land on the centres of the result's corner pixels.
  const std::array<cv::Point2f, 4> dst = {cv::Point2f(0.0f, 0.0f), cv::Point2f(static_cast<float>(tw - 1), 0.0f),
                                          cv::Point2f(static_cast<float>(tw - 1), static_cast<float>(th - 1)),
                                          cv::Point2f(0.0f, static_cast<float>(th - 1))};
  const cv::Mat m = cv::getPerspectiveTransform(q.data(), dst.data());
  cv::Mat out;
  cv::warpPerspective(frame, out, m, cv::Size(tw, th), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
  return out;
}

}  // namespace pellaro::docdetect
