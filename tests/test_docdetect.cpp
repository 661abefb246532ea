/*
 * Checks that a document's outline is found in a picture and that the outlined area is warped
 * straight, using scenes drawn at run time so that the true corners are known. A SceneSetup goes
 * through render_scene, which draws a face, lays it on a desk by a perspective transform and
 * returns the picture with its ordered corners; corner_error then measures a found outline against
 * them. The steps below that, from corner order to candidate scoring, are tested alone on small
 * inputs with hand-computed results. Random content comes from fixed seeds, so a failure can be
 * repeated. The warp tests use hand-made quads except for one, which feeds find_document's result
 * into warp_document.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "pellaro/camera/detail/docdetect.h"
#include "pellaro/camera/docdetect.h"

using namespace pellaro;
using namespace pellaro::docdetect;

namespace {

// ---- synthetic scenes -------------------------------------------------------------------

struct Look {
  // Both colours are in OpenCV's blue, green, red order, as are the desk colours below.
  cv::Scalar paper;
  cv::Scalar ink;
};
const Look LIGHT_DOC{{218, 226, 232}, {70, 60, 55}};
const Look DARK_DOC{{95, 55, 25}, {200, 200, 190}};
const cv::Scalar DARK_DESK{48, 42, 38};
const cv::Scalar LIGHT_DESK{205, 210, 214};

// A document face: paper, a portrait box, text lines and a two-line machine-readable block.
cv::Mat render_document(cv::Size size, const Look& look, std::uint64_t seed) {
  // The same seed draws the same letters, so a scene is reproducible down to its text.
  cv::RNG rng(seed);
  cv::Mat doc(size, CV_8UC3, look.paper);
  const int w = size.width;
  const int h = size.height;
  // Positions are percentages of the face in integer arithmetic, multiplied before dividing: for a
  // width of 856 the box starts at 856 * 5 / 100 = 42. The box colour is four parts ink to one
  // part paper, so it contrasts with the paper in both looks.
  cv::rectangle(doc, cv::Rect(w * 5 / 100, h * 20 / 100, w * 28 / 100, h * 50 / 100), look.ink * 0.8 + look.paper * 0.2,
                cv::FILLED);
  const double font = h / 600.0;
  for (int line = 0; line < 6; ++line) {
    std::string text;
    for (int i = 0; i < 14; ++i) text += static_cast<char>('A' + rng.uniform(0, 26));
    // putText takes the left end of the baseline, so the six lines sit at 22, 30, 38, 46, 54 and
    // 62 % of the height.
    cv::putText(doc, text, cv::Point(w * 38 / 100, h * (22 + line * 8) / 100), cv::FONT_HERSHEY_SIMPLEX, font, look.ink,
                std::max(1, h / 300), cv::LINE_AA);
  }
  for (int line = 0; line < 2; ++line) {
    std::string text;
    // The upper bound of uniform is exclusive: one character in three on average is a filler, the
    // rest are digits 0 to 9.
    for (int i = 0; i < 30; ++i) text += rng.uniform(0, 3) == 0 ? '<' : static_cast<char>('0' + rng.uniform(0, 10));
    cv::putText(doc, text, cv::Point(w * 4 / 100, h * (84 + line * 8) / 100), cv::FONT_HERSHEY_PLAIN, font * 2.2,
                look.ink, std::max(1, h / 250), cv::LINE_AA);
  }
  return doc;
}

// A desk with a gentle light gradient and sensor noise.
cv::Mat render_desk(cv::Size size, cv::Scalar colour, std::uint64_t seed) {
  // Kept in floating point so that the gradient, the noise and the later blending are not rounded
  // or clipped step by step; the caller converts to 8 bits.
  cv::Mat desk(size, CV_32FC3);
  for (int y = 0; y < size.height; ++y) {
    auto* row = desk.ptr<cv::Vec3f>(y);
    for (int x = 0; x < size.width; ++x) {
      // The brightness factor runs from 0.85 at the top left to just under 1.15 at the bottom
      // right, so a desk channel of 200 goes from 170 to about 230.
      const double g = 0.85 + 0.25 * x / size.width + 0.05 * y / size.height;
      for (int c = 0; c < 3; ++c) row[x][c] = static_cast<float>(colour[c] * g);
    }
  }
  cv::Mat noise(size, CV_32FC3);
  // Zero mean leaves the average desk colour unchanged; the standard deviation is 4 grey levels.
  cv::RNG(seed).fill(noise, cv::RNG::NORMAL, 0.0, 4.0);
  return desk + noise;
}

// Small objects (pens, notes, coins) strewn over the desk away from the document.
void add_clutter(cv::Mat& scene, const cv::Mat& keep_clear, std::uint64_t seed) {
  cv::RNG rng(seed);
  cv::Mat clear;
  // A 101 x 101 element widens the document's footprint by 50 pixels on each side, which keeps
  // objects from touching its edge and changing the outline the test expects.
  cv::dilate(keep_clear, clear, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(101, 101)));
  const int unit = scene.cols / 40;
  // placed grows only when a shape fits, so the same kind of shape is tried again until it finds
  // room; 22 placements give six circles, six lines, five rectangles and five texts. The limit of
  // 500 tries ends the loop when the document leaves too little free space.
  for (int placed = 0, tries = 0; placed < 22 && tries < 500; ++tries) {
    // The shape is drawn into a mask of its own first, so that a rejected one leaves no trace in
    // the scene.
    cv::Mat shape(scene.size(), CV_8U, cv::Scalar(0));
    const cv::Point c(rng.uniform(0, scene.cols), rng.uniform(0, scene.rows));
    const cv::Scalar colour(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255));
    switch (placed % 4) {
      case 0:
        cv::circle(shape, c, rng.uniform(unit / 2, unit * 2), 255, cv::FILLED);
        break;
      case 1:
        cv::line(shape, c, c + cv::Point(rng.uniform(-6 * unit, 6 * unit), rng.uniform(-2 * unit, 2 * unit)), 255,
                 std::max(2, unit / 4));
        break;
      case 2:
        cv::rectangle(shape, cv::Rect(c, cv::Size(rng.uniform(unit, 3 * unit), rng.uniform(unit, 3 * unit))), 255,
                      cv::FILLED);
        break;
      default:
        cv::putText(shape, "NOTA 42", c, cv::FONT_HERSHEY_DUPLEX, unit / 25.0, 255, 2);
        break;
    }
    // A single shared pixel with the kept-clear zone is enough to reject the shape; the for loop
    // still counts the try.
    if (cv::countNonZero(shape & clear) > 0) continue;
    scene.setTo(colour, shape);
    ++placed;
  }
}

// A soft elliptical shadow, as a hand or a lamp arm would cast over part of the document.
void add_shadow(cv::Mat& scene_f, cv::Point2f centre, cv::Size2f radii) {
  // The scene must be CV_32FC3, since rows are read as Vec3f.
  for (int y = 0; y < scene_f.rows; ++y) {
    auto* row = scene_f.ptr<cv::Vec3f>(y);
    for (int x = 0; x < scene_f.cols; ++x) {
      const float dx = (static_cast<float>(x) - centre.x) / radii.width;
      const float dy = (static_cast<float>(y) - centre.y) / radii.height;
      // The root is the distance from the centre measured in radii. Up to 0.7 the shadow is full
      // (t = 1), from there it fades, and from 1 outwards there is none. At 0.85, t is 0.5 and the
      // pixel keeps 75 % of its brightness; under the full shadow it keeps 50 %.
      const float t = std::clamp((1.0f - std::sqrt(dx * dx + dy * dy)) / 0.3f, 0.0f, 1.0f);
      row[x] *= 1.0f - 0.5f * t;
    }
  }
}

// Bit flags, to be joined with | and tested with &, so a new value must be the next power of two.
enum Extra : unsigned { PLAIN = 0, CLUTTER = 1, SHADOW = 2, ROUNDED = 4 };

// Describes one scene: the face is rendered at the size doc and then stretched to the corners in
// where, whose proportions may differ from it. Tests that only need the picture pass a tolerance
// of 0.0, which render_scene does not read.
struct SceneSetup {
  const char* name;
  cv::Size frame;
  cv::Size doc;  // pixels of the rendered face before it is placed
  Look look;
  cv::Scalar desk;
  Quad where;  // the document's corners in the frame (top-left, top-right, bottom-right, bottom-left)
  // Largest accepted corner error in frame pixels; at 1920 columns one working pixel is four,
  // and the outline found lies a pixel or so outside the document's edge.
  double tolerance = 0.0;
  // Extra values joined together; a setup that leaves this out gets a plain scene.
  unsigned extras = PLAIN;
};

// RotatedRect lists its points starting from a corner that turns with the angle, so they are put
// in order by position afterwards. The corner named top-left is therefore the one lying there in
// the frame: 860 x 542 at 90 degrees gives an upright outline 542 wide and 860 high.
Quad centred_rect(cv::Point2f centre, float w, float h, float degrees) {
  const cv::RotatedRect r(centre, cv::Size2f(w, h), degrees);
  std::array<cv::Point2f, 4> p;
  r.points(p.data());
  return order_points(p);
}

struct Scene {
  cv::Mat image;
  Quad corners;
};

// Builds the scene in layers: the face and its mask are warped with one matrix, blended over the
// desk, then shaded, blurred and rounded to 8 bits. The text, the desk noise and the clutter take
// seed, seed + 1 and seed + 2, so within a scene they do not share a random sequence.
Scene render_scene(const SceneSetup& setup, std::uint64_t seed) {
  cv::Mat doc = render_document(setup.doc, setup.look, seed);
  cv::Mat alpha(setup.doc, CV_8U, cv::Scalar(0));
  // ID-1 corners are rounded with a 3.18 mm radius on a 54 mm short side.
  const int r = setup.extras & ROUNDED ? std::min(setup.doc.width, setup.doc.height) * 318 / 5400 : 0;
  // The two rectangles form a cross that leaves out an r by r square at each corner, which the
  // circles below then round off. For a card of 856 x 540, r is 540 * 318 / 5400 = 31. Without
  // ROUNDED, r is 0 and each rectangle covers the whole face.
  cv::rectangle(alpha, cv::Rect(r, 0, setup.doc.width - 2 * r, setup.doc.height), 255, cv::FILLED);
  cv::rectangle(alpha, cv::Rect(0, r, setup.doc.width, setup.doc.height - 2 * r), 255, cv::FILLED);
  if (r > 0)
    for (const cv::Point c :
         {cv::Point(r, r), cv::Point(setup.doc.width - 1 - r, r), cv::Point(r, setup.doc.height - 1 - r),
          cv::Point(setup.doc.width - 1 - r, setup.doc.height - 1 - r)})
      cv::circle(alpha, c, r, 255, cv::FILLED, cv::LINE_AA);

  // The last pixel's index, not the width: the centres of the corner pixels are what must land on
  // the corners in where.
  const float dw = static_cast<float>(setup.doc.width - 1);
  const float dh = static_cast<float>(setup.doc.height - 1);
  const std::array<cv::Point2f, 4> src = {cv::Point2f(0, 0), cv::Point2f(dw, 0), cv::Point2f(dw, dh),
                                          cv::Point2f(0, dh)};
  // Points are paired by index, so src has to follow the order of Quad: top-left, top-right,
  // bottom-right, bottom-left.
  const cv::Mat m = cv::getPerspectiveTransform(src.data(), setup.where.data());
  cv::Mat placed;
  cv::Mat placed_alpha;
  cv::warpPerspective(doc, placed, m, setup.frame, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  // Using the same matrix keeps the mask aligned with the face. Outside the face both are 0, so
  // the black border of the warped face is hidden when blending.
  cv::warpPerspective(alpha, placed_alpha, m, setup.frame, cv::INTER_LINEAR, cv::BORDER_CONSTANT);

  cv::Mat scene = render_desk(setup.frame, setup.desk, seed + 1);
  cv::Mat desk8;
  scene.convertTo(desk8, CV_8UC3);
  if (setup.extras & CLUTTER) {
    cv::Mat footprint;
    // Interpolated edge pixels above 0 count as document too, so clutter is kept away from the
    // full footprint.
    cv::threshold(placed_alpha, footprint, 0, 255, cv::THRESH_BINARY);
    add_clutter(desk8, footprint, seed + 2);
    desk8.convertTo(scene, CV_32FC3);
  }
  cv::Mat placed_f;
  cv::Mat a;
  placed.convertTo(placed_f, CV_32FC3);
  cv::cvtColor(placed_alpha, a, cv::COLOR_GRAY2BGR);
  a.convertTo(a, CV_32FC3, 1.0 / 255.0);
  // Weighs desk and face by the mask for each pixel: where a is 0.5, on an edge, the result is
  // half of each, which avoids a jagged outline.
  scene = scene.mul(cv::Scalar::all(1.0) - a) + placed_f.mul(a);
  // Added after the blending, so that desk and document darken together. The shadow is centred on
  // the top-right corner and therefore crosses the edges that have to be found; in a 1920 x 1080
  // frame its radii are 480 and 486 pixels.
  if (setup.extras & SHADOW)
    add_shadow(
        scene, setup.where[1],
        cv::Size2f(static_cast<float>(setup.frame.width) * 0.25f, static_cast<float>(setup.frame.height) * 0.45f));
  // An empty kernel size makes OpenCV derive it from the sigma of 0.8.
  cv::GaussianBlur(scene, scene, cv::Size(0, 0), 0.8);
  cv::Mat out;
  scene.convertTo(out, CV_8UC3);
  return {out, order_points(setup.where)};
}

// The largest distance between corners of the same index, not the mean. An outline that fits but
// lists its corners in another order therefore gets a large error.
double corner_error(const Quad& found, const Quad& want) {
  double worst = 0.0;
  for (std::size_t i = 0; i < 4; ++i) worst = std::max(worst, static_cast<double>(cv::norm(found[i] - want[i])));
  return worst;
}

// The two face sizes have long-to-short ratios of 1.59 and 1.42, both inside the 1.2 to 1.85 that
// judge_candidate is tested to accept.
const cv::Size HD(1920, 1080);
const cv::Size CARD(856, 540);      // ID-1, 85.6 x 54 mm
const cv::Size PASSPORT(880, 620);  // ID-3 page, 125 x 88 mm

Quad at(cv::Point2f tl, cv::Point2f tr, cv::Point2f br, cv::Point2f bl) { return {tl, tr, br, bl}; }

}  // namespace

// ---- corner order ------------------------------------------------------------------------

TEST(OrderPoints, SameQuadForEveryInputOrderAndStableOnItsOwnResult) {
  const std::vector<Quad> quads = {
      at({10, 12}, {200, 8}, {210, 130}, {4, 140}),
      at({120, 10}, {300, 90}, {210, 260}, {20, 170}),  // turned about 25 degrees
      at({0.5f, 0.25f}, {99.75f, 3}, {80, 61.5f}, {2, 60}),
  };
  // idx starts sorted, so next_permutation goes through all 24 input orders before it returns
  // false.
  for (const Quad& want : quads) {
    std::array<int, 4> idx = {0, 1, 2, 3};
    do {
      const std::array<cv::Point2f, 4> shuffled = {want[idx[0]], want[idx[1]], want[idx[2]], want[idx[3]]};
      EXPECT_EQ(order_points(shuffled), want);
    } while (std::next_permutation(idx.begin(), idx.end()));
    EXPECT_EQ(order_points(order_points(want)), want);
  }
}

TEST(OrderPoints, TiesGoToTheEarlierPointEvenTwice) {
  // A square turned by 45 degrees: top and left tie in x + y, top and right in y - x.
  const std::array<cv::Point2f, 4> diamond = {cv::Point2f(0, -1), cv::Point2f(1, 0), cv::Point2f(0, 1),
                                              cv::Point2f(-1, 0)};
  // The sums x + y are -1, 1, 1, -1: the first smallest is (0, -1) for top-left, the first largest
  // (1, 0) for bottom-right. The differences y - x are -1, -1, 1, 1: (0, -1) is taken again for
  // top-right and (0, 1) for bottom-left. The point (-1, 0) is lost, so a result may hold one
  // corner twice.
  const Quad q = order_points(diamond);
  EXPECT_EQ(q, at({0, -1}, {0, -1}, {1, 0}, {0, 1}));
}

TEST(OrderPoints, AcceptsContoursAndArraysOfEightNumbers) {
  const Quad want = at({1, 2}, {50, 3}, {52, 40}, {0, 41});
  const std::vector<cv::Point> contour = {{52, 40}, {1, 2}, {0, 41}, {50, 3}};
  EXPECT_EQ(order_points(contour), want);
  const cv::Mat ints = (cv::Mat_<int>(4, 2) << 0, 41, 52, 40, 50, 3, 1, 2);
  EXPECT_EQ(order_points(ints), want);
  const cv::Mat doubles = (cv::Mat_<double>(1, 8) << 50, 3, 1, 2, 52, 40, 0, 41);
  EXPECT_EQ(order_points(doubles), want);
  // The matrix is only a view of want's memory; the cast is needed because the constructor takes a
  // non-const pointer.
  const cv::Mat column(4, 1, CV_32FC2, const_cast<cv::Point2f*>(want.data()));
  EXPECT_EQ(order_points(column), want);

  // Four points are required: three, five, nine loose numbers or an empty matrix are refused, not
  // cut or padded.
  EXPECT_THROW(order_points(std::vector<cv::Point>(3)), std::invalid_argument);
  EXPECT_THROW(order_points(std::vector<cv::Point>(5)), std::invalid_argument);
  EXPECT_THROW(order_points(cv::Mat(3, 3, CV_32F, cv::Scalar(0))), std::invalid_argument);
  EXPECT_THROW(order_points(cv::Mat()), std::invalid_argument);
}

TEST(OrderPoints, NanCoordinatesDoNotCrash) {
  // NaN compares false with everything, so a plain search with < starting at the first point would
  // pass over it here.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::array<cv::Point2f, 4> p = {cv::Point2f(0, 0), cv::Point2f(nan, 1), cv::Point2f(5, 5), cv::Point2f(0, 5)};
  // The NaN point wins every corner.
  for (const auto& c : order_points(p)) EXPECT_TRUE(std::isnan(c.x));
}

TEST(SideLengths, MeanOfOppositeEdges) {
  // The right edge goes 3 across and 4 down, so its length of 5 shows that true distances are
  // averaged, not just height differences.
  const auto [w, h] = detail::side_lengths(at({0, 0}, {10, 0}, {13, 4}, {0, 4}));
  EXPECT_DOUBLE_EQ(w, 11.5);  // top 10, bottom 13
  EXPECT_DOUBLE_EQ(h, 4.5);   // left 4, right 5
}

// ---- working copy, thresholds and maps ---------------------------------------------------

TEST(WorkingScale, WidthTruncatesAndSmallFramesStayWhole) {
  struct Case {
    cv::Size frame;
    double s;
    cv::Size size;
  };
  // The scale is 480 / width but at most 1, and both sides are cut to whole pixels. For 537 x 400
  // the width comes out a hair under 480 in floating point and becomes 479, and 400 * 480 / 537 =
  // 357.5 becomes 357.
  const Case cases[] = {
      {{1920, 1080}, 0.25, {480, 270}},      {{1280, 720}, 0.375, {480, 270}},
      {{537, 400}, 480.0 / 537, {479, 357}}, {{563, 300}, 480.0 / 563, {479, 255}},
      {{579, 300}, 480.0 / 579, {479, 248}}, {{480, 360}, 1.0, {480, 360}},
      {{320, 240}, 1.0, {320, 240}},         {{1, 1}, 1.0, {1, 1}},
  };
  for (const auto& c : cases) {
    const detail::WorkScale ws = detail::working_scale(c.frame, 480);
    EXPECT_DOUBLE_EQ(ws.s, c.s) << c.frame;
    EXPECT_EQ(ws.size, c.size) << c.frame;
  }
}

TEST(CannyThresholds, FollowTheMedianWithAMinimumBand) {
  struct Case {
    std::vector<uchar> values;
    int lo;
    int hi;
  };
  // The expected bounds are 0.66 and 1.33 times the median, cut to integers, with the upper one
  // raised to at least 30 above the lower and held to 255. For a median of 40 that is 26 and 53,
  // and 53 is raised to 56. An even count averages the two middle values: 200 and 210 give 205.
  const Case cases[] = {
      {{100}, 66, 133},
      {{100, 101}, 66, 133},           // median 100.5
      {{40, 40, 40}, 26, 56},          // dark: band widened to 30
      {{44}, 29, 59},                  // 1.33 * 44 = 58.52 < 29 + 30
      {{45}, 29, 59},                  // 59.85 truncates to 59: equal either way
      {{200, 0, 255, 210}, 135, 255},  // median 205, high clamped
      {{0, 0, 0, 0}, 0, 30},
  };
  for (const auto& c : cases) {
    const cv::Mat img(1, static_cast<int>(c.values.size()), CV_8U, const_cast<uchar*>(c.values.data()));
    EXPECT_EQ(detail::canny_thresholds(img), std::make_pair(c.lo, c.hi)) << cv::format("%d", c.values[0]);
  }
}

TEST(EdgeMaps, ThreeBinaryMapsThenNone) {
  cv::Mat gray(120, 160, CV_8U, cv::Scalar(30));
  gray(cv::Rect(40, 30, 80, 60)).setTo(220);
  detail::EdgeMaps maps = detail::edge_maps(gray);
  std::vector<cv::Mat> got;
  while (auto m = maps.next()) got.push_back(*m);
  ASSERT_EQ(got.size(), 3u);
  // Asking again after the end must still give nothing.
  EXPECT_FALSE(maps.next());
  for (const cv::Mat& m : got) {
    EXPECT_EQ(m.type(), CV_8UC1);
    EXPECT_EQ(m.size(), gray.size());
    // Pixels equal to 0 and pixels equal to 255 must add up to the whole map, which proves that no
    // other value occurs.
    EXPECT_EQ(cv::countNonZero(m == 0) + cv::countNonZero(m == 255), m.rows * m.cols);
  }
  // Closed edges ring the patch; bright and dark maps split at its border.
  EXPECT_GT(cv::countNonZero(got[0](cv::Rect(78, 26, 5, 8))), 0);
  // This window stays 15 rows inside the patch's top and bottom borders, so the closing of the
  // edges must not have filled the interior.
  EXPECT_EQ(cv::countNonZero(got[0](cv::Rect(60, 45, 40, 30))), 0);
  EXPECT_EQ(got[0].at<uchar>(5, 5), 0);
  EXPECT_EQ(got[1].at<uchar>(60, 80), 255);
  EXPECT_EQ(got[1].at<uchar>(5, 5), 0);
  EXPECT_EQ(got[2].at<uchar>(60, 80), 0);
  EXPECT_EQ(got[2].at<uchar>(5, 5), 255);
}

// ---- candidate judgement -----------------------------------------------------------------

namespace {
// The area computed from these corners is exactly w * h, which lets the cases below sit right on a
// limit.
std::vector<cv::Point> rect_contour(int w, int h) { return {{0, 0}, {w, 0}, {w, h}, {0, h}}; }
}  // namespace

TEST(JudgeCandidate, AreaSideAndProportionLimits) {
  struct Case {
    const char* name;
    std::vector<cv::Point> contour;
    cv::Size work;
    bool accepted;
  };
  const cv::Size hd_work(480, 270);  // 1280 x 720 and 1920 x 1080 frames: 129600 pixels
  const cv::Size mid(400, 250);
  // The limits are inclusive: 97 % of 129600 is 125712 and 4 % is 5184 = 96 * 54, and the
  // neighbouring cases miss them by half a pixel. Proportion is long side over short, so portrait
  // passes. The short side is a mean and is not rounded: 20 and 19.92 give 19.96, which fails. The
  // last shape covers 81 % of the work image at a ratio of 1.78, so neither the area nor the
  // proportion limit is what refuses it; touching the border alone does not either, as the card
  // before it shows.
  const Case cases[] = {
      {"97 % exactly", {{0, 0}, {478, 0}, {469, 265}, {0, 266}}, hd_work, true},
      {"half a pixel over 97 %", {{0, 0}, {477, 0}, {470, 265}, {0, 266}}, hd_work, false},
      {"4 % exactly", rect_contour(96, 54), hd_work, true},
      {"half a pixel under 4 %", {{0, 0}, {99, 0}, {91, 56}, {0, 53}}, hd_work, false},
      {"aspect 1.2", rect_contour(120, 100), mid, true},
      {"aspect 1.85", rect_contour(185, 100), mid, true},
      {"aspect 1.19", rect_contour(119, 100), mid, false},
      {"aspect 1.86", rect_contour(186, 100), mid, false},
      {"square", rect_contour(150, 150), mid, false},
      {"portrait card", rect_contour(100, 158), mid, true},
      {"short side 20", rect_contour(30, 20), {100, 100}, true},
      {"short side 19", rect_contour(30, 19), {100, 100}, false},
      {"short side 19.96", {{0, 0}, {30, 0}, {36, 19}, {0, 20}}, {100, 100}, false},
      {"pentagon filling its rectangle", {{0, 0}, {170, 0}, {200, 30}, {200, 130}, {0, 130}}, mid, true},
      {"L shape", {{0, 0}, {200, 0}, {200, 50}, {120, 50}, {120, 130}, {0, 130}}, mid, false},
      {"triangle", {{0, 0}, {200, 0}, {0, 130}}, mid, false},
      {"card along the left border", {{0, 50}, {300, 50}, {300, 239}, {0, 239}}, hd_work, true},
      {"background around something at the border",
       {{0, 0}, {479, 0}, {479, 269}, {300, 269}, {300, 150}, {100, 150}, {100, 269}, {0, 269}},
       hd_work,
       false},
  };
  for (const auto& c : cases) {
    const auto got = detail::judge_candidate(c.contour, c.work);
    EXPECT_EQ(got.has_value(), c.accepted) << c.name;
  }
}

TEST(JudgeCandidate, NonQuadrilateralsFallBackToTheirRectangle) {
  const std::vector<cv::Point> pentagon = {{0, 0}, {170, 0}, {200, 30}, {200, 130}, {0, 130}};
  std::vector<cv::Point> hull;
  std::vector<cv::Point> approx;
  cv::convexHull(pentagon, hull);
  cv::approxPolyDP(hull, approx, 0.03 * cv::arcLength(hull, true), true);
  // The perimeter is about 642, so the simplification tolerance is about 19.3, while the cut
  // corner stands out by about 25 and survives. If it were smoothed away, the candidate would have
  // four corners and the fallback to a rectangle would go untested.
  ASSERT_EQ(approx.size(), 5u);  // the shape this test is about
  const auto got = detail::judge_candidate(pentagon, {400, 250});
  ASSERT_TRUE(got);
  EXPECT_LT(corner_error(got->quad, at({0, 0}, {200, 0}, {200, 130}, {0, 130})), 1e-3);
  // The score is the area, the fill being capped at 1.
  const double area = cv::contourArea(pentagon);
  // The area is 26000 - 450 = 25550, a fill of about 0.983, which makes the score about 25108.
  EXPECT_DOUBLE_EQ(got->score, area * std::min(1.0, area / (200.0 * 130.0)));
}

TEST(JudgeCandidate, ScoreIsAreaTimesCappedFill) {
  const auto full = detail::judge_candidate(rect_contour(160, 100), {400, 250});
  ASSERT_TRUE(full);
  EXPECT_DOUBLE_EQ(full->score, 16000.0);
  // A kite whose mean-side rectangle is larger than its area.
  const std::vector<cv::Point> kite = {{0, 20}, {150, 0}, {160, 100}, {10, 110}};
  const auto k = detail::judge_candidate(kite, {400, 250});
  ASSERT_TRUE(k);
  const auto [w, h] = detail::side_lengths(k->quad);
  const double area = cv::contourArea(kite);
  // The kite's area is 14400 and its mean sides are about 150.8 and 95.5, a rectangle of about
  // 14408, so the fill stays just below 1 and lowers the score slightly.
  EXPECT_DOUBLE_EQ(k->score, area * std::min(1.0, area / (w * h)));
}

// ---- finding documents in scenes ---------------------------------------------------------

TEST(FindDocument, FindsDocumentsInSyntheticScenes) {
  // Tolerances grow with what blurs the corners. The rounded card gets 20 because its true corners
  // are the sharp ones of the outline, while a radius of about 31 puts the visible edge some 13
  // pixels inside them. The 480-column frame is searched at full size, so 2 pixels are enough
  // there.
  const std::vector<SceneSetup> cases = {
      {"card, light on dark desk", HD, CARD, LIGHT_DOC, DARK_DESK, at({530, 270}, {1390, 270}, {1390, 812}, {530, 812}),
       6},
      {"card, dark on light desk", HD, CARD, DARK_DOC, LIGHT_DESK, at({500, 300}, {1360, 300}, {1360, 842}, {500, 842}),
       6},
      {"passport page, light on dark desk", HD, PASSPORT, LIGHT_DOC, DARK_DESK,
       at({480, 180}, {1400, 180}, {1400, 828}, {480, 828}), 6},
      {"passport page, dark on light desk", HD, PASSPORT, DARK_DOC, LIGHT_DESK,
       at({560, 230}, {1440, 230}, {1440, 850}, {560, 850}), 6},
      {"card rotated 20 degrees", HD, CARD, LIGHT_DOC, DARK_DESK, centred_rect({960, 540}, 880, 555, 20), 8},
      {"card rotated -35 degrees, dark desk light card", HD, CARD, LIGHT_DOC, DARK_DESK,
       centred_rect({900, 560}, 760, 480, -35), 12},
      {"card in perspective", HD, CARD, LIGHT_DOC, DARK_DESK, at({620, 300}, {1300, 330}, {1420, 830}, {480, 790}), 8},
      {"passport page in perspective on light desk", HD, PASSPORT, DARK_DOC, LIGHT_DESK,
       at({500, 200}, {1350, 160}, {1450, 900}, {450, 820}), 8},
      {"card partly shadowed", HD, CARD, LIGHT_DOC, DARK_DESK, at({520, 260}, {1400, 260}, {1400, 815}, {520, 815}), 8,
       SHADOW},
      {"dark card partly shadowed", HD, CARD, DARK_DOC, LIGHT_DESK, centred_rect({940, 560}, 860, 542, -10), 8, SHADOW},
      {"card on a cluttered desk", HD, CARD, LIGHT_DOC, DARK_DESK, centred_rect({1000, 520}, 840, 530, 8), 12, CLUTTER},
      {"dark card on a cluttered light desk", HD, CARD, DARK_DOC, LIGHT_DESK, centred_rect({900, 560}, 820, 517, -12),
       12, CLUTTER},
      {"card touching the left edge", HD, CARD, LIGHT_DOC, DARK_DESK, at({0, 300}, {860, 300}, {860, 842}, {0, 842}),
       10},
      {"card held close, touching the left edge", HD, CARD, LIGHT_DOC, DARK_DESK,
       at({0, 160}, {1200, 160}, {1200, 916}, {0, 916}), 6},
      {"card touching the bottom edge", HD, CARD, DARK_DOC, LIGHT_DESK,
       at({400, 323}, {1600, 323}, {1600, 1079}, {400, 1079}), 6},
      {"card standing in portrait", HD, CARD, LIGHT_DOC, DARK_DESK, centred_rect({960, 540}, 860, 542, 90), 6},
      {"card with rounded corners", HD, CARD, LIGHT_DOC, DARK_DESK, centred_rect({960, 540}, 860, 542, 10), 20,
       ROUNDED},
      {"small card far away", HD, CARD, LIGHT_DOC, DARK_DESK, at({900, 500}, {1330, 500}, {1330, 771}, {900, 771}), 6},
      {"card in a 1280 x 720 frame", {1280, 720}, CARD, LIGHT_DOC, DARK_DESK, centred_rect({640, 360}, 600, 378, 5), 5},
      {"card in a 480 x 360 frame", {480, 360}, CARD, LIGHT_DOC, DARK_DESK, centred_rect({240, 180}, 300, 189, -8), 2},
  };
  // Each case draws its seed by position, so a case inserted in the middle changes the text and
  // noise of those after it; adding at the end leaves the others as they are.
  std::uint64_t seed = 7;
  for (const auto& c : cases) {
    const Scene scene = render_scene(c, seed++);
    const auto found = find_document(scene.image);
    // Asserted because the next check dereferences the result; the cases after a miss are not run.
    ASSERT_TRUE(found) << c.name;
    EXPECT_LE(corner_error(*found, scene.corners), c.tolerance)
        << c.name << ": " << cv::Mat(4, 2, CV_32F, const_cast<cv::Point2f*>(found->data()));
  }
}

TEST(FindDocument, NothingWhereThereIsNoDocument) {
  std::vector<std::pair<std::string, cv::Mat>> frames;
  cv::Mat desk;
  render_desk(HD, DARK_DESK, 1).convertTo(desk, CV_8UC3);
  frames.emplace_back("empty dark desk", desk);
  render_desk(HD, LIGHT_DESK, 2).convertTo(desk, CV_8UC3);
  frames.emplace_back("empty light desk", desk);
  cv::Mat noise(HD, CV_8UC3);
  cv::RNG(3).fill(noise, cv::RNG::UNIFORM, 0, 256);
  frames.emplace_back("noise", noise);
  frames.emplace_back("uniform grey", cv::Mat(HD, CV_8UC3, cv::Scalar(128, 128, 128)));
  frames.emplace_back("tiny", cv::Mat(10, 10, CV_8UC3, cv::Scalar(255, 255, 255)));
  struct Wrong {
    const char* name;
    cv::Size size;
  };
  for (const Wrong& w :
       {Wrong{"square card", {600, 600}}, Wrong{"strip", {1200, 400}}, Wrong{"nearly square", {655, 550}}}) {
    // The ratios are 1, 3 and 655 / 550 = 1.19, all outside the accepted range. These shapes are
    // as clearly drawn as the real cards, so only their proportions can make them fail.
    const SceneSetup setup{
        w.name,    HD,
        w.size,    LIGHT_DOC,
        DARK_DESK, centred_rect({960, 540}, static_cast<float>(w.size.width), static_cast<float>(w.size.height), 0),
        0.0};
    frames.emplace_back(w.name, render_scene(setup, 11).image);
  }
  for (const auto& [name, frame] : frames) EXPECT_FALSE(find_document(frame)) << name;
}

TEST(FindDocument, FramesTooThinForTheWorkingWidthHoldNoDocument) {
  // At the working width of 480 these keep less than one row.
  for (const cv::Size size : {cv::Size(5000, 1), cv::Size(5000, 10), cv::Size(481, 1)}) {
    // For 5000 x 10 the height would be 10 * 480 / 5000 = 0.96, cut to 0 rows. The search has to
    // return nothing here instead of asking for an empty picture.
    const cv::Mat frame(size, CV_8UC3, cv::Scalar(255, 255, 255));
    EXPECT_FALSE(find_document(frame)) << size;
  }
}

TEST(FindDocument, EqualScoresKeepTheFirstCandidateJudged) {
  // Two identical cards: equal contours, equal scores.
  cv::Mat frame(270, 480, CV_8UC1, cv::Scalar(40));
  // The frame has the working width and a single channel, so contours taken here from the first
  // edge map can be compared with the result without scaling.
  const cv::Rect left(30, 60, 190, 120);
  const cv::Rect right(260, 60, 190, 120);
  frame(left).setTo(210);
  frame(right).setTo(210);
  detail::EdgeMaps maps(frame);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(*maps.next(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  // These two assertions guard the premise: with a merged contour or unequal areas there would be
  // no tie to test.
  ASSERT_EQ(contours.size(), 2u);
  ASSERT_EQ(cv::contourArea(contours[0]), cv::contourArea(contours[1]));
  const cv::Rect first = cv::boundingRect(contours[0]);
  const auto found = find_document(frame);
  ASSERT_TRUE(found);
  // The outline may lie slightly outside the card, so the top-left corner is moved 2 pixels
  // inwards before testing which card it belongs to.
  EXPECT_TRUE(first.contains((*found)[0] + cv::Point2f(2, 2)));
}

TEST(FindDocument, DocumentFillingTheWholeFrameIsRejected) {
  cv::Mat frame(270, 480, CV_8UC3, cv::Scalar(30, 30, 30));
  // The patch covers 476 * 266 = 126616 of 129600 pixels, 97.7 %, which is over the 97 % limit.
  // Its ratio of 1.79 would be accepted, so size is what decides.
  frame(cv::Rect(2, 2, 476, 266)).setTo(cv::Scalar(220, 220, 220));
  EXPECT_FALSE(find_document(frame));
}

TEST(FindDocument, SmallFramesAreSearchedWholeAndScalingIsExact) {
  const SceneSetup setup{"small", {480, 270}, CARD, LIGHT_DOC, DARK_DESK, centred_rect({250, 130}, 300, 189, 12), 0.0};
  const cv::Mat small = render_scene(setup, 5).image;
  const auto at_full = find_document(small);
  ASSERT_TRUE(at_full);
  // Doubling every pixel: the area reduction gives the small frame back exactly.
  cv::Mat doubled;
  cv::resize(small, doubled, cv::Size(), 2.0, 2.0, cv::INTER_NEAREST);
  const auto at_double = find_document(doubled);
  ASSERT_TRUE(at_double);
  // Exact equality is intended: the scale is 0.5, so mapping back is a multiplication by 2, which
  // floats do without rounding, and no half-pixel shift may be added.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ((*at_double)[i], (*at_full)[i] * 2.0f);
  // A wider working width keeps the doubled frame whole.
  const auto wide = find_document(doubled, 960);
  ASSERT_TRUE(wide);
  // Here the search runs on the full 960 columns, with other thresholds and edges at work, so the
  // outlines only have to agree closely.
  EXPECT_LE(corner_error(*wide, *at_double), 4.0);
}

TEST(FindDocument, GreyAndFourChannelFramesAreSearchedLikeColour) {
  const SceneSetup setup{"small", {480, 360}, CARD, DARK_DOC, LIGHT_DESK, centred_rect({240, 180}, 320, 202, -6), 0.0};
  const cv::Mat bgr = render_scene(setup, 9).image;
  // Copying a cv::Mat shares its pixels, so without clone a change to the frame would show up in
  // both and go unnoticed.
  const cv::Mat before = bgr.clone();
  const auto colour = find_document(bgr);
  ASSERT_TRUE(colour);
  EXPECT_EQ(cv::norm(bgr, before, cv::NORM_INF), 0.0);  // the frame is left alone
  cv::Mat grey;
  cv::Mat bgra;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  // The frame is 480 wide and is not reduced, so the grey picture made here is what a conversion
  // inside the search would also yield, and the corners can be compared exactly.
  EXPECT_EQ(find_document(grey), colour);
  EXPECT_EQ(find_document(bgra), colour);
}

TEST(FindDocument, BadInput) {
  EXPECT_THROW(find_document(cv::Mat()), cv::Exception);
  EXPECT_THROW(find_document(cv::Mat(0, 0, CV_8UC3)), cv::Exception);
  // A single pixel is valid input without a document, so it gives an empty result; an empty matrix
  // throws.
  EXPECT_FALSE(find_document(cv::Mat(1, 1, CV_8UC3, cv::Scalar(9, 9, 9))));
  EXPECT_FALSE(find_document(cv::Mat(1, 1, CV_8UC1, cv::Scalar(9))));
  EXPECT_THROW(find_document(cv::Mat(100, 100, CV_8UC2, cv::Scalar(0))), cv::Exception);
  EXPECT_THROW(find_document(cv::Mat(100, 100, CV_16UC3, cv::Scalar(0))), cv::Exception);
  EXPECT_THROW(find_document(cv::Mat(100, 100, CV_32FC1, cv::Scalar(0))), cv::Exception);
  // A working width of 0 is an error of the argument, not of the picture, and has its own
  // exception type.
  EXPECT_THROW(find_document(cv::Mat(100, 100, CV_8UC3), 0), std::invalid_argument);
}

// ---- straightening -----------------------------------------------------------------------

namespace {
Quad box(float w, float h) { return at({0, 0}, {w, 0}, {w, h}, {0, h}); }
}  // namespace

TEST(WarpDocument, ResultSizes) {
  struct Case {
    Quad quad;
    int cols;
    int rows;
  };
  // The long side is brought into the range 1100 to 1700 and both sides are cut to integers. For
  // 600 x 950 the scale is 1100 / 950, which turns 600 into 694.7 and so 694. The quads reach far
  // outside the small frame, because the size depends on the quad alone.
  const Case cases[] = {
      {box(800, 504), 1100, 693},     // enlarged, scale 1.375
      {box(1250, 800), 1250, 800},    // kept
      {box(3400, 2144), 1700, 1072},  // reduced, scale 0.5
      {box(535, 300), 1099, 616},     // truncation leaves the long side one short
      {box(1700.5f, 1000), 1700, 999},
      {box(600, 950), 694, 1100},  // portrait stays portrait
      {at({100, 50}, {900, 50}, {900, 554}, {100, 554}), 1100, 693},
  };
  const cv::Mat frame(200, 300, CV_8UC3, cv::Scalar(10, 20, 30));
  for (const auto& c : cases) {
    const cv::Mat out = warp_document(frame, c.quad);
    EXPECT_EQ(out.cols, c.cols) << c.quad[2];
    EXPECT_EQ(out.rows, c.rows) << c.quad[2];
    EXPECT_EQ(out.type(), frame.type());
  }
  EXPECT_EQ(warp_document(frame, box(800, 504), 500, 600).size(), cv::Size(600, 378));
  // The long side of 100 is below the minimum of 1000, but the result stops at the maximum of 500.
  EXPECT_EQ(warp_document(frame, box(100, 50), 1000, 500).size(), cv::Size(500, 250));  // the upper bound wins
}

TEST(WarpDocument, KeepsTypeAndChannels) {
  for (const int type : {CV_8UC1, CV_8UC3, CV_8UC4}) {
    const cv::Mat frame(300, 400, type, cv::Scalar::all(77));
    // 399 lies between the bounds of 100 and 800, so nothing is scaled and the expected size is
    // that of the quad.
    const cv::Mat out = warp_document(frame, box(399, 299), 100, 800);
    EXPECT_EQ(out.type(), type);
    EXPECT_EQ(out.size(), cv::Size(399, 299));
    EXPECT_EQ(cv::norm(out, cv::Mat(out.size(), type, cv::Scalar::all(77)), cv::NORM_INF), 0.0);
  }
}

TEST(WarpDocument, CornersLandOnCornerPixelsInTheQuadsOrientation) {
  // Each frame corner has its own colour; the quad spans corner pixel centre to centre.
  cv::Mat frame(800, 1300, CV_8UC3, cv::Scalar(128, 128, 128));
  const cv::Vec3b tl(255, 0, 0), tr(0, 255, 0), br(0, 0, 255), bl(255, 255, 0);
  frame.at<cv::Vec3b>(0, 0) = tl;
  frame.at<cv::Vec3b>(0, 1299) = tr;
  frame.at<cv::Vec3b>(799, 1299) = br;
  frame.at<cv::Vec3b>(799, 0) = bl;
  const Quad q = box(1299, 799);
  const cv::Mat out = warp_document(frame, q);
  // The quad is 1299 long, within the default bounds, so it keeps its size. The result has one
  // column fewer than the frame, so its last column, 1298, must show the frame's column 1299.
  ASSERT_EQ(out.size(), cv::Size(1299, 799));
  EXPECT_EQ(out.at<cv::Vec3b>(0, 0), tl);
  EXPECT_EQ(out.at<cv::Vec3b>(0, 1298), tr);
  EXPECT_EQ(out.at<cv::Vec3b>(798, 1298), br);
  EXPECT_EQ(out.at<cv::Vec3b>(798, 0), bl);
  // The corner order of the argument does not matter.
  const Quad shuffled = {q[2], q[0], q[3], q[1]};
  // Must match to the last pixel, because the corners are put in order before the transform is
  // built.
  EXPECT_EQ(cv::norm(warp_document(frame, shuffled), out, cv::NORM_INF), 0.0);
}

TEST(WarpDocument, StraightensAFoundCardWithoutTurningIt) {
  const SceneSetup setup{"card", HD, CARD, LIGHT_DOC, DARK_DESK, centred_rect({960, 540}, 860, 542, 15), 0.0};
  Scene scene = render_scene(setup, 21);
  // A red patch in the card's top-left corner, whichever way it lies.
  const cv::Point2f along = (scene.corners[1] - scene.corners[0]) * 0.1f;
  const cv::Point2f down = (scene.corners[3] - scene.corners[0]) * 0.15f;
  // The patch covers 3 to 13 % of the card's width and 4.5 to 19.5 % of its height, so the point
  // sampled later at 8 % and 12 % is its middle and tolerates small corner errors.
  const cv::Point2f o = scene.corners[0] + along * 0.3f + down * 0.3f;
  const std::vector<cv::Point> patch = {o, o + along, o + along + down, o + down};
  cv::fillConvexPoly(scene.image, patch, cv::Scalar(0, 0, 255));
  const auto found = find_document(scene.image);
  ASSERT_TRUE(found);
  const cv::Mat out = warp_document(scene.image, *found);
  EXPECT_EQ(out.cols, 1100);
  EXPECT_GT(out.cols, out.rows);
  // The limits on blue and green matter: the light paper has a red value of 232 and would pass on
  // red alone.
  const auto red = [](const cv::Mat& m, cv::Point p) {
    const cv::Vec3b v = m.at<cv::Vec3b>(p);
    return v[2] > 200 && v[0] < 60 && v[1] < 60;
  };
  EXPECT_TRUE(red(out, {out.cols * 8 / 100, out.rows * 12 / 100}));
  // The same card upside down gives an upside-down result.
  cv::Mat turned;
  cv::rotate(scene.image, turned, cv::ROTATE_180);
  const auto found_turned = find_document(turned);
  ASSERT_TRUE(found_turned);
  const cv::Mat out_turned = warp_document(turned, *found_turned);
  // After a half turn the patch's middle moves from 8 % and 12 % to 92 % and 88 %. Corners are
  // named by their place in the frame, so the warp does not turn the card upright.
  EXPECT_TRUE(red(out_turned, {out_turned.cols * 92 / 100, out_turned.rows * 88 / 100}));
  EXPECT_FALSE(red(out_turned, {out_turned.cols * 8 / 100, out_turned.rows * 12 / 100}));
}

TEST(WarpDocument, OutsideTheFrameRepeatsItsEdge) {
  cv::Mat frame(80, 100, CV_8UC1);
  // Each column has its own grey, 100 at the left edge to 199 at the right, so an output pixel
  // tells which column it came from.
  for (int x = 0; x < frame.cols; ++x) frame.col(x).setTo(100 + x);
  const cv::Mat out = warp_document(frame, at({-50, 0}, {99, 0}, {99, 79}, {-50, 79}), 149, 1000);
  ASSERT_EQ(out.size(), cv::Size(149, 79));
  // Output column x samples frame column -50 + x * 149 / 148. For x = 44 that is about -5.7, still
  // left of the frame, so the value of column 0 is repeated.
  for (int x = 0; x < 45; ++x) EXPECT_EQ(out.at<uchar>(40, x), 100) << x;
  EXPECT_EQ(out.at<uchar>(40, 148), 199);
}

TEST(WarpDocument, DegenerateQuadsThrow) {
  const cv::Mat frame(100, 100, CV_8UC3, cv::Scalar(1, 2, 3));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The hair-thin quad is finite and its corners are distinct, but its height of 0.0001 times 1.1
  // is cut to 0 rows. The others have no height or no usable length.
  const std::pair<const char*, Quad> cases[] = {
      {"all corners at one point", at({5, 5}, {5, 5}, {5, 5}, {5, 5})},
      {"no height", at({0, 10}, {50, 10}, {50, 10}, {0, 10})},
      {"hair-thin", box(1000, 1e-4f)},
      {"NaN corner", at({0, 0}, {nan, 0}, {50, 30}, {0, 30})},
      {"all NaN", at({nan, nan}, {nan, nan}, {nan, nan}, {nan, nan})},
      {"infinite corner", at({0, 0}, {inf, 0}, {50, 30}, {0, 30})},
  };
  for (const auto& [name, q] : cases) EXPECT_THROW(warp_document(frame, q), std::invalid_argument) << name;
  EXPECT_THROW(warp_document(frame, box(80, 50), 1100, 0), std::invalid_argument);
}

TEST(WarpDocument, OddQuadsAndFramesDoNotCrash) {
  const cv::Mat frame(100, 100, CV_8UC3, cv::Scalar(1, 2, 3));
  // A 45-degree square puts one point in two corners; the transform is then singular.
  const cv::Mat diamond = warp_document(frame, at({50, 0}, {100, 50}, {50, 100}, {0, 50}), 100, 200);
  // Its corners in order are (50, 0) twice, (100, 50) and (50, 100), with mean sides of about 35.4
  // and 85.4. That gives a valid size, so a picture must come back; its content is not checked.
  EXPECT_FALSE(diamond.empty());
  EXPECT_THROW(warp_document(cv::Mat(), box(80, 50)), cv::Exception);
  // Nearly all samples fall outside a one-pixel frame, and repeating the edge fills them with that
  // pixel's colour.
  EXPECT_EQ(warp_document(cv::Mat(1, 1, CV_8UC3, cv::Scalar(4, 5, 6)), box(80, 50)).at<cv::Vec3b>(10, 10),
            cv::Vec3b(4, 5, 6));
}
