/*
 * Fits images to a text detector and turns its probability map into ordered boxes, crops and text
 * items. An image is first bounded in size, and the input size, letterbox and pixel planes are
 * worked out from there. boxes_from_map then traces, scores and grows the text regions, sort_boxes
 * puts them in reading order and crop_box cuts each one out upright. make_items pairs boxes with
 * readings by index, so both must stay in the same order, and needs the same pad and ratios to get
 * back to the input image.
 */
#include "pellaro/ocr/detector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <clipper.hpp>
#include <opencv2/imgproc.hpp>

#include "pellaro/base/text.h"

namespace pellaro::ocr {

namespace {

constexpr int kMaxSide = 2000;
constexpr int kMinSide = 30;
constexpr int kDetLimit = 736;
// Growing the short side to kDetLimit stops where the long side would pass this, so a thin strip
// never becomes a detector input of hundreds of millions of values.
constexpr int kDetMaxLong = 4800;
constexpr float kMapThreshold = 0.3F;
constexpr double kBoxThreshold = 0.5;
constexpr double kUnclipRatio = 1.6;
constexpr std::size_t kMaxCandidates = 1000;
constexpr float kMinBoxSide = 3.0F;
constexpr double kMinScore = 0.5;

// round(side / 32) * 32 with ties to even, as the sizes are meant.
int round32(int side) { return static_cast<int>(std::nearbyint(side / 32.0)) * 32; }

// Each side is truncated to whole pixels and then rounded to a multiple of 32. Ties go to the even
// multiple: 80 is 2.5 times 32 and becomes 64, while 112 is 3.5 times and becomes 128. A side of
// 16 or less becomes 0, which bounded_size has to deal with.
cv::Size scaled(cv::Size size, double r) {
  const int h = static_cast<int>(size.height * r);
  const int w = static_cast<int>(size.width * r);
  return {round32(w), round32(h)};
}

float norm(cv::Point2f d) { return std::sqrt(d.x * d.x + d.y * d.y); }

struct MiniBox {
  Box box;
  float short_side = 0.0F;
};

// Sorts the corners by x into a left and a right pair and splits each pair by y. The result runs
// around the box as top left, top right, bottom right, bottom left; box_score and unclip rely on
// neighbours in it being joined by an edge.
template <class P>
MiniBox mini_box(const std::vector<P>& points) {
  const cv::RotatedRect rect = cv::minAreaRect(points);
  std::array<cv::Point2f, 4> p;
  rect.points(p.data());
  std::stable_sort(p.begin(), p.end(), [](const cv::Point2f& a, const cv::Point2f& b) { return a.x < b.x; });
  // On equal y the later point of each pair goes first.
  const auto [tl, bl] = p[1].y > p[0].y ? std::pair{p[0], p[1]} : std::pair{p[1], p[0]};
  const auto [tr, br] = p[3].y > p[2].y ? std::pair{p[2], p[3]} : std::pair{p[3], p[2]};
  return {{tl, tr, br, bl}, std::min(rect.size.width, rect.size.height)};
}

double box_score(const cv::Mat& prob, const Box& box) {
  const int w = prob.cols;
  const int h = prob.rows;
  float min_x = box[0].x, max_x = box[0].x, min_y = box[0].y, max_y = box[0].y;
  for (const auto& p : box) {
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  // Clamping both ends keeps the rectangle inside the map even when a corner of the fitted box
  // lies outside it. The ends are inclusive, hence the + 1 in the sizes below.
  const int x0 = std::clamp(static_cast<int>(std::floor(min_x)), 0, w - 1);
  const int x1 = std::clamp(static_cast<int>(std::ceil(max_x)), 0, w - 1);
  const int y0 = std::clamp(static_cast<int>(std::floor(min_y)), 0, h - 1);
  const int y1 = std::clamp(static_cast<int>(std::ceil(max_y)), 0, h - 1);
  cv::Mat mask = cv::Mat::zeros(y1 - y0 + 1, x1 - x0 + 1, CV_8UC1);
  std::vector<cv::Point> poly;
  for (const auto& p : box) {
    poly.emplace_back(static_cast<int>(p.x - static_cast<float>(x0)), static_cast<int>(p.y - static_cast<float>(y0)));
  }
  cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(1));
  // The mask limits the mean to the pixels under the polygon, so the background in the corners of
  // a slanted box's bounding rectangle does not pull the score down.
  return cv::mean(prob(cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1)), mask)[0];
}

// Grows the box outwards by area * 1.6 / perimeter. A 100 by 20 box has area 2000 and perimeter
// 240, so each side moves out by about 13.3. The perimeter must not be zero; boxes_from_map drops
// boxes with a short side under 3 beforehand.
std::optional<std::vector<cv::Point>> unclip(const Box& box) {
  double area = 0.0;
  double length = 0.0;
  for (std::size_t i = 0; i < box.size(); ++i) {
    const cv::Point2f& a = box[i];
    const cv::Point2f& b = box[(i + 1) % box.size()];
    area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    const double dx = static_cast<double>(b.x) - a.x;
    const double dy = static_cast<double>(b.y) - a.y;
    length += std::sqrt(dx * dx + dy * dy);
  }
  // The sum is negative for one winding direction, so its sign is dropped.
  area = std::abs(area) / 2.0;
  const double distance = area * kUnclipRatio / length;

  ClipperLib::Path path;
  for (const auto& p : box) {
    path.emplace_back(static_cast<ClipperLib::cInt>(p.x), static_cast<ClipperLib::cInt>(p.y));
  }
  ClipperLib::ClipperOffset offset(2.0, 0.25);
  offset.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths out;
  offset.Execute(out, distance);
  // Only a single outline can be turned back into one box; an offset that yields none or several
  // is discarded.
  if (out.size() != 1 || out.front().empty()) return std::nullopt;
  std::vector<cv::Point> points;
  points.reserve(out.front().size());
  for (const auto& p : out.front()) points.emplace_back(static_cast<int>(p.X), static_cast<int>(p.Y));
  return points;
}

// Corners re-ordered from scratch: by x, then each pair by y.
Box reorder(const Box& box) {
  std::array<cv::Point2f, 4> p = box;
  const auto by_y = [](const cv::Point2f& a, const cv::Point2f& b) { return a.y < b.y; };
  std::stable_sort(p.begin(), p.end(), [](const cv::Point2f& a, const cv::Point2f& b) { return a.x < b.x; });
  std::stable_sort(p.begin(), p.begin() + 2, by_y);
  std::stable_sort(p.begin() + 2, p.end(), by_y);
  // After the sorts p[0] and p[1] are the left pair and p[2] and p[3] the right, upper corner
  // first, so this is the same order around the box as in mini_box.
  return {p[0], p[2], p[3], p[1]};
}

}  // namespace

