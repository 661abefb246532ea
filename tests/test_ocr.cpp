// The OCR engine (model-free steps, then the real runtime and models) and the scanner's OCR
// steps (with a scripted engine where the real one cannot produce the case).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "pellaro/base/text.h"
#include "pellaro/mrz/checks.h"
#include "pellaro/mrz/parse.h"
#include "pellaro/ocr/detail/pool.h"
#include "pellaro/ocr/detector.h"
#include "pellaro/ocr/engine.h"
#include "pellaro/ocr/recognizer.h"
#include "pellaro/ocr/runtime.h"
#include "pellaro/scan/detail/ocr_steps.h"
#include "support/scripted_engine.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace pellaro;
using pellaro::fakes::item;
using pellaro::fakes::ScopedOcrFactory;
using pellaro::fakes::ScriptedEngine;
using pellaro::support::TempDir;

namespace {

const std::string kFixtures = std::string(PELLARO_SOURCE_DIR) + "/tests/fixtures/ocr/";

cv::Mat fixture(const std::string& name) {
  // imread reports a missing or unreadable file by returning an empty matrix, not by throwing, so
  // the check below turns that into an error that names the fixture.
  cv::Mat img = cv::imread(kFixtures + name, cv::IMREAD_COLOR);
  if (img.empty()) throw std::runtime_error("missing fixture " + name);
  return img;
}

std::vector<std::string> texts(const std::vector<TextBox>& boxes) {
  std::vector<std::string> out;
  for (const auto& b : boxes) out.push_back(b.text);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- sizes and layout

TEST(OcrSizes, BoundsOnTheImage) {
  // An empty optional stands for an image left at its own size; 2000x30 sits on both limits and is
  // still left alone. Otherwise the sides are scaled and then rounded to multiples of 32: 1500x25
  // grows by 1.2 to 1800x30, and 1800 / 32 = 56.25 gives 56 * 32 = 1792, while 30 becomes 32.
  // 4000x40 halves to 2000x20, and 20 / 32 = 0.625 still rounds up to one step of 32.
  struct Case {
    cv::Size in;
    std::optional<cv::Size> out;
  };
  const Case cases[] = {
      {{1500, 260}, std::nullopt},
      {{552, 34}, std::nullopt},
      {{2000, 30}, std::nullopt},
      {{4000, 40}, cv::Size(1984, 32)},
      {{1500, 25}, cv::Size(1792, 32)},
      {{1, 1}, cv::Size(32, 32)},
      {{40, 4000}, cv::Size(32, 1984)},
      {{3000, 3000}, cv::Size(1984, 1984)},
      // Strips thinner than 1:160 grow to a long side of 4800 at most, keeping a row of 32.
      {{160, 1}, cv::Size(4800, 32)},
      {{1600, 1}, cv::Size(4800, 32)},
      {{1, 2000}, cv::Size(32, 4800)},
      {{479, 1}, cv::Size(4800, 32)},
      {{1600, 20}, cv::Size(2400, 32)},
      {{2000, 10}, cv::Size(4800, 32)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in);
    EXPECT_EQ(ocr::bounded_size(c.in), c.out);
  }
  // A side that rounds to nothing is an error, not an empty image.
  EXPECT_THROW(ocr::bounded_size({4000, 8}), std::invalid_argument);
  // Brought down to a long side of 2000, this leaves a height of 5, and 5 / 32 rounds to zero
  // steps.
  EXPECT_THROW(ocr::bounded_size({20000, 50}), std::invalid_argument);
  // The width halves to 15, just under half of 32, so it rounds to nothing; the 40 wide case in
  // the table halves to 20 and keeps one step.
  EXPECT_THROW(ocr::bounded_size({30, 4000}), std::invalid_argument);
}

TEST(OcrSizes, LetterboxAndDetectorInput) {
  // The expected pad is the number of rows added on one side, top or bottom. A strip more than
  // eight times as wide as high is padded towards a height of twice width / 8: 1600x150 aims at 2
  // * 200 = 400, and (400 - 150) / 2 = 125. At exactly 8:1, as with 800x100, nothing is added, but
  // 801x100 already gets (200 - 100) / 2 = 50. 100x30 is padded for its low height, to 60 rows.
  struct Pad {
    cv::Size in;
    int pad;
  };
  for (const Pad& c : {Pad{{1600, 150}, 125}, Pad{{100, 30}, 15}, Pad{{1400, 356}, 0}, Pad{{1500, 260}, 0},
                       Pad{{800, 100}, 0}, Pad{{801, 100}, 50}, Pad{{808, 100}, 51}}) {
    SCOPED_TRACE(::testing::Message() << c.in);
    EXPECT_EQ(ocr::letterbox_pad(c.in), c.pad);
  }
  // The short side is brought up to 736 and both sides are rounded to multiples of 32: 1500x260
  // grows by 736 / 260 to about 4246 wide, which is 132.7 steps, so 133 * 32 = 4256. Halves go to
  // the even step: 1072 / 32 = 33.5 gives 34 (1088), but 1040 / 32 = 32.5 gives 32 (1024). For
  // 2000x4 the height comes out as 0 here and no exception is expected, unlike in bounded_size.
  struct Det {
    cv::Size in;
    cv::Size out;
  };
  for (const Det& c : {Det{{1500, 260}, {4256, 736}}, Det{{1400, 356}, {2880, 736}}, Det{{1599, 742}, {1600, 736}},
                       Det{{1700, 1072}, {1696, 1088}}, Det{{1040, 800}, {1024, 800}}, Det{{1600, 1200}, {1600, 1216}},
                       // A thin strip grows until its long side reaches 4800, not its short side 736.
                       Det{{60, 1300}, {224, 4800}}, Det{{2000, 32}, {4800, 64}}, Det{{32, 2000}, {64, 4800}},
                       Det{{2000, 4}, {4800, 0}}, Det{{1600, 245}, {4800, 736}}, Det{{1600, 250}, {4704, 736}}}) {
    SCOPED_TRACE(::testing::Message() << c.in);
    EXPECT_EQ(ocr::det_input_size(c.in), c.out);
  }
}

TEST(OcrSizes, RecognitionWidths) {
  // Crops are scaled to a height of 48, so the width is 48 times the aspect ratio, with a batch
  // never narrower than 320. 300x48 therefore keeps its 300 inside a batch of 320, while 1500x38
  // gives 1894.7, which is cut to 1894, not rounded up.
  struct Case {
    cv::Size crop;
    int batch;
    int width;
  };
  const Case cases[] = {{{1200, 40}, 1440, 1440}, {{300, 48}, 320, 300}, {{1500, 38}, 1894, 1894},
                        {{321, 48}, 321, 321},    {{552, 34}, 779, 779}, {{2688, 32}, 4032, 4032}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.crop);
    const double ratio = static_cast<double>(c.crop.width) / c.crop.height;
    EXPECT_EQ(ocr::batch_width(ratio), c.batch);
    EXPECT_EQ(ocr::crop_width(ratio, c.batch), c.width);
  }
  // A narrow crop in a batch made wide by another keeps its own width.
  EXPECT_EQ(ocr::crop_width(300.0 / 48, ocr::batch_width(1200.0 / 40)), 300);
}

TEST(OcrLayout, PlanesInStoredChannelOrderAndZeroPadding) {
  cv::Mat px(1, 2, CV_8UC3);
  // Two pixels with different values in every channel make a swapped channel or a mix-up of
  // interleaved and planar layout visible. Values map from 0..255 to -1..1, so 51 becomes 51 /
  // 127.5 - 1 = -0.6 and 102 becomes -0.2.
  px.at<cv::Vec3b>(0, 0) = {0, 255, 51};
  px.at<cv::Vec3b>(0, 1) = {255, 0, 102};
  const auto det = ocr::det_input(px);
  ASSERT_EQ(det.size(), 6U);
  EXPECT_FLOAT_EQ(det[0], -1.0F);  // plane 0 holds the first stored channel
  EXPECT_FLOAT_EQ(det[1], 1.0F);
  EXPECT_FLOAT_EQ(det[2], 1.0F);
  EXPECT_FLOAT_EQ(det[3], -1.0F);
  EXPECT_NEAR(det[4], -0.6F, 1e-6);
  EXPECT_NEAR(det[5], -0.2F, 1e-6);

  // At 48 rows the crop needs no scaling, so its 96 columns fill columns 0 to 95 of a row of 320
  // and the padding starts at column 96.
  const cv::Mat white(48, 96, CV_8UC3, cv::Scalar::all(255));
  const auto rec = ocr::rec_input({&white}, 320);
  ASSERT_EQ(rec.size(), 3U * 48 * 320);
  for (const std::size_t plane : {0U, 1U, 2U}) {
    // Each plane holds 48 rows of 320 values, one plane after the other, so the last check below
    // looks at the bottom right corner of the plane.
    const std::size_t base = plane * 48 * 320;
    EXPECT_FLOAT_EQ(rec[base + 95], 1.0F);
    EXPECT_FLOAT_EQ(rec[base + 96], 0.0F);  // padding is mid-grey, not black
    EXPECT_FLOAT_EQ(rec[base + 47 * 320 + 319], 0.0F);
  }
}

// ---------------------------------------------------------------- boxes

TEST(OcrBoxes, RescaleRoundsInFloat) {
  EXPECT_EQ(ocr::rescale_coord(10.5F, 640, 1920), 31);  // 31.499998, not 31.5
  // Results are clamped to 0 and to the full size, so 1920 itself is a valid coordinate and not
  // 1919.
  EXPECT_EQ(ocr::rescale_coord(-2.0F, 640, 1920), 0);
  EXPECT_EQ(ocr::rescale_coord(700.0F, 640, 1920), 1920);
  EXPECT_EQ(ocr::rescale_coord(1.0F, 4, 2), 0);  // 0.5 to even
  EXPECT_EQ(ocr::rescale_coord(3.0F, 4, 2), 2);  // 1.5 to even
}

TEST(OcrBoxes, RectangleOfTextOnTheMap) {
  // Text at x 20..79, y 10..29 of a 100x50 map: dilated by one pixel, grown by
  // area * 1.6 / perimeter = 12 on every side, clipped to the image.
  cv::Mat prob = cv::Mat::zeros(50, 100, CV_32F);
  prob(cv::Rect(20, 10, 60, 20)).setTo(0.9);
  const auto same = ocr::boxes_from_map(prob, prob.size());
  ASSERT_EQ(same.size(), 1U);
  // Corners run clockwise from the top left. The sides are 20 - 12 = 8, 80 + 12 = 92 and 30 + 12 =
  // 42; the top would be 10 - 12 = -2 and is clipped to 0.
  const ocr::Box expected = {cv::Point2f(8, 0), cv::Point2f(92, 0), cv::Point2f(92, 42), cv::Point2f(8, 42)};
  EXPECT_EQ(same[0], expected);

  // On an image twice the map's size every corner scales, and the clamp uses the image.
  const auto twice = ocr::boxes_from_map(prob, {200, 100});
  ASSERT_EQ(twice.size(), 1U);
  // The bottom edge of 84 lies beyond the map's 50 rows, so clamping to the map instead of the
  // image would show up here.
  const ocr::Box doubled = {cv::Point2f(16, 0), cv::Point2f(184, 0), cv::Point2f(184, 84), cv::Point2f(16, 84)};
  EXPECT_EQ(twice[0], doubled);
}

TEST(OcrBoxes, WeakThinOrTinyRegionsGiveNoBox) {
  struct Case {
    const char* what;
    cv::Rect rect;
    float p;
  };
  // The first two cases reuse the rectangle that gave a box at 0.9 in the test above, so only the
  // lower probability can reject them. The last has full probability, so only its height of one
  // pixel can.
  for (const Case& c :
       {Case{"below the map threshold", {20, 10, 60, 20}, 0.3F},
        Case{"below the box threshold", {20, 10, 60, 20}, 0.45F}, Case{"too thin", {20, 10, 60, 1}, 1.0F}}) {
    SCOPED_TRACE(c.what);
    cv::Mat prob = cv::Mat::zeros(50, 100, CV_32F);
    prob(c.rect).setTo(c.p);
    EXPECT_TRUE(ocr::boxes_from_map(prob, prob.size()).empty());
  }
}

TEST(OcrBoxes, SlantedTextKeepsCornerRoles) {
  cv::Mat prob = cv::Mat::zeros(200, 300, CV_32F);
  // The quad drops 30 pixels over a run of 200, and its left side leans as well, so no two corners
  // share an x or a y and a wrong corner order breaks one of the comparisons below.
  const std::vector<cv::Point> quad = {{40, 60}, {240, 90}, {235, 125}, {35, 95}};
  cv::fillPoly(prob, std::vector<std::vector<cv::Point>>{quad}, cv::Scalar(1.0));
  const auto boxes = ocr::boxes_from_map(prob, prob.size());
  ASSERT_EQ(boxes.size(), 1U);
  // Only the relations between corners are checked, because the exact coordinates depend on how
  // the rectangle is fitted and grown.
  const ocr::Box& b = boxes[0];
  EXPECT_LT(b[0].x, b[1].x);  // top-left left of top-right
  EXPECT_LT(b[0].y, b[3].y);  // top-left above bottom-left
  EXPECT_LT(b[1].y, b[2].y);
  EXPECT_LT(b[3].x, b[2].x);
  EXPECT_LT(b[0].y, b[1].y);  // slanting down to the right
}

TEST(OcrBoxes, ReadingOrder) {
  // A box of 5x5 whose first corner is the given point, so that corner alone identifies the box
  // after sorting.
  const auto at = [](float x, float y) {
    return ocr::Box{cv::Point2f(x, y), cv::Point2f(x + 5, y), cv::Point2f(x + 5, y + 5), cv::Point2f(x, y + 5)};
  };
  // Boxes are ordered by y, and neighbours less than 10 apart in y are then put left to right. In
  // the first case (20, 8) moves ahead of (30, 0); (10, 16) is then compared with (30, 0), 16
  // away, and stays last although it is only 8 below the other box. In the second, (10, 55) is
  // exactly 10 below (200, 45) and so counts as a new line.
  struct Case {
    std::vector<cv::Point2f> in;
    std::vector<cv::Point2f> out;
  };
  const Case cases[] = {
      {{{30, 0}, {20, 8}, {10, 16}}, {{20, 8}, {30, 0}, {10, 16}}},
      {{{100, 50}, {10, 55}, {200, 45}}, {{100, 50}, {200, 45}, {10, 55}}},
      {{{50, 30}, {10, 30}, {5, 100}}, {{10, 30}, {50, 30}, {5, 100}}},
      {{{10, 0}, {5, 10}}, {{10, 0}, {5, 10}}},  // 10 apart: separate lines
  };
  for (const auto& c : cases) {
    std::vector<ocr::Box> boxes;
    for (const auto& p : c.in) boxes.push_back(at(p.x, p.y));
    ocr::sort_boxes(boxes);
    std::vector<cv::Point2f> got;
    for (const auto& b : boxes) got.push_back(b[0]);
    EXPECT_EQ(got, c.out);
  }
}

TEST(OcrBoxes, CropUsesFullSizeAndTurnsTallText) {
  cv::Mat img(100, 200, CV_8UC3, cv::Scalar::all(255));
  img(cv::Rect(50, 20, 40, 10)).setTo(cv::Scalar(0, 0, 0));
  // The crop is 90 - 50 = 40 wide and 30 - 20 = 10 high, taken at the image's own scale; the pixel
  // at its centre must be black, which shows that it came from the right place.
  const ocr::Box wide = {cv::Point2f(50, 20), cv::Point2f(90, 20), cv::Point2f(90, 30), cv::Point2f(50, 30)};
  const cv::Mat crop = ocr::crop_box(img, wide);
  EXPECT_EQ(crop.size(), cv::Size(40, 10));
  EXPECT_EQ(crop.at<cv::Vec3b>(5, 20), cv::Vec3b(0, 0, 0));

  const ocr::Box tall = {cv::Point2f(10, 10), cv::Point2f(20, 10), cv::Point2f(20, 25), cv::Point2f(10, 25)};
  EXPECT_EQ(ocr::crop_box(img, tall).size(), cv::Size(15, 10));  // 15 / 10 >= 1.5: turned
  // 14 / 10 = 1.4 stays below the limit of 1.5, so this crop keeps its orientation.
  const ocr::Box squarish = {cv::Point2f(10, 10), cv::Point2f(20, 10), cv::Point2f(20, 24), cv::Point2f(10, 24)};
  EXPECT_EQ(ocr::crop_box(img, squarish).size(), cv::Size(10, 14));
}

TEST(OcrBoxes, ItemsBackInTheImageGivenWithoutBlankOrWeakTexts) {
  // A 1500x25 strip read at 1792x32 with 10 rows of letterbox.
  const ocr::Bounded bounded{cv::Mat(), 25.0 / 32, 1500.0 / 1792};
  const cv::Size input(1500, 25);
  const auto rect = [](float x0, float y0, float x1, float y1) {
    return ocr::Box{cv::Point2f(x0, y0), cv::Point2f(x1, y0), cv::Point2f(x1, y1), cv::Point2f(x0, y1)};
  };
  // Boxes and readings are paired by index. The pad of 10 comes off y before scaling: in the first
  // box 12 becomes 2 * 25 / 32 = 1.5625 and 26 becomes 12.5, while x 896 becomes 750. The fifth
  // box overshoots on purpose: 2 - 10 is negative, 1800 scales to about 1507, and 51 to about 32.
  const std::vector<ocr::Box> boxes = {rect(3, 12, 896, 26),   rect(0, 10, 50, 40),  rect(60, 10, 90, 40),
                                       rect(100, 10, 200, 40), rect(0, 2, 1800, 51), rect(300, 10, 400, 40)};
  // Only three survive: the empty and the whitespace-only texts go despite their high scores, and
  // 0.49999 goes while exactly 0.5 stays.
  const std::vector<std::pair<std::string, double>> readings = {{"L898", 0.9},     {"", 0.99},    {" \t ", 0.99},
                                                                {"WEAK", 0.49999}, {"EDGE", 0.5}, {"LAST", 0.7}};
  const auto items = ocr::make_items(boxes, readings, 10, bounded, input);
  ASSERT_EQ(items.size(), 3U);
  EXPECT_EQ(items[0].text, "L898");
  EXPECT_EQ(items[0].score, 0.9);
  EXPECT_EQ(items[0].points[0], cv::Point2f(2.51116085F, 1.5625F));  // float products: not 2.5111606
  EXPECT_EQ(items[0].points[2], cv::Point2f(750.0F, 12.5F));
  // Clamped to the image itself: 0 and the full width and height, not width - 1.
  EXPECT_EQ(items[1].text, "EDGE");
  EXPECT_EQ(items[1].score, 0.5);
  EXPECT_EQ(items[1].points[0], cv::Point2f(0.0F, 0.0F));
  EXPECT_EQ(items[1].points[2], cv::Point2f(1500.0F, 25.0F));
  // Each score stays with its own text once the blank ones are gone.
  EXPECT_EQ(items[2].text, "LAST");
  EXPECT_EQ(items[2].score, 0.7);
}

// ---------------------------------------------------------------- decoding

TEST(OcrDecode, GreedyCtc) {
  // Index 0 is the blank of the decoder and the last entry is the space, the same layout
  // read_classes produces.
  const std::vector<std::string> classes = {"", "A", "B", "é", " "};
  struct Case {
    const char* what;
    std::vector<int> steps;  // winning class per time step
    std::string text;
  };
  const Case cases[] = {
      {"repeats collapse", {1, 1, 2, 2, 2}, "AB"},
      {"a blank separates equal letters", {1, 0, 1}, "AA"},
      {"blanks only", {0, 0, 0}, ""},
      {"leading and trailing blanks", {0, 3, 4, 2, 0}, "é B"},
      {"the space class", {4, 4, 1}, " A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The table is laid out step by step with one value per class; 0.01 everywhere else leaves a
    // single clear winner in each step.
    std::vector<float> probs(c.steps.size() * classes.size(), 0.01F);
    for (std::size_t t = 0; t < c.steps.size(); ++t) probs[t * classes.size() + c.steps[t]] = 0.9F;
    const auto [text, score] = ocr::ctc_decode(probs.data(), c.steps.size(), classes.size(), classes);
    EXPECT_EQ(text, c.text);
    // The score averages the kept characters only, and a text without any scores 0 instead of
    // dividing by zero. The float 0.9 is slightly off the double 0.9; rounding to five decimals
    // brings it back.
    EXPECT_DOUBLE_EQ(score, c.text.empty() ? 0.0 : 0.9);
  }
}

TEST(OcrDecode, ScoreRounding) {
  EXPECT_EQ(ocr::round5(0.123455), 0.12345);  // the binary value lies below the tie
  EXPECT_EQ(ocr::round5(0.1234550029039383), 0.12346);
  // Steps 0.5 and 0.50001 average 0.500005, which must come out as 0.5 (half to even on
  // x * 1e5), while rounding the decimal would give 0.50001.
  const std::vector<std::string> classes = {"", "A", "B"};
  // Two steps of three classes each: the first picks A with 0.5, the second picks B with 0.50001
  // over A with 0.49999. Scaled by 1e5 the average is 50000.5, which goes to the even 50000.
  const std::vector<float> probs = {0.0F, 0.5F, 0.4F, 0.0F, 0.49999F, 0.50001F};
  const auto [text, score] = ocr::ctc_decode(probs.data(), 2, classes.size(), classes);
  EXPECT_EQ(text, "AB");
  EXPECT_EQ(score, 0.5);
}

TEST(OcrDecode, PairwiseSumMatchesPlainSumOnExactValues) {
  std::vector<double> v;
  // Multiples of 0.25 this small add up without rounding, so the order of the additions cannot
  // change the total and exact equality with 0.125 * n * (n + 1) is fair. For n = 300 that is
  // 11287.5.
  for (int i = 1; i <= 300; ++i) v.push_back(i * 0.25);
  // Lengths on and next to 8 and 128, along with the empty and the single-element sum, would
  // expose a term dropped or counted twice where the work is split.
  for (const std::size_t n : {0U, 1U, 7U, 8U, 9U, 128U, 129U, 300U}) {
    EXPECT_EQ(ocr::pairwise_sum(v.data(), n), 0.125 * static_cast<double>(n) * static_cast<double>(n + 1)) << n;
  }
}

TEST(OcrDictionary, EntriesAsWrittenBetweenBlankAndSpace) {
  TempDir dir;
  const auto path = (dir.path() / "keys.txt").string();
  // Binary mode keeps the "\r\n" as written on every platform. The reader must drop the carriage
  // return but keep the spaces around c, since trimming would change what that class prints.
  std::ofstream(path, std::ios::binary) << "a\nb\r\n c \n<\n";
  EXPECT_EQ(ocr::read_classes(path), (std::vector<std::string>{"", "a", "b", " c ", "<", " "}));
  // Without a newline at the end the last entry still counts, and with one, as above, no empty
  // entry is added.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "x\ny";
  EXPECT_EQ(ocr::read_classes(path), (std::vector<std::string>{"", "x", "y", " "}));
  EXPECT_THROW(ocr::read_classes((dir.path() / "none.txt").string()), std::runtime_error);
}

// ---------------------------------------------------------------- scanner steps, scripted

namespace {

TextBox box(std::string text, double score, double x0, double y0, double x1, double y1) {
  return {std::move(text), score, x0, y0, x1, y1};
}

// Boxes of height h centred at (x0 + 5, yc).
TextBox centred(std::string text, double x0, double yc, double h, double score = 0.9) {
  return box(std::move(text), score, x0, yc - h / 2, x0 + 10, yc + h / 2);
}

// Takes the texts of the rows and checks on the way that each row's string agrees with the text of
// its merged box.
std::vector<std::string> row_texts(const std::vector<std::pair<std::string, TextBox>>& rows) {
  std::vector<std::string> out;
  for (const auto& [t, b] : rows) {
    EXPECT_EQ(t, b.text);
    out.push_back(t);
  }
  return out;
}

}  // namespace

TEST(ScannerRows, Grouping) {
  // Boxes are taken from top to bottom, and one joins the current row if its centre is less than
  // half the taller height from the row's mean. At height 20 the limit is 10, so 9.9 joins and 10
  // does not. With centres at 100 and 104 the mean is 102, so a box at 108 is 6 away, over the
  // limit of 5, although it is only 4 from its neighbour. Inside a row the boxes then run left to
  // right.
  struct Case {
    const char* what;
    std::vector<TextBox> boxes;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"centres 10 apart at height 20", {centred("a", 0, 100, 20), centred("b", 20, 110, 20)}, {"a", "b"}},
      {"centres 9.9 apart at height 20", {centred("a", 0, 100, 20), centred("b", 20, 109.9, 20)}, {"ab"}},
      {"the taller height counts", {centred("a", 0, 100, 40), centred("b", 20, 119.9, 10)}, {"ab"}},
      {"20 from a tall row is too far", {centred("a", 0, 100, 40), centred("b", 20, 120, 10)}, {"a", "b"}},
      {"measured against the row's mean",
       {centred("a", 0, 100, 10), centred("b", 20, 104, 10), centred("c", 40, 108, 10)},
       {"ab", "c"}},
      {"only the latest row takes boxes",
       {centred("a", 0, 100, 40), centred("b", 0, 130, 10), centred("c", 20, 112, 10)},
       {"ac", "b"}},
      {"input order does not matter", {centred("R", 50, 100, 20), centred("L", 10, 101, 20)}, {"LR"}},
      {"equal centres keep the input order", {centred("x", 30, 100, 20), centred("y", 30, 100, 20)}, {"xy"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(row_texts(scanner::detail::rows(c.boxes)), c.rows);
  }
}

TEST(ScannerRows, JoinerAndMergedBox) {
  // The boxes are given right to left and with slightly different tops and bottoms, so ordering
  // and merging both have something to do.
  const std::vector<TextBox> boxes = {box("DOS", 0.6, 50, 12, 90, 31), box("UNO", 0.9, 10, 10, 40, 30)};
  const std::vector<TextBox> before = boxes;
  EXPECT_EQ(row_texts(scanner::detail::rows(boxes)), std::vector<std::string>{"UNODOS"});
  const auto rows = scanner::detail::rows(boxes, " ");
  ASSERT_EQ(rows.size(), 1U);
  const TextBox& m = rows[0].second;
  EXPECT_EQ(m.text, "UNO DOS");
  // A merged row takes the lowest of its scores, and its box spans all members: the top comes from
  // UNO and the bottom of 31 from DOS.
  EXPECT_EQ(m.score, 0.6);
  EXPECT_EQ(m.x0, 10);
  EXPECT_EQ(m.y0, 10);
  EXPECT_EQ(m.x1, 90);
  EXPECT_EQ(m.y1, 31);
  ASSERT_EQ(boxes.size(), before.size());
  // Grouping sorts, so this makes sure the caller's own list keeps its order.
  for (std::size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(boxes[i].text, before[i].text);

  // A one-box row gives that box back.
  const auto single = scanner::detail::rows({box("SOLO", 0.7, 1, 2, 3, 4)});
  ASSERT_EQ(single.size(), 1U);
  const TextBox& s = single[0].second;
  EXPECT_EQ(std::tie(s.text, s.score, s.x0, s.y0, s.x1, s.y1),
            std::make_tuple(std::string("SOLO"), 0.7, 1.0, 2.0, 3.0, 4.0));
}

TEST(ScannerOcr, RunOcrTurnsPolygonsIntoBoxes) {
  // The first callback answers whole-image reads and the second single-line reads; the one a test
  // does not expect to need is left null. Each side of the expected box comes from a different
  // corner of the polygon: left from the first, top from the second, right from the third and
  // bottom from the fourth.
  const auto engine = std::make_shared<ScriptedEngine>(
      [](const cv::Mat&) {
        return std::vector<ocr::OcrItem>{
            {{cv::Point2f(10, 20), cv::Point2f(50, 10), cv::Point2f(60, 40), cv::Point2f(20, 50)}, "Inclinado ", 0.31},
            item("", 0.2, 1, 2, 3, 4),
        };
      },
      nullptr);
  ScopedOcrFactory scope(engine);
  const auto boxes = scanner::detail::run_ocr(cv::Mat(10, 10, CV_8UC3));
  ASSERT_EQ(boxes.size(), 2U);
  const TextBox& b = boxes[0];
  EXPECT_EQ(std::tie(b.text, b.score, b.x0, b.y0, b.x1, b.y1),
            std::make_tuple(std::string("Inclinado "), 0.31, 10.0, 10.0, 60.0, 50.0));
  EXPECT_EQ(boxes[1].text, "");  // kept, whatever its text or score
}

TEST(ScannerOcr, RecognizeStrip) {
  struct Case {
    std::string read;
    std::string strip;
  };
  // A strip needs at least four characters, counted as code points: "ÑÑÑ" takes six bytes in UTF-8
  // but is only three characters and is dropped. Spaces count and are kept, and the low score of
  // 0.1 does not matter.
  const Case cases[] = {{"ABC", ""}, {"ABCD", "ABCD"}, {"ÑÑÑ", ""}, {"ÑAÑA", "ÑAÑA"}, {"", ""}, {" AB ", " AB "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    // The scope lives for one pass of the loop, so every case gets an engine of its own and the
    // captured reference to the case stays valid while it is used.
    ScopedOcrFactory scope(std::make_shared<ScriptedEngine>(nullptr, [&](const cv::Mat&) {
      return std::pair<std::string, double>{c.read, 0.1};
    }));
    EXPECT_EQ(scanner::detail::recognize_strip(cv::Mat(20, 200, CV_8UC3, cv::Scalar::all(255))), c.strip);
  }
}

TEST(ScannerOcr, EmptyStripLeavesTheEngineUncreated) {
  const auto engine = std::make_shared<ScriptedEngine>(nullptr, nullptr);
  ScopedOcrFactory scope(engine);
  // Three ways of being empty: no data at all, no rows, and no columns.
  for (const cv::Mat& img : {cv::Mat(), cv::Mat(0, 50, CV_8UC3), cv::Mat(30, 0, CV_8UC3)}) {
    EXPECT_EQ(scanner::detail::recognize_strip(img), "");
  }
  EXPECT_EQ(scope.created, 0);
  EXPECT_EQ(engine->line_calls, 0);
}

TEST(ScannerOcr, OneEngineAndRetryAfterFailure) {
  int calls = 0;
  const auto engine = std::make_shared<ScriptedEngine>(nullptr, nullptr);
  ScopedOcrFactory scope([&]() -> std::shared_ptr<const ocr::Engine> {
    // Only the first creation fails. The failure must not be remembered, and the engine from the
    // second attempt must be, which is why three calls to get_ocr end with a count of two.
    if (++calls == 1) throw std::runtime_error("modelo roto");
    return engine;
  });
  try {
    scanner::get_ocr();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "modelo roto");
  }
  EXPECT_EQ(scanner::get_ocr(), engine);
  EXPECT_EQ(scanner::get_ocr(), engine);
  EXPECT_EQ(calls, 2);
}

// ---------------------------------------------------------------- the real engine

namespace {

// Lines of the fixtures as rendered (see tests/fixtures/tools/render_fixtures.sh).
const std::vector<std::string> kTd3 = {"P<ESPGARCIA<PEREZ<<JUAN<CARLOS<<<<<<<<<<<<<<",
                                       "PAB1234561ESP8503150M300720612345678Z<<<<<38"};
const std::vector<std::string> kTd1 = {"IDESPCAB123456012345678Z<<<<<<", "9001011F3106154ESP<<<<<<<<<<<1",
                                       "LOPEZ<MARTIN<<MARIA<ISABEL<<<<"};
// In the engine's box order: top to bottom, left to right on one line.
const std::vector<std::string> kVisual = {"APELLIDOS", "PÉREZ GÓMEZ",  "NOMBRE", "José Ramón",
                                          "SEXO",      "NACIONALIDAD", "M",      "ESP"};

// What the MRZ repairs cannot tell apart: letters and digits of one confusion class.
std::string mrz_class(std::string_view line) {
  std::string out = text::upper(line);
  for (char& c : out) {
    switch (c) {
      case 'O':
      case 'Q':
      case 'D':
      case 'U':
        c = '0';
        break;
      case 'I':
      case 'L':
        c = '1';
        break;
      case 'T':
        c = '7';
        break;
      case 'Z':
        c = '2';
        break;
      case 'S':
        c = '5';
        break;
      case 'B':
        c = '8';
        break;
      case 'G':
        c = '6';
        break;
      case 'A':
        c = '4';
        break;
      default:
        break;
    }
  }
  return out;
}

// The recogniser reads few accents and sometimes drops a space between words.
std::string folded(std::string_view s) {
  std::string out;
  // The decomposition splits an accented letter into its base and a combining mark, and the mark
  // has a nonzero combining class and is skipped. "PÉREZ GÓMEZ" becomes "PEREZGOMEZ"; case is
  // kept.
  for (const char32_t cp : text::decode(text::nfkd(s))) {
    if (text::combining_class(cp) == 0 && !text::is_space(cp)) out += text::encode(cp);
  }
  return out;
}

// Used on both sides of a comparison so that expected and read texts lose the same distinctions.
std::vector<std::string> mapped(const std::vector<std::string>& v, std::string (*f)(std::string_view)) {
  std::vector<std::string> out;
  for (const auto& s : v) out.push_back(f(s));
  return out;
}

cv::Mat blurred(const cv::Mat& img) {
  cv::Mat out;
  cv::GaussianBlur(img, out, cv::Size(5, 5), 1.2);
  return out;
}

cv::Mat noisy(const cv::Mat& img) {
  // Signed 16-bit values are needed because half of the noise is negative; adding it in 8 bits
  // would lose that half.
  cv::Mat noise(img.size(), CV_16SC3);
  // The fixed seed gives the same noise in every run, so a failure can be repeated.
  cv::RNG rng(12345);
  rng.fill(noise, cv::RNG::NORMAL, 0, 25);
  cv::Mat out;
  cv::Mat wide;
  img.convertTo(wide, CV_16SC3);
  cv::add(wide, noise, wide);
  // The conversion back saturates, so sums below 0 or above 255 stop at the ends instead of
  // wrapping around to the opposite brightness.
  wide.convertTo(out, CV_8UC3);
  return out;
}

// Encodes and decodes in memory at a low quality, which leaves compression artefacts around the
// letters.
cv::Mat jpeg(const cv::Mat& img) {
  std::vector<uchar> buf;
  cv::imencode(".jpg", img, buf, {cv::IMWRITE_JPEG_QUALITY, 25});
  return cv::imdecode(buf, cv::IMREAD_COLOR);
}

cv::Mat rotated(const cv::Mat& img) {
  // A turn of two degrees about the centre at unchanged scale.
  const cv::Mat m = cv::getRotationMatrix2D(
      cv::Point2f(static_cast<float>(img.cols) / 2.0F, static_cast<float>(img.rows) / 2.0F), 2.0, 1.0);
  cv::Mat out;
  // The uncovered corners are filled with white like the paper; black wedges could be taken for
  // marks by the detector.
  cv::warpAffine(img, out, m, img.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(255));
  return out;
}

bool tops_descend_or_read_left_to_right(const std::vector<TextBox>& boxes) {
  for (std::size_t i = 1; i < boxes.size(); ++i) {
    const bool below = boxes[i].y0 >= boxes[i - 1].y0 - 10;
    const bool same_line_right = std::abs(boxes[i].y0 - boxes[i - 1].y0) < 10 && boxes[i].x0 > boxes[i - 1].x0;
    if (!below && !same_line_right) return false;
  }
  return true;
}

}  // namespace

TEST(OcrRuntime, LoadsBothModelsWithTheExpectedShapes) {
  const ocr::EngineConfig files = ocr::default_config();
  const auto runtime = ocr::Runtime::load(files.library);
  // Pins the exact runtime, so changing the library means changing this line too.
  EXPECT_EQ(runtime->version(), "1.30.0");
  const ocr::Session det(runtime, files.model_dir + "/ch_PP-OCRv4_det_infer.onnx", 1);
  const ocr::Session rec(runtime, files.model_dir + "/ch_PP-OCRv4_rec_infer.onnx", 1);
  // A dimension of -1 is one the model leaves open. The recogniser fixes its height at 48, which
  // is why crops are scaled to that height.
  EXPECT_EQ(det.input_shape(), (std::vector<std::int64_t>{-1, 3, -1, -1}));
  EXPECT_EQ(det.output_shape(), (std::vector<std::int64_t>{-1, 1, -1, -1}));
  EXPECT_EQ(rec.input_shape(), (std::vector<std::int64_t>{-1, 3, 48, -1}));
  const auto classes = ocr::read_classes(files.model_dir + "/ppocr_keys_v1.txt");
  // The dictionary's own entries plus the blank in front and the space at the end.
  EXPECT_EQ(classes.size(), 6623U + 2U);
  // The last dimension must equal the class count, because the decoder steps through the output by
  // that many values and looks up characters by the same index.
  EXPECT_EQ(rec.output_shape(), (std::vector<std::int64_t>{-1, -1, static_cast<std::int64_t>(classes.size())}));
  // A known index in the middle catches a table shifted by one, which the size alone would miss if
  // an entry were gained and another lost.
  EXPECT_EQ(classes[3490], "<");

  // An input of the wrong rank is the runtime's error, as an exception.
  EXPECT_THROW(rec.run(std::vector<float>(48 * 3), {3, 48}), std::runtime_error);
}

TEST(OcrPool, LargeBuffersAreKeptForReuseWithinTheBound) {
  constexpr std::size_t mb = std::size_t{1} << 20;
  ocr::detail::Pool pool(8 * mb);
  const auto aligned = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 64 == 0; };

  // Small buffers come from the heap and are never kept.
  void* small = pool.allocate(100);
  ASSERT_NE(small, nullptr);
  EXPECT_TRUE(aligned(small));
  pool.release(small);
  EXPECT_EQ(pool.kept(), 0U);

  void* big = pool.allocate(5 * mb);
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(aligned(big));
  // Writing the first and the last byte shows that the whole requested range is usable.
  static_cast<char*>(big)[0] = 1;
  static_cast<char*>(big)[5 * mb - 1] = 1;
  EXPECT_EQ(pool.in_use(), 6 * mb);  // whole huge pages
  pool.release(big);
  EXPECT_EQ(pool.in_use(), 0U);
  EXPECT_EQ(pool.kept(), 6 * mb);
  // A request of about its size gets it back; a much smaller one does not.
  EXPECT_EQ(pool.allocate(5 * mb + 512 * 1024), big);
  EXPECT_EQ(pool.kept(), 0U);
  void* other = pool.allocate(2 * mb);
  EXPECT_NE(other, big);
  pool.release(big);
  pool.release(other);
  // 6 MB and 2 MB fill the bound exactly, and both are still kept.
  EXPECT_EQ(pool.kept(), 8 * mb);

  // What is freed beyond the bound goes back to the system, and so does a buffer above it.
  std::vector<void*> taken;
  // Three buffers of 4 MB add up to 12 MB, more than the 8 MB the pool may hold on to, so not all
  // of them can stay after release.
  for (int i = 0; i < 3; ++i) taken.push_back(pool.allocate(4 * mb));
  for (void* p : taken) pool.release(p);
  EXPECT_LE(pool.kept(), 8 * mb);
  pool.release(pool.allocate(20 * mb));
  EXPECT_LE(pool.kept(), 8 * mb);
  pool.trim();
  EXPECT_EQ(pool.kept(), 0U);
  // Releasing null must be accepted, as with free.
  pool.release(nullptr);
}

TEST(OcrRuntime, RunsTakeTheirBuffersFromThePool) {
  const ocr::EngineConfig files = ocr::default_config();
  const auto runtime = ocr::Runtime::load(files.library);
  const ocr::Session det(runtime, files.model_dir + "/ch_PP-OCRv4_det_infer.onnx", 1);
  const std::vector<float> input(3 * 640 * 640, 0.5F);
  {
    // The tensor holds its buffer for as long as it lives. The inner block ends that life, so the
    // checks after it can expect nothing in use and the memory kept for the next run.
    const ocr::Tensor out = det.run(input, {1, 3, 640, 640});
    EXPECT_GT(runtime->buffers().in_use(), 0U);  // the output, at least
  }
  EXPECT_EQ(runtime->buffers().in_use(), 0U);
  EXPECT_GT(runtime->buffers().kept(), 0U);
}

TEST(OcrEngine, ReadsCleanLinesExactlyInOrder) {
  ::testing::internal::CaptureStdout();
  // An empty factory function leaves get_ocr to build the real engine. It is created by the first
  // read below, inside the captured stretch, so output from loading would be noticed too.
  ScopedOcrFactory scope(std::function<std::shared_ptr<const ocr::Engine>()>{});
  const auto td3 = scanner::detail::run_ocr(fixture("td3.png"));
  const auto td1 = scanner::detail::run_ocr(fixture("td1.png"));
  const auto visual = scanner::detail::run_ocr(fixture("visual.png"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // the runtime logs nothing there

  EXPECT_EQ(texts(td3), kTd3);
  EXPECT_EQ(texts(td1), kTd1);
  EXPECT_EQ(mapped(texts(visual), folded), mapped(kVisual, folded));
  for (const auto* boxes : {&td3, &td1, &visual}) {
    EXPECT_TRUE(tops_descend_or_read_left_to_right(*boxes));
    for (const TextBox& b : *boxes) {
      // The engine already drops texts below 0.5, so no lower score may reach this point.
      EXPECT_GE(b.score, 0.5);
      EXPECT_LT(b.x0, b.x1);
      EXPECT_LT(b.y0, b.y1);
    }
  }
  // Boxes are in the pixels of the image given: each TD3 line lies within its band.
  ASSERT_EQ(td3.size(), 2U);
  EXPECT_LT(td3[0].y1, td3[1].y0 + 10);
  // The detector's edges are not exact to the pixel, hence the tolerance around the rendered
  // line's ends.
  EXPECT_NEAR(td3[0].x0, 33, 6);
  EXPECT_NEAR(td3[0].x1, 1040, 10);

  // The rows of the TD3 give its two lines; a strip around line 2 reads it alone.
  const auto rows = scanner::detail::rows(td3);
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[1].first, kTd3[1]);
  const cv::Mat page = fixture("td3.png");
  // Eight rows of margin keep the letters from touching the strip's edge, and the limits keep the
  // range inside the page. The end of rowRange is exclusive, so page.rows is allowed.
  const int top = std::max(0, static_cast<int>(td3[1].y0) - 8);
  const int bottom = std::min(page.rows, static_cast<int>(td3[1].y1) + 8);
  EXPECT_EQ(scanner::detail::recognize_strip(page.rowRange(top, bottom)), kTd3[1]);
}

TEST(OcrEngine, DamagedLinesStayWithinReachOfTheRepairs) {
  // Tolerated: letter/digit confusions of one class (O/0, I/1, B/8, ...); the line count,
  // every line's length and the box order must hold.
  ScopedOcrFactory scope(std::function<std::shared_ptr<const ocr::Engine>()>{});
  // Pairs a label for the trace with the function that spoils the image.
  struct Damage {
    const char* what;
    cv::Mat (*apply)(const cv::Mat&);
  };
  for (const Damage& d :
       {Damage{"blurred", blurred}, Damage{"noisy", noisy}, Damage{"jpeg", jpeg}, Damage{"rotated", rotated}}) {
    SCOPED_TRACE(d.what);
    for (const auto& [name, lines] : {std::pair{"td3.png", kTd3}, std::pair{"td1.png", kTd1}}) {
      SCOPED_TRACE(name);
      // Whole lists are compared, so a missing, split or swapped line fails even where single
      // characters are forgiven.
      EXPECT_EQ(mapped(texts(scanner::detail::run_ocr(d.apply(fixture(name)))), mrz_class), mapped(lines, mrz_class));
    }
    // The visual fields are compared by folding alone: accents and spaces may differ, but a digit
    // read for a letter fails.
    EXPECT_EQ(mapped(texts(scanner::detail::run_ocr(d.apply(fixture("visual.png")))), folded), mapped(kVisual, folded));
  }
}

TEST(OcrEngine, SelfTestImageReadsBackThroughRows) {
  const std::vector<std::string> lines = {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                                          "L898902C36UTO7408122F1204159ZE184226B<<<<<10"};
  // At 1500x260 the image needs neither scaling by bounded_size nor letterbox rows, as the size
  // tests above show.
  cv::Mat img(260, 1500, CV_8UC3, cv::Scalar::all(255));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The point given is the left end of the baseline, so the two lines stand at y 110 and 190,
    // far enough apart to form separate rows.
    cv::putText(img, lines[i], {20, 110 + 80 * static_cast<int>(i)}, cv::FONT_HERSHEY_SIMPLEX, 1.25, cv::Scalar::all(0),
                3, cv::LINE_AA);
  }
  ScopedOcrFactory scope(std::function<std::shared_ptr<const ocr::Engine>()>{});
  const auto rows = scanner::detail::rows(scanner::detail::run_ocr(img));
  ASSERT_EQ(rows.size(), 2U);
  std::vector<std::string> read;
  for (const auto& row : rows) read.push_back(mrz::normalize_line(row.first));
  EXPECT_EQ(read[0], lines[0]);
  // The recogniser takes the O of "UTO" before the digits for a zero (0.91 against 0.09 on
  // this crop); only that character may differ, and the nationality's repair takes it back.
  ASSERT_EQ(read[1].size(), lines[1].size());
  // Index 12 is the last letter of the country code: ten characters for the document number and
  // its check digit come first, then U and T.
  EXPECT_TRUE(read[1][12] == 'O' || read[1][12] == '0') << read[1];
  EXPECT_EQ(read[1].substr(0, 12) + read[1].substr(13), lines[1].substr(0, 12) + lines[1].substr(13));
  const auto zone = mrz::find_mrz(read);
  ASSERT_TRUE(zone.has_value());
  // Even if the O was read as a zero, the zone must come out valid with the letter restored.
  EXPECT_TRUE(zone->valid());
  EXPECT_EQ(zone->nationality, "UTO");
  EXPECT_EQ(zone->document_number, "L898902C3");
}

TEST(OcrEngine, OddInputs) {
  ScopedOcrFactory scope(std::function<std::shared_ptr<const ocr::Engine>()>{});
  const auto engine = scanner::get_ocr();
  // No image, a single pixel and a blank page all give an empty list and no error.
  EXPECT_TRUE(scanner::detail::run_ocr(cv::Mat()).empty());
  EXPECT_TRUE(scanner::detail::run_ocr(cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(255))).empty());
  EXPECT_TRUE(scanner::detail::run_ocr(cv::Mat(300, 400, CV_8UC3, cv::Scalar::all(255))).empty());
  EXPECT_EQ(engine->recognize_line(cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(0))).first, "");
  // Too thin to scale: the engine's error, not a crash.
  EXPECT_THROW(scanner::detail::run_ocr(cv::Mat(50, 20000, CV_8UC3, cv::Scalar::all(255))), std::invalid_argument);
  EXPECT_THROW(scanner::detail::recognize_strip(cv::Mat(50, 20000, CV_8UC3, cv::Scalar::all(255))),
               std::invalid_argument);

  // Grey and transparent images read like their BGR form.
  const cv::Mat bgr = fixture("td1.png");
  cv::Mat grey;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  // The first column becomes fully transparent with black underneath, and the text must still read
  // the same.
  bgra.col(0).setTo(cv::Scalar(0, 0, 0, 0));
  EXPECT_EQ(texts(scanner::detail::run_ocr(grey)), kTd1);
  EXPECT_EQ(texts(scanner::detail::run_ocr(bgra)), kTd1);
  // A depth of 16 bits is refused with an exception and not converted.
  EXPECT_THROW(scanner::detail::run_ocr(cv::Mat(40, 40, CV_16UC3)), std::invalid_argument);
}

TEST(OcrEngine, CreationFailuresNameTheFileAndStayRetryable) {
  const ocr::EngineConfig real = ocr::default_config();
  TempDir dir;
  const fs::path det = dir.path() / "ch_PP-OCRv4_det_infer.onnx";
  const fs::path rec = dir.path() / "ch_PP-OCRv4_rec_infer.onnx";
  const fs::path keys = dir.path() / "ppocr_keys_v1.txt";
  // The recogniser and the dictionary are linked in place, so the absent detector is the only
  // thing the first attempt can fail on.
  fs::create_symlink(fs::path(real.model_dir) / rec.filename(), rec);
  fs::create_symlink(fs::path(real.model_dir) / keys.filename(), keys);

  int calls = 0;
  // The factory below captures this by reference, so changing a field or a file on disk affects
  // the next attempt.
  ocr::EngineConfig files{real.library, dir.path().string()};
  ScopedOcrFactory scope([&] {
    ++calls;
    return ocr::make_engine(files);
  });
  // Calls get_ocr once and expects an error whose message contains the path. A failure must not be
  // cached, or the later calls would report the wrong file.
  const auto fails_naming = [](const std::string& file) {
    try {
      scanner::get_ocr();
      ADD_FAILURE() << "no error for " << file;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
  };
  fails_naming(det.string());  // missing

  {  // truncated
    std::ifstream in(fs::path(real.model_dir) / det.filename(), std::ios::binary);
    // The first 4096 bytes of the real model make a file that exists and begins correctly but
    // cannot be loaded.
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(det, std::ios::binary) << head;
  }
  fails_naming(det.string());

  {  // a dictionary that does not fit the model
    fs::remove(keys);
    // Three entries plus blank and space make five classes, against the 6625 in the model's
    // output.
    std::ofstream(keys, std::ios::binary) << "a\nb\nc";
    // A link cannot be created over an existing file, so the truncated model has to go first.
    fs::remove(det);
    fs::create_symlink(fs::path(real.model_dir) / det.filename(), det);
  }
  fails_naming(keys.string());

  // The dictionary is still the wrong one here, so an error naming the library also shows that it
  // is loaded before the dictionary is checked.
  files.library = (dir.path() / "libonnxruntime.so.1").string();
  fails_naming(files.library);

  fs::remove(keys);
  fs::create_symlink(fs::path(real.model_dir) / keys.filename(), keys);
  files.library = real.library;
  const auto engine = scanner::get_ocr();  // the next call tries again from the start
  EXPECT_NE(engine, nullptr);
  EXPECT_EQ(scanner::get_ocr(), engine);
  // Four failed attempts and one success; the last get_ocr returned the stored engine without
  // calling the factory.
  EXPECT_EQ(calls, 5);
}