// Gives no size when the image can stay as it is. A 4000 by 3000 image is halved to 2000 by 1500
// and then rounded to 1984 by 1504, as 62.5 goes to the even 62.
std::optional<cv::Size> bounded_size(cv::Size size) {
  const int h = size.height;
  const int w = size.width;
  std::optional<double> r;
  bool capped = false;
  if (std::max(h, w) > kMaxSide) {
    r = h > w ? static_cast<double>(kMaxSide) / h : static_cast<double>(kMaxSide) / w;
  } else if (std::min(h, w) < kMinSide) {
    // A shrunk size is a multiple of 32 on both sides, so it never needs to grow.
    r = h < w ? static_cast<double>(kMinSide) / h : static_cast<double>(kMinSide) / w;
    // A strip thinner than 1:160 grows only until its long side reaches the detector's bound:
    // growing it further (and its letterbox, a quarter of its width high) costs gigabytes.
    const int long_side = std::max(h, w);
    // A 2000 by 5 strip would need a factor of 6 and reach 12000, so the factor drops to 2.4. Its
    // height is then 12, which rounds to 0 and is raised to 32 below.
    if (static_cast<int>(long_side * *r) > kDetMaxLong) {
      r = static_cast<double>(kDetMaxLong) / long_side;
      capped = true;
    }
  }
  if (!r) return std::nullopt;
  cv::Size out = scaled(size, *r);
  if (capped) {
    // It keeps one row of 32 however thin it was.
    int& short_side = h < w ? out.height : out.width;
    short_side = std::max(short_side, 32);
  }
  // A long thin image can still be shrunk to nothing: 4000 by 20 is halved to a height of 10,
  // which rounds to 0.
  if (out.width <= 0 || out.height <= 0) {
    throw std::invalid_argument("Imagen de " + std::to_string(w) + "x" + std::to_string(h) +
                                " píxeles fuera del alcance del OCR");
  }
  return out;
}

Bounded apply_size_bounds(const cv::Mat& image) {
  const auto size = bounded_size(image.size());
  if (!size) return {image, 1.0, 1.0};
  Bounded out;
  cv::resize(image, out.image, *size, 0, 0, cv::INTER_LINEAR);
  // Original over new size, so multiplying leads back to the original. The axes need separate
  // ratios because each is rounded to 32 on its own: 4000 / 1984 is about 2.016, 3000 / 1504 about
  // 1.995.
  out.ratio_h = static_cast<double>(image.rows) / size->height;
  out.ratio_w = static_cast<double>(image.cols) / size->width;
  return out;
}

// The rows to add above a very flat or very low image; make_items subtracts them again. For 1600
// by 100 the target height is 200 * 2 = 400, which leaves 300 rows, or 150 on each side.
int letterbox_pad(cv::Size size) {
  const int h = size.height;
  const int w = size.width;
  if (h > 30 && static_cast<double>(w) / h <= 8.0) return 0;
  return std::abs(std::max(w / 8, 30) * 2 - h) / 2;
}

// Brings the short side up to 736 unless the long side would then pass its bound. 600 by 400 is
// scaled by 1.84 to about 1104 by 736, and rounding makes it 1088 by 736.
cv::Size det_input_size(cv::Size size) {
  const int h = size.height;
  const int w = size.width;
  double r = 1.0;
  if (std::min(h, w) < kDetLimit) r = h < w ? static_cast<double>(kDetLimit) / h : static_cast<double>(kDetLimit) / w;
  const int long_side = std::max(h, w);
  if (static_cast<int>(long_side * r) > kDetMaxLong) r = static_cast<double>(kDetMaxLong) / long_side;
  return scaled(size, r);
}

std::vector<float> det_input(const cv::Mat& bgr) {
  // v = x * (1/255) in float, then (v - 0.5) / 0.5 in double: one value per byte.
  static const std::array<float, 256> lut = [] {
    std::array<float, 256> t{};
    const float scale = static_cast<float>(1.0 / 255.0);
    for (int x = 0; x < 256; ++x) {
      const float v = static_cast<float>(x) * scale;
      t[static_cast<std::size_t>(x)] = static_cast<float>((static_cast<double>(v) - 0.5) / 0.5);
    }
    return t;
  }();
  // The output holds three whole planes one after another, in the channel order of the input:
  // channel c of pixel i lands at c * plane + i. The rows are read as Vec3b, so the image must
  // have three 8-bit channels.
  const std::size_t plane = bgr.total();
  std::vector<float> out(plane * 3);
  std::size_t i = 0;
  for (int y = 0; y < bgr.rows; ++y) {
    const auto* row = bgr.ptr<cv::Vec3b>(y);
    for (int x = 0; x < bgr.cols; ++x, ++i) {
      out[i] = lut[row[x][0]];
      out[plane + i] = lut[row[x][1]];
      out[2 * plane + i] = lut[row[x][2]];
    }
  }
  return out;
}

int rescale_coord(float v, int map_side, int image_side) {
  const float scaled_v = (v / static_cast<float>(map_side)) * static_cast<float>(image_side);
  return std::clamp(static_cast<int>(std::nearbyint(scaled_v)), 0, image_side);
}

std::vector<Box> boxes_from_map(const cv::Mat& prob, cv::Size image_size) {
  cv::Mat mask = prob > kMapThreshold;
  // The small dilation closes one-pixel gaps, so that a broken region is traced as one contour.
  cv::dilate(mask, mask, cv::Mat::ones(2, 2, CV_8UC1));
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);

  const int iw = image_size.width;
  const int ih = image_size.height;
  std::vector<Box> boxes;
  const std::size_t n = std::min(contours.size(), kMaxCandidates);
  for (std::size_t c = 0; c < n; ++c) {
    const MiniBox candidate = mini_box(contours[c]);
    // The cheap size test comes first and also spares box_score and unclip degenerate boxes.
    if (candidate.short_side < kMinBoxSide) continue;
    if (box_score(prob, candidate.box) < kBoxThreshold) continue;
    const auto grown = unclip(candidate.box);
    if (!grown) continue;
    const MiniBox unclipped = mini_box(*grown);
    if (unclipped.short_side < kMinBoxSide + 2) continue;

    Box box;
    for (std::size_t k = 0; k < box.size(); ++k) {
      box[k] = cv::Point2f(static_cast<float>(rescale_coord(unclipped.box[k].x, prob.cols, iw)),
                           static_cast<float>(rescale_coord(unclipped.box[k].y, prob.rows, ih)));
    }
    // Rounding to whole image pixels can change which corner is leftmost or topmost, so the order
    // is set up anew.
    box = reorder(box);
    for (auto& p : box) {
      p.x = std::clamp(p.x, 0.0F, static_cast<float>(iw - 1));
      p.y = std::clamp(p.y, 0.0F, static_cast<float>(ih - 1));
    }
    // Tested after the clamp, which can flatten a box at the image border. The top and left edges
    // of a kept box are at least 4 pixels long, so crop_box gets no zero width or height.
    if (static_cast<int>(norm(box[0] - box[1])) <= 3 || static_cast<int>(norm(box[0] - box[3])) <= 3) continue;
    boxes.push_back(box);
  }
  return boxes;
}

void sort_boxes(std::vector<Box>& boxes) {
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const Box& a, const Box& b) { return a[0].y != b[0].y ? a[0].y < b[0].y : a[0].x < b[0].x; });
  // Boxes whose tops differ by less than 10 pixels count as one line and are ordered by x. With
  // corners at (300, 100) and (20, 105), the sort puts the first one ahead and this pass swaps
  // them. Each box moves left only past direct neighbours and stops at the first that does not
  // qualify.
  for (std::size_t i = 0; i + 1 < boxes.size(); ++i) {
    for (std::size_t j = i + 1; j-- > 0;) {
      if (std::abs(boxes[j + 1][0].y - boxes[j][0].y) < 10.0F && boxes[j + 1][0].x < boxes[j][0].x) {
        std::swap(boxes[j], boxes[j + 1]);
      } else {
        break;
      }
    }
  }
}

cv::Mat crop_box(const cv::Mat& image, const Box& box) {
  // Opposite edges of the box may differ in length; the longer one sets the size so that the crop
  // does not lose detail.
  const int w = static_cast<int>(std::max(norm(box[0] - box[1]), norm(box[2] - box[3])));
  const int h = static_cast<int>(std::max(norm(box[0] - box[3]), norm(box[1] - box[2])));
  const std::array<cv::Point2f, 4> target = {cv::Point2f(0.0F, 0.0F), cv::Point2f(static_cast<float>(w), 0.0F),
                                             cv::Point2f(static_cast<float>(w), static_cast<float>(h)),
                                             cv::Point2f(0.0F, static_cast<float>(h))};
  const cv::Mat m = cv::getPerspectiveTransform(box.data(), target.data());
  cv::Mat crop;
  cv::warpPerspective(image, crop, m, cv::Size(w, h), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
  // A crop at least one and a half times as high as wide is taken for a vertical line and turned
  // on its side: 20 by 60 becomes 60 by 20.
  if (static_cast<double>(h) / w >= 1.5) cv::rotate(crop, crop, cv::ROTATE_90_COUNTERCLOCKWISE);
  return crop;
}

std::vector<OcrItem> make_items(const std::vector<Box>& boxes,
                                const std::vector<std::pair<std::string, double>>& readings, int pad,
                                const Bounded& bounded, cv::Size input_size) {
  const auto ratio_w = static_cast<float>(bounded.ratio_w);
  const auto ratio_h = static_cast<float>(bounded.ratio_h);
  const auto width = static_cast<float>(input_size.width);
  const auto height = static_cast<float>(input_size.height);
  std::vector<OcrItem> items;
  for (std::size_t i = 0; i < boxes.size() && i < readings.size(); ++i) {
    const auto& [text, score] = readings[i];
    if (text::trim(text).empty() || score < kMinScore) continue;
    OcrItem item{{}, text, score};
    for (std::size_t k = 0; k < item.points.size(); ++k) {
      const float x = boxes[i][k].x * ratio_w;
      // The pad was added after the image was resized, so it comes off before the ratio is
      // applied: y 190 with pad 150 and ratio 2 gives 80. A point inside the letterbox turns
      // negative and is clamped to 0.
      const float y = (boxes[i][k].y - static_cast<float>(pad)) * ratio_h;
      item.points[k] = {std::clamp(x, 0.0F, width), std::clamp(y, 0.0F, height)};
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace pellaro::ocr
