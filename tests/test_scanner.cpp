// The scanner's own logic, with a scripted OCR engine behind get_ocr().
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "pellaro/scan/detail/scanner.h"
#include "pellaro/scan/ocr_steps.h"
#include "pellaro/scan/scanner.h"
#include "support/barcode_images.h"
#include "support/mrz_lines.h"
#include "support/scan_documents.h"
#include "support/scripted_engine.h"

namespace pellaro::scanner {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// A scripted engine behind get_ocr() for the object's life, recording the size of every image
// it is given. The scans under test run on the test's own thread.
class Scripted {
 public:
  // The scripts are looked up at each engine call, so a test can replace them after construction.
  // By default the engine finds nothing.
  std::function<std::vector<ocr::OcrItem>(const cv::Mat&)> detect = [](const cv::Mat&) {
    return std::vector<ocr::OcrItem>{};
  };
  std::function<std::string(const cv::Mat&)> line = [](const cv::Mat&) { return std::string(); };
  std::vector<cv::Size> detect_sizes;
  std::vector<cv::Size> line_sizes;

  // How often get_ocr() made the engine.
  int created() const { return scope_.created; }

 private:
  // Declared last, so it is destroyed first, before the scripts and vectors its callbacks use. The
  // callbacks hold `this`, so the object must stay where it was made.
  fakes::ScopedOcrFactory scope_{std::make_shared<fakes::ScriptedEngine>(
      [this](const cv::Mat& img) {
        detect_sizes.push_back(img.size());
        return detect(img);
      },
      [this](const cv::Mat& img) {
        line_sizes.push_back(img.size());
        // Each line is read with the same confidence, 0.9, so a test steers a reading by its text
        // alone.
        return std::pair<std::string, double>(line(img), 0.9);
      })};
};

// The reading most scans below must find. The tests expect td3_lines() to give two lines that pass
// their checks, and failing() then spoils exactly one digit.
const std::vector<std::string> PASSPORT = [] {
  support::Td3 d;
  d.issuer = d.nationality = "ESP";
  d.names = "GARCIA<<JUAN";
  d.number = "XA7349734";
  d.sex = "M";
  d.personal = "";
  return support::td3_lines(d);
}();

// The same zone with its composite check digit wrong: a reading that parses but fails.
std::vector<std::string> failing(std::vector<std::string> lines) {
  char& composite = lines[1].back();
  // A correct 7 becomes 3 and anything else becomes 7, so the digit is sure to differ. The lines
  // came in by value, so PASSPORT itself stays intact.
  composite = composite == '7' ? '3' : '7';
  return lines;
}

TextBox box(std::string text, double x0, double y0, double x1, double y1, double score = 0.9) {
  return {std::move(text), score, x0, y0, x1, y1};
}

// A row with its vertical centre at `yc` and height `h`.
TextBox row_at(double yc, double h, double x0 = 100, double x1 = 600) {
  return box("ROW", x0, yc - h / 2, x1, yc + h / 2);
}

// Lays the lines out as a detector would report them, 1.6 heights apart and 20 pixels per
// character. With top 500 and height 30, two lines of 44 characters lie at y 500 and 548, from x
// 50 to 930.
std::vector<ocr::OcrItem> lines_as_items(const std::vector<std::string>& lines, float top, float height = 30) {
  std::vector<ocr::OcrItem> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const float y = top + static_cast<float>(i) * height * 1.6f;
    out.push_back(fakes::item(lines[i], 0.95, 50, y, 50 + 20.0f * static_cast<float>(lines[i].size()), y + height));
  }
  return out;
}

// A reading with nothing but checks, which is all that the ranking tests need.
mrz::MRZResult reading(Checks checks) {
  mrz::MRZResult r;
  r.checks = std::move(checks);
  return r;
}

// --- MRZ rows ---

TEST(MrzRows, NoBoxesGiveNoRowsAndNoReading) {
  EXPECT_THAT(detail::mrz_rows({}), IsEmpty());
  const auto [mrz, rows] = detail::mrz_from_boxes({});
  EXPECT_FALSE(mrz.has_value());
  EXPECT_THAT(rows, IsEmpty());
}

// Pieces belong to one row although their tops differ by a pixel or two, and are joined by x, not
// in the order given. The heading above has no filler character and must not become a row.
TEST(MrzRows, PiecesOfOneLineAreJoinedLeftToRight) {
  const std::string& l = PASSPORT[0];
  // Three pieces of the first line, given out of order, and the second line whole.
  const std::vector<TextBox> boxes = {box(l.substr(30), 650, 100, 900, 130), box(l.substr(0, 15), 50, 101, 350, 131),
                                      box(l.substr(15, 15), 350, 99, 650, 129), box(PASSPORT[1], 50, 150, 900, 180),
                                      box("REINO DE ESPAÑA", 50, 20, 400, 50)};
  const auto [mrz, rows] = detail::mrz_from_boxes(boxes);
  ASSERT_THAT(rows, SizeIs(2));
  EXPECT_EQ(rows[0].text, l);
  // The joined row spans from the left edge of its first piece to the right edge of its last.
  // strip_windows() takes the columns to re-read from these edges.
  EXPECT_EQ(rows[0].x0, 50);
  EXPECT_EQ(rows[0].x1, 900);
  EXPECT_EQ(rows[1].text, PASSPORT[1]);
  ASSERT_TRUE(mrz.has_value());
  EXPECT_TRUE(mrz->valid());
  EXPECT_EQ(mrz->surname, "GARCIA");
}

// Two thresholds are separated here: what can start a row and what may join one. Six characters
// with a filler may join but not start; five characters, or no filler, do neither.
TEST(MrzRows, ShortPiecesCountOnlyInsideAnMrzRow) {
  struct Case {
    const char* name;
    std::vector<TextBox> boxes;
    std::vector<std::string> rows;
  };
  const std::string body = "P<ESPGARCIA<<JUAN<<<<<<<";  // an MRZ line by itself
  const std::vector<Case> cases = {
      {"a 6-character piece with a filler alone is no row", {box("AB<CDE", 10, 10, 70, 30)}, {}},
      {"a 6-character piece joins the row it lies in",
       {box(body, 10, 10, 250, 30), box("AB<CDE", 260, 10, 320, 30)},
       {body + "AB<CDE"}},
      {"a 5-character piece takes no part", {box(body, 10, 10, 250, 30), box("AB<CD", 260, 10, 320, 30)}, {body}},
      {"a piece without a filler takes no part", {box(body, 10, 10, 250, 30), box("ABCDEF", 260, 10, 320, 30)}, {body}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts;
    for (const TextBox& r : detail::mrz_rows(c.boxes)) texts.push_back(r.text);
    EXPECT_EQ(texts, c.rows) << c.name;
  }
}

// --- strip geometry ---

struct Span {
  // Rows from `top` up to but not including `bottom`, so two strips that share a number touch
  // without overlapping.
  int top, bottom;
  bool operator==(const Span&) const = default;
};
// Lets gtest print the rows when a comparison fails, where it would otherwise dump raw bytes.
std::ostream& operator<<(std::ostream& os, const Span& s) { return os << "[" << s.top << ", " << s.bottom << ")"; }

std::vector<Span> spans(const std::vector<cv::Rect>& windows) {
  std::vector<Span> out;
  for (const cv::Rect& w : windows) out.push_back({w.y, w.y + w.height});
  return out;
}

// Strips cover the rows found and two line pitches above and below them, so lines the detector
// missed can still be read. A strip that would leave the image by more than rounding is dropped,
// not shortened.
TEST(StripWindows, RowsAndTheirNeighboursAtTheLinePitch) {
  struct Case {
    const char* name;
    std::vector<TextBox> rows;
    double scale;
    int height;
    std::vector<Span> expected;
  };
  // Rows centred at 100 and 140 give a pitch of 40, so strips are centred at 20, 60, 100, 140, 180
  // and 220. Each is 34 high for a row height of 20: the one at 100 covers 83 to 117.
  const std::vector<Span> two_rows = {{3, 37}, {43, 77}, {83, 117}, {123, 157}, {163, 197}, {203, 237}};
  const std::vector<Case> cases = {
      {"two rows, last strip fits exactly", {row_at(140, 20), row_at(100, 20)}, 1.0, 237, two_rows},
      {"two rows, last strip reaches outside",
       {row_at(100, 20), row_at(140, 20)},
       1.0,
       230,
       std::vector<Span>(two_rows.begin(), two_rows.end() - 1)},
      {"two rows measured at half size", {row_at(50, 10, 50, 300), row_at(70, 10, 50, 300)}, 0.5, 237, two_rows},
      // Pitch 35 (the median of 30 and 40).
      {"three rows",
       {row_at(100, 20), row_at(130, 20), row_at(170, 20)},
       1.0,
       1000,
       {{13, 47}, {48, 82}, {83, 117}, {113, 147}, {153, 187}, {188, 222}, {223, 257}}},
      // Pitch 1.75 × 20.
      {"one row", {row_at(300, 20)}, 1.0, 1000, {{213, 247}, {248, 282}, {283, 317}, {318, 352}, {353, 387}}},
      // The top strip would start above the image; the next one starts at -0.4, read from row 0.
      {"near the top",
       {row_at(51.6, 20), row_at(86.6, 20)},
       1.0,
       1000,
       {{0, 33}, {34, 68}, {69, 103}, {104, 138}, {139, 173}}},
  };
  for (const Case& c : cases) {
    // The image is 2000 wide, so the columns play no part here. The first case also hands over the
    // lower row first, which must not change the result.
    EXPECT_EQ(spans(detail::strip_windows(c.rows, c.scale, c.height, 2000)), c.expected) << c.name;
  }
  EXPECT_THAT(detail::strip_windows({}, 1.0, 100, 100), IsEmpty());
}

// A row 500 wide gets 26 more columns on each side, and one 590 wide gets 29 on the right, so the
// margin grows with the width. Unlike the rows, columns outside the image are cut off and the
// strip is kept.
TEST(StripWindows, ColumnsAreTheRowsWidenedAndClipped) {
  struct Case {
    double x0, x1;
    int width;
    int left, right;
  };
  const std::vector<Case> cases = {{100, 600, 2000, 74, 626}, {100, 600, 500, 74, 500}, {10, 600, 2000, 0, 629}};
  for (const Case& c : cases) {
    for (const cv::Rect& w : detail::strip_windows({row_at(300, 20, c.x0, c.x1)}, 1.0, 1000, c.width)) {
      EXPECT_EQ(w.x, c.left);
      EXPECT_EQ(w.x + w.width, c.right);
    }
  }
}

// --- strip pass ---

// An image whose pixels tell their own row, so a scripted recogniser knows which strip it got.
cv::Mat row_coded(int rows, int cols) {
  // 32-bit pixels, because a row number above 255 would not fit in 8 bits. The first pixel of a
  // strip is then its top row in the image.
  cv::Mat img(rows, cols, CV_32SC1);
  for (int r = 0; r < rows; ++r) img.row(r).setTo(r);
  return img;
}

TEST(StripPass, NoRowsMakeNoEngineCall) {
  Scripted engine;
  EXPECT_FALSE(detail::strip_pass(row_coded(100, 100), {}, 1.0).has_value());
  // The engine must not even be created, since making one can be costly and there is nothing to
  // read.
  EXPECT_EQ(engine.created(), 0);
}

TEST(StripPass, RereadsTheLinesAtTheirPositions) {
  // Rows at 300 and 340 (height 20): strips start at 203, 243, 283, 323, 363, 403.
  Scripted engine;
  engine.line = [](const cv::Mat& strip) -> std::string {
    // Works only as long as a strip reaches the recogniser with its pixels unconverted. The
    // heading at 243 stands for a neighbouring line that is not MRZ, and must not spoil the two
    // that are.
    switch (strip.at<int>(0, 0)) {
      case 243:
        return "APELLIDOS GARCIA";
      case 283:
        return PASSPORT[0];
      case 323:
        return PASSPORT[1];
      case 363:
        return "abc";  // too short to count
      default:
        return "";
    }
  };
  // Measured on a copy at half size.
  const std::vector<TextBox> rows = {box("X", 50, 145, 450, 155), box("Y", 50, 165, 450, 175)};
  // At scale 0.5 the boxes are doubled: centres 150 and 170 become 300 and 340, and height 10
  // becomes 20, as in the strip positions above.
  const auto mrz = detail::strip_pass(row_coded(1000, 1000), rows, 0.5);
  ASSERT_TRUE(mrz.has_value());
  EXPECT_TRUE(mrz->valid());
  // All six strips are read, even though the two MRZ lines are already complete after the fourth.
  EXPECT_THAT(engine.line_sizes, SizeIs(6));

  // With no text in any strip the pass gives no reading at all, rather than an empty one.
  engine.line = [](const cv::Mat&) { return std::string(); };
  EXPECT_FALSE(detail::strip_pass(row_coded(1000, 1000), rows, 0.5).has_value());
}

// --- ranking ---

TEST(Better, ValidBeatsFailingAndMoreChecksBeatFewer) {
  // An absent reading loses to any reading here, and a valid one with two checks beats a failing
  // one with four passed. A tie is not better, so a re-read of equal worth gives no reason to
  // replace what is there.
  const detail::MaybeMRZ none;
  const detail::MaybeMRZ valid = reading({{"a", true}, {"b", true}});
  const detail::MaybeMRZ three = reading({{"a", true}, {"b", true}, {"c", true}, {"d", false}});
  const detail::MaybeMRZ three_too = reading({{"a", false}, {"b", true}, {"c", true}, {"d", true}});
  const detail::MaybeMRZ four = reading({{"a", true}, {"b", true}, {"c", true}, {"d", true}, {"e", false}});
  struct Case {
    // References to the locals above, which must therefore outlive the table.
    const detail::MaybeMRZ& a;
    const detail::MaybeMRZ& b;
    bool better;
  };
  const std::vector<Case> cases = {{none, none, false}, {none, valid, false}, {valid, none, true},
                                   {three, none, true}, {valid, four, true},  {three, three_too, false},
                                   {four, three, true}, {three, four, false}};
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(detail::better(cases[i].a, cases[i].b), cases[i].better) << i;
}

// The score that picks between orientations. A valid MRZ gives a flat 1000 with no fields added;
// otherwise each passed check gives 10 and each visual field 1, so one check and five fields make
// 15. An MRZ with no checks scores 0 and so does not count as valid.
TEST(ReadScore, ValidMrzOutranksEverythingElse) {
  const FieldRecord five = {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}};
  EXPECT_EQ(detail::read_score(reading({{"a", true}}), five), 1000.0);
  EXPECT_EQ(detail::read_score(reading({{"a", true}, {"b", false}}), five), 15.0);
  EXPECT_EQ(detail::read_score(reading({}), {}), 0.0);
  EXPECT_EQ(detail::read_score(std::nullopt, five), 5.0);
}

// --- image helpers ---

TEST(ResizeMax, ReducesOnlyWhatIsTooLarge) {
  const cv::Mat fits(1200, 1600, CV_8UC3, cv::Scalar::all(0));
  const auto [same, one] = detail::resize_max(fits, 1600);
  // A longest side equal to the limit is still within it: the same pixels come back, without a
  // copy.
  EXPECT_EQ(same.data, fits.data);
  EXPECT_EQ(one, 1.0);

  const cv::Mat wide(1000, 2156, CV_8UC3, cv::Scalar::all(0));
  const auto [small, s] = detail::resize_max(wide, 1600);
  // Sizes are cut, not rounded. 2156 × (1600 / 2156) falls just short of 1600 in floating point
  // and gives 1599; 1000 becomes 742.
  EXPECT_EQ(small.size(), cv::Size(1599, 742));
  EXPECT_DOUBLE_EQ(s, 1600.0 / 2156.0);

  // A picture thinner than its reduction keeps one row.
  const cv::Mat strip(1, 5000, CV_8UC3, cv::Scalar::all(255));
  // One row times 0.32 would be cut to zero rows, which cv::resize refuses, so each side is held
  // at one pixel or more.
  EXPECT_EQ(detail::resize_max(strip, 1600).first.size(), cv::Size(1600, 1));
  EXPECT_EQ(detail::resize_max(strip.t(), 1600).first.size(), cv::Size(1, 1600));
}

TEST(Enhance, GivesThreeEqualChannelsOfTheEqualisedGrey) {
  cv::Mat grey(64, 64, CV_8UC1);
  // Low-contrast noise, so that the equalisation has something to change and an output left as it
  // was would not pass.
  cv::randu(grey, 100, 140);
  cv::Mat expected;
  cv::createCLAHE(2.0, cv::Size(8, 8))->apply(grey, expected);

  cv::Mat colour;
  // Grey copied to three channels turns back into the same grey, so both inputs must give exactly
  // the same output.
  cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
  for (const cv::Mat& input : {grey, colour}) {
    const cv::Mat out = detail::enhance(input);
    ASSERT_EQ(out.type(), CV_8UC3);
    std::vector<cv::Mat> channels;
    cv::split(out, channels);
    for (const cv::Mat& c : channels) EXPECT_EQ(cv::norm(c, expected, cv::NORM_INF), 0.0);
  }
}

// The margins leave room for lines the detector missed or cut short. For these rows they are 76
// above and below and 58 at the sides: 500 to 530 becomes 424 to 606, and 100 to 700 becomes 42 to
// 758.
TEST(ZoomWindow, RowsWithGenerousMarginsClippedToTheImage) {
  const std::vector<TextBox> rows = {box("A", 100, 500, 700, 515), box("B", 120, 500, 690, 530)};
  EXPECT_EQ(detail::zoom_window(rows, 1.0, 1000, 1500), cv::Rect(42, 424, 716, 182));
  // Measured at half size, the same window.
  EXPECT_EQ(detail::zoom_window({box("A", 50, 250, 350, 257.5), box("B", 60, 250, 345, 265)}, 0.5, 1000, 1500),
            cv::Rect(42, 424, 716, 182));
  // Near the top left and near the bottom right.
  EXPECT_EQ(detail::zoom_window({box("A", 20, 30, 620, 60)}, 1.0, 1000, 1500), cv::Rect(0, 0, 678, 136));
  // Clipped on the far sides: 843 + 657 is the image's 1500 columns and 874 + 126 its 1000 rows.
  EXPECT_EQ(detail::zoom_window({box("A", 900, 950, 1480, 980)}, 1.0, 1000, 1500), cv::Rect(843, 874, 657, 126));
  // A row that lies beyond the right edge, even after widening, gives an empty window instead of a
  // negative size.
  EXPECT_TRUE(detail::zoom_window({box("A", 1600, 50, 1700, 80)}, 1.0, 1000, 1500).empty());
}

TEST(ZoomedReread, EnlargesTheZoneTo1400ColumnsWithinTheEngineBound) {
  struct Case {
    int rows, cols;
    double scale;
  };
  // The expected values fit the smaller of 1400 / columns and 2000 / rows, but not less than 1.
  // For 900 × 120 these are 11.67 and 2.22, so the rows decide.
  const Case cases[] = {
      {182, 716, 1400.0 / 716},  // a zone of two lines: widened to 1400 columns
      {126, 1500, 1.0},          // already wider: kept
      {500, 400, 3.5},           // 1400 × 1750 stays within the bound
      {2000, 150, 1.0},          // lines read sideways: not enlarged at all
      {900, 120, 2000.0 / 900},  // enlarged only up to 2000 rows
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(detail::zoom_scale(c.rows, c.cols), c.scale) << c.rows << "x" << c.cols;
}

// --- dates and Spanish numbers ---

TEST(VisualZoneFields, DatesAndPersonalNumbers) {
  struct Case {
    std::vector<std::string> lines;
    FieldRecord expected;
  };
  // Dates are written with dashes and capitals and listed once, so 12.03.1985 and 12/03/1985 count
  // as one. Full month names, dotted abbreviations and two-digit years give no date. A number of
  // the 12345678Z form wins over the X1234567L form even when it comes later in the text.
  const std::vector<Case> cases = {
      {{"FECHA 12.03.1985", "EXPEDIDO 12/03/1985 CADUCA 1 ene 2030"}, {{"dates_found", "12-03-1985, 1-ENE-2030"}}},
      {{"12 MARZO 1985", "12 MAR. 1985", "12/03/85"}, {}},
      {{}, {}},
      {{"NIE X1234567L DNI 12345678Z"}, {{"personal_number", "12345678Z"}}},
      {{"x1234567l"}, {{"personal_number", "X1234567L"}}},
      {{"NACIDO 3-4-1990", "DNI 12345678Z"}, {{"dates_found", "3-4-1990"}, {"personal_number", "12345678Z"}}},
      // Digits or letters touching the number or the date are part of a longer word.
      {{"A12345678Z 112345678Z 12.03.19855"}, {}},
      {{"²12345678Z"}, {}},
      {{"_12.03.1985"}, {}},
      {{"(12.03.1985) ·12345678Z·"}, {{"dates_found", "12-03-1985"}, {"personal_number", "12345678Z"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::visual_zone_fields(c.lines), c.expected) << (c.lines.empty() ? "" : c.lines[0]);
  }
}

// --- whole-image scan ---

// A test image whose bright top-left corner tells the scripted engine how it was turned.
cv::Mat marked(int rows = 400, int cols = 600) {
  // Not square, with a single bright corner, so each of the four turns puts the mark in a
  // different place.
  cv::Mat img(rows, cols, CV_8UC3, cv::Scalar::all(40));
  img(cv::Rect(0, 0, 8, 8)).setTo(cv::Scalar::all(255));
  return img;
}

enum class Turn { upright, half, clockwise, counter_clockwise };

// Reads the turn from the corner that is bright: top left is upright, top right clockwise, bottom
// left counter-clockwise. The half turn is what remains, so an image with no mark at all is also
// taken for one.
Turn turn_of(const cv::Mat& img) {
  const bool top = img.at<cv::Vec3b>(0, 0)[0] == 255 || img.at<cv::Vec3b>(0, img.cols - 1)[0] == 255;
  const bool left = img.at<cv::Vec3b>(0, 0)[0] == 255 || img.at<cv::Vec3b>(img.rows - 1, 0)[0] == 255;
  if (top) return left ? Turn::upright : Turn::clockwise;
  return left ? Turn::counter_clockwise : Turn::half;
}

// A scripted detector that answers per orientation.
void per_turn(Scripted& engine, std::function<std::vector<ocr::OcrItem>(Turn)> script) {
  engine.detect = [script](const cv::Mat& img) { return script(turn_of(img)); };
}

std::vector<ocr::OcrItem> fields_items(const std::vector<std::string>& texts) {
  std::vector<ocr::OcrItem> out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const float y = 20.0f + 60.0f * static_cast<float>(i);
    out.push_back(fakes::item(texts[i], 0.95, 20, y, 300, y + 24));
  }
  return out;
}

// Turning is allowed here, but a valid MRZ in the first orientation leaves nothing to gain: one
// detection, no strips, and no other orientation.
TEST(ScanImage, AValidUprightReadingEndsTheSearch) {
  Scripted engine;
  per_turn(engine,
           [](Turn t) { return t == Turn::upright ? lines_as_items(PASSPORT, 200) : std::vector<ocr::OcrItem>{}; });
  const cv::Mat img = marked();
  const auto r = scan_image(img, {.try_rotations = true, .want_face = false});
  ASSERT_TRUE(r->mrz.has_value());
  EXPECT_TRUE(r->mrz->valid());
  EXPECT_THAT(engine.detect_sizes, SizeIs(1));
  EXPECT_THAT(engine.line_sizes, IsEmpty());
  // An upright result shares the caller's pixels and makes no copy of them.
  EXPECT_EQ(r->image.data, img.data);
  EXPECT_THAT(r->text_lines, ElementsAre(PASSPORT[0], PASSPORT[1]));
  EXPECT_TRUE(r->extra.empty());
  EXPECT_FALSE(r->quad.has_value());
}

TEST(ScanImage, OrientationsTried) {
  using enum Turn;
  struct Case {
    const char* name;
    bool try_rotations;
    std::optional<std::vector<Orientation>> rotations;
    std::vector<Turn> read;  // as the engine saw them, in order
    Turn image;
  };
  // A given list replaces the default order, even when it is empty, and try_rotations then has no
  // effect. Each turn starts from the given image: if turns were added up, the third reading would
  // not be clockwise.
  const std::vector<Case> cases = {
      {"as it is", false, std::nullopt, {upright}, upright},
      {"all four, each from the given image",
       true,
       std::nullopt,
       {upright, half, clockwise, counter_clockwise},
       upright},
      {"the given list wins", true, std::vector<Orientation>{cv::ROTATE_180}, {half}, half},
      {"quarter turns, the first wins on no text",
       false,
       std::vector<Orientation>{cv::ROTATE_90_CLOCKWISE, cv::ROTATE_90_COUNTERCLOCKWISE},
       {clockwise, counter_clockwise},
       clockwise},
      {"none at all", true, std::vector<Orientation>{}, {}, upright},
  };
  for (const Case& c : cases) {
    // A fresh engine for each case, so that created() counts this scan alone.
    Scripted engine;
    std::vector<Turn> read;
    engine.detect = [&read](const cv::Mat& img) {
      read.push_back(turn_of(img));
      return std::vector<ocr::OcrItem>{};
    };
    const cv::Mat img = marked();
    // A full copy of the pixels, since scan_image() could otherwise change the shared ones
    // unnoticed.
    const cv::Mat before = img.clone();
    const auto r = scan_image(img, {.try_rotations = c.try_rotations, .want_face = false, .rotations = c.rotations});
    EXPECT_EQ(read, c.read) << c.name;
    EXPECT_EQ(turn_of(r->image), c.image) << c.name;
    EXPECT_EQ(cv::norm(img, before, cv::NORM_INF), 0.0) << c.name << ": the given image was changed";
    EXPECT_THAT(r->text_lines, IsEmpty());
    EXPECT_TRUE(r->visual.empty());
    EXPECT_TRUE(r->extra.empty());
    EXPECT_FALSE(r->mrz.has_value());
    if (c.read.empty()) {
      // With no orientation to read, no engine is made, and the given image is still returned.
      EXPECT_EQ(engine.created(), 0) << c.name;
    }
  }
  // The clockwise turn's own pixels become the image.
  Scripted engine;
  const cv::Mat img = marked();
  const auto r = scan_image(img, {.want_face = false, .rotations = std::vector<Orientation>{cv::ROTATE_90_CLOCKWISE}});
  cv::Mat expected;
  cv::rotate(img, expected, cv::ROTATE_90_CLOCKWISE);
  // turn_of() looks at the corners only; this compares all the pixels with OpenCV's own rotation.
  EXPECT_EQ(cv::norm(r->image, expected, cv::NORM_INF), 0.0);
}

// Every orientation is scored and the highest one gives the whole result, unless a valid MRZ ends
// the search. With equal scores the earlier orientation stays, and text from the losing ones must
// not be mixed in.
TEST(ScanImage, TheBestScoringOrientationProvidesTheResult) {
  const auto five_fields = fields_items(
      {"Apellidos: GARCIA", "Nombre: JUAN", "Lugar de nacimiento: MADRID", "Domicilio: CALLE MAYOR 1", "Sexo: M"});
  struct Case {
    const char* name;
    std::function<std::vector<ocr::OcrItem>(Turn)> script;
    Turn expected;
    std::size_t detections;
  };
  const std::vector<Case> cases = {
      {"equal scores: the earlier one",
       [](Turn t) {
         if (t == Turn::half) return fields_items({"Apellidos: PEREZ", "Nombre: ANA", "Sexo: F"});
         if (t == Turn::clockwise) return fields_items({"Apellidos: ROCA", "Nombre: EVA", "Sexo: F"});
         return std::vector<ocr::OcrItem>{};
       },
       Turn::half, 4},
      {"one passed check outweighs five fields",
       [&](Turn t) {
         if (t == Turn::upright) return five_fields;
         // Even with its composite digit wrong this MRZ passes other checks, each worth 10,
         // against 5 for the five fields.
         if (t == Turn::clockwise) return lines_as_items(failing(PASSPORT), 100);
         return std::vector<ocr::OcrItem>{};
       },
       Turn::clockwise, 4},
      {"a valid MRZ stops at once",
       [&](Turn t) {
         if (t == Turn::upright) return five_fields;
         if (t == Turn::half) return lines_as_items(PASSPORT, 100);
         return std::vector<ocr::OcrItem>{};
       },
       Turn::half, 2},
  };
  for (const Case& c : cases) {
    Scripted engine;
    per_turn(engine, c.script);
    // Without `deep` a failing MRZ is not re-read, so the number of detections equals the number
    // of orientations tried.
    const auto r = scan_image(marked(), {.deep = false, .try_rotations = true, .want_face = false});
    EXPECT_EQ(turn_of(r->image), c.expected) << c.name;
    EXPECT_EQ(engine.detect_sizes.size(), c.detections) << c.name;
    // Text lines come from the chosen orientation alone.
    const std::vector<ocr::OcrItem> items = c.script(c.expected);
    ASSERT_EQ(r->text_lines.size(), items.size()) << c.name;
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(r->text_lines[i], items[i].text);
  }
}

// Repairs go from cheap to costly and stop at the first valid reading: six strips through the line
// recogniser, then a detection on the plain enlarged crop, then one on its enhanced copy. If all
// fail, the failing MRZ is kept rather than lost.
TEST(ScanImage, AFailingMrzIsRereadFromStripsThenFromAZoomedCrop) {
  // MRZ rows at y 500..530 and 548..578, x 50..930, in an image of 1500 × 1000 (not reduced).
  const std::vector<std::string> bad = failing(PASSPORT);
  enum class Fix { none, strips, plain_crop, enhanced_crop };
  struct Case {
    const char* name;
    bool deep;
    Fix fix;
    bool valid;
    std::size_t detections;
    std::size_t strips;
  };
  const std::vector<Case> cases = {
      {"not deep: no re-read", false, Fix::strips, false, 1, 0},
      {"the strips repair it, no crop is made", true, Fix::strips, true, 1, 6},
      {"the plain crop repairs it, the enhanced one is not read", true, Fix::plain_crop, true, 2, 6},
      {"the enhanced crop repairs it", true, Fix::enhanced_crop, true, 3, 6},
      {"nothing repairs it", true, Fix::none, false, 3, 6},
  };
  for (const Case& c : cases) {
    Scripted engine;
    engine.detect = [&](const cv::Mat& img) {
      // The width tells the pictures apart: the whole image has 1500 columns, the enlarged crop
      // 1400.
      if (img.cols == 1500) return lines_as_items(bad, 500);
      // A crop: the enhanced one is grey.
      const cv::Vec3b corner = img.at<cv::Vec3b>(0, 0);
      // The image's blue and red differ, 40 against 120, and stay different in the plain crop.
      // enhance() makes the channels equal.
      const bool enhanced = corner[0] == corner[2];
      const bool fixed = (c.fix == Fix::plain_crop && !enhanced) || (c.fix == Fix::enhanced_crop && enhanced);
      return lines_as_items(fixed ? PASSPORT : bad, 80);
    };
    engine.line = [&](const cv::Mat& strip) -> std::string {
      if (c.fix != Fix::strips) return "";
      // The green value of the strip's first pixel carries the code. Other strips show the
      // background's 80 there and read as empty.
      const int code = strip.at<cv::Vec3b>(0, 0)[1];
      return code == 1 ? PASSPORT[0] : code == 2 ? PASSPORT[1] : "";
    };
    cv::Mat img(1000, 1500, CV_8UC3, cv::Scalar(40, 80, 120));
    // The first pixel rows of the two MRZ lines' strips, coded for the scripted recogniser.
    img.row(489).setTo(cv::Scalar(40, 1, 120));
    img.row(537).setTo(cv::Scalar(40, 2, 120));
    const auto r = scan_image(img, {.deep = c.deep, .want_face = false});
    ASSERT_TRUE(r->mrz.has_value()) << c.name;
    EXPECT_EQ(r->mrz->valid(), c.valid) << c.name;
    const auto sizes = engine.detect_sizes;
    EXPECT_EQ(sizes.size(), c.detections) << c.name;
    EXPECT_EQ(engine.line_sizes.size(), c.strips) << c.name;
    // Rows 424..654 and columns 0..1010 of the image, enlarged to 1400 columns.
    for (std::size_t i = 1; i < sizes.size(); ++i) EXPECT_EQ(sizes[i], cv::Size(1400, 319)) << c.name;
    // A failing MRZ still leaves the guessed fields empty.
    EXPECT_TRUE(r->extra.empty());
    // The visual fields stay empty as well.
    EXPECT_THAT(r->visual, IsEmpty());
  }
}

TEST(ScanImage, GuessedFieldsOnlyWithoutMrz) {
  Scripted engine;
  engine.detect = [](const cv::Mat&) {
    return std::vector<ocr::OcrItem>{fakes::item("FECHA", 0.95, 20, 20, 120, 40),
                                     fakes::item("12.03.1985", 0.95, 130, 22, 260, 42),
                                     fakes::item("DNI 12345678Z", 0.95, 20, 80, 260, 100)};
  };
  // The first two items differ by 2 pixels in height and are joined into one line before the
  // fields are looked for.
  const auto r = scan_image(marked(), {.want_face = false});
  EXPECT_THAT(r->text_lines, ElementsAre("FECHA 12.03.1985", "DNI 12345678Z"));
  EXPECT_EQ(r->extra, (FieldRecord{{"dates_found", "12-03-1985"}, {"personal_number", "12345678Z"}}));
}

// A broken engine must not look like a document with nothing on it, so neither entry point may
// swallow the error.
TEST(ScanImage, EngineErrorsReachTheCaller) {
  Scripted engine;
  engine.detect = [](const cv::Mat&) -> std::vector<ocr::OcrItem> { throw std::runtime_error("engine broke"); };
  EXPECT_THROW(scan_image(marked()), std::runtime_error);
  EXPECT_THROW(scan_frame(marked(), std::nullopt, false), std::runtime_error);
}

// With readings side by side, the codes and the portrait of a picture read in one orientation
// are found while its text is read: they, and the error that leaves, are those of one by one.
TEST(ScanImage, CodesAndPortraitBesideTheTextGiveTheOneByOneResult) {
  // The picture needs a real code and a drawn face, because only the text engine is scripted here;
  // barcodes and the portrait are found by the real code.
  cv::Mat img = support::on_canvas(support::barcode_image("QRCode", "hola", 200, 200), 900, 600, 660, 360);
  scan_fixtures::draw_face(img, {250, 250}, 120);
  for (const bool text_fails : {false, true}) {
    std::vector<std::shared_ptr<ScanResult>> results;
    // One read at a time forces the sequential way; four let the work overlap.
    for (const int at_once : {1, 4}) {
      const std::string what =
          std::string(text_fails ? "text fails" : "text reads") + ", " + std::to_string(at_once) + " at once";
      // This engine records nothing, so calls from different threads would share no state.
      // Scripted appends to its vectors without a lock.
      auto engine = std::make_shared<fakes::ScriptedEngine>(
          [text_fails](const cv::Mat&) {
            if (text_fails) throw std::runtime_error("engine broke");
            return std::vector<ocr::OcrItem>{fakes::item("FECHA 12.03.1985", 0.95, 20, 20, 260, 40)};
          },
          nullptr);
      engine->reads_at_once = at_once;
      const fakes::ScopedOcrFactory scope(engine);
      if (text_fails) {
        EXPECT_THROW(scan_image(img), std::runtime_error) << what;
        continue;
      }
      results.push_back(scan_image(img));
      const ScanResult& r = *results.back();
      ASSERT_EQ(r.barcodes.size(), 1u) << what;
      EXPECT_EQ(r.barcodes.front().text, "hola") << what;
      ASSERT_TRUE(r.face) << what;
      EXPECT_THAT(r.text_lines, ElementsAre("FECHA 12.03.1985")) << what;
    }
    // Both ways add a result when the text reads. When it fails the list stays empty, and there is
    // nothing to compare.
    if (results.size() == 2) {
      EXPECT_EQ(cv::norm(*results[0]->face, *results[1]->face, cv::NORM_INF), 0.0);
    }
  }
}

// --- frame scan ---

struct FrameScript {
  std::optional<Quad> found = std::nullopt;  // what the finder returns
  cv::Size document{700, 1100};              // the straightened document's size
  bool document_yields = true;               // the document's reading has a visual field
  bool document_code = false;                // the document's reading carries a code (not understood)
  bool frame_code_understood = false;        // the whole frame holds an understood code
  int frame_fields = 0;                      // visual fields the whole frame's reading has

  std::vector<std::string> calls = {};
  // One entry for each scan, in step with try_rotations, so back() tells how the last picture was
  // scanned.
  std::vector<std::optional<std::vector<Orientation>>> rotations = {};
  std::vector<bool> try_rotations = {};
};

// The steps keep a reference to the script and write to it, so it must outlive them. No image is
// really read, which leaves the order of the steps and the choice between pictures as the things
// under test.
detail::FrameScanSteps steps_for(FrameScript& s) {
  detail::FrameScanSteps steps;
  steps.find_document = [&s](const cv::Mat&) {
    s.calls.push_back("find");
    return s.found;
  };
  steps.warp_document = [&s](const cv::Mat&, const Quad&) {
    s.calls.push_back("warp");
    return cv::Mat(s.document, CV_8UC3, cv::Scalar::all(0));
  };
  steps.scan_image = [&s](const cv::Mat& img, const ScanOptions& options) {
    // The picture is recognised by size alone, so a script's document must differ in size from the
    // frame, 1280 × 720.
    const bool document = img.size() == s.document;
    s.calls.push_back(document ? "scan document" : "scan frame");
    s.rotations.push_back(options.rotations);
    s.try_rotations.push_back(options.try_rotations);
    auto r = std::make_shared<ScanResult>();
    r->image = img;
    if (document && s.document_yields) r->visual.set("surname", "GARCIA");
    // A code without parsed fields: it stops the search for codes in the frame but does not make
    // the document count as read.
    if (document && s.document_code) r->barcodes.push_back({"QRCode", "hello", std::nullopt});
    for (int i = 0; !document && i < s.frame_fields; ++i) r->visual.set("field" + std::to_string(i), "x");
    return r;
  };
  steps.read_barcodes = [&s](const cv::Mat&) {
    s.calls.push_back("barcodes");
    std::vector<barcodes::BarcodeRecord> codes;
    if (s.frame_code_understood) codes.push_back({"PDF417", "@", FieldRecord{{"document_number", "123"}}});
    return codes;
  };
  return steps;
}

const Quad A_QUAD = {cv::Point2f(10, 10), cv::Point2f(500, 12), cv::Point2f(498, 300), cv::Point2f(12, 298)};
// The first corners differ, (10, 10) and (1, 1), because that is the corner the test compares.
const Quad OTHER_QUAD = {cv::Point2f(1, 1), cv::Point2f(50, 1), cv::Point2f(50, 30), cv::Point2f(1, 30)};

// The document is straightened and read first. The frame's codes are looked for if the document
// has none, and the whole frame is scanned if the document yields nothing or, for a still picture,
// has no valid MRZ. The quad is reported even when the frame's reading wins.
TEST(ScanFrame, WhichPictureIsRead) {
  // A live document taller than wide is probably lying on its side, so both quarter turns are
  // tried. One that is wide or square is read as it is.
  const std::vector<Orientation> quarters = {cv::ROTATE_90_CLOCKWISE, cv::ROTATE_90_COUNTERCLOCKWISE};
  // One entry without a turn means "read once, as it is", unlike an absent list, which leaves the
  // choice to try_rotations.
  const std::vector<Orientation> upright = {std::nullopt};
  struct Case {
    const char* name;
    std::optional<Quad> given;
    FrameScript script;
    bool live;
    std::vector<std::string> calls;
    std::optional<std::vector<Orientation>> rotations;  // of the last scan
    std::optional<Quad> quad;
    bool from_document;
  };
  const std::vector<Case> cases = {
      {"given quad, document yields",
       A_QUAD,
       {.found = OTHER_QUAD},
       true,
       {"warp", "scan document", "barcodes"},
       quarters,
       A_QUAD,
       true},
      {"found quad, document yields",
       std::nullopt,
       {.found = A_QUAD},
       true,
       {"find", "warp", "scan document", "barcodes"},
       quarters,
       A_QUAD,
       true},
      {"landscape document, live",
       A_QUAD,
       {.document = {1100, 700}},
       true,
       {"warp", "scan document", "barcodes"},
       upright,
       A_QUAD,
       true},
      {"square document, live",
       A_QUAD,
       {.document = {900, 900}},
       true,
       {"warp", "scan document", "barcodes"},
       upright,
       A_QUAD,
       true},
      // A still picture whose document gave no valid MRZ is read whole too; the document wins ties.
      {"landscape document, not live",
       A_QUAD,
       {.document = {1100, 700}, .frame_fields = 1},
       false,
       {"warp", "scan document", "barcodes", "scan frame"},
       std::nullopt,
       A_QUAD,
       true},
      {"not live, the whole frame reads better",
       A_QUAD,
       {.frame_fields = 2},
       false,
       {"warp", "scan document", "barcodes", "scan frame"},
       std::nullopt,
       A_QUAD,
       false},
      {"live, the whole frame is not read when the document yields",
       A_QUAD,
       {.frame_fields = 2},
       true,
       {"warp", "scan document", "barcodes"},
       quarters,
       A_QUAD,
       true},
      {"document yields nothing: the frame, live",
       A_QUAD,
       {.document_yields = false},
       true,
       {"warp", "scan document", "barcodes", "scan frame"},
       std::nullopt,
       A_QUAD,
       false},
      {"no quad anywhere", std::nullopt, {}, false, {"find", "scan frame"}, std::nullopt, std::nullopt, false},
      {"a code outside the document counts",
       A_QUAD,
       {.document_yields = false, .frame_code_understood = true},
       true,
       {"warp", "scan document", "barcodes"},
       quarters,
       A_QUAD,
       true},
      {"a code not understood is no yield and is dropped",
       A_QUAD,
       {.document_yields = false, .document_code = true, .frame_code_understood = true},
       true,
       {"warp", "scan document", "scan frame"},
       std::nullopt,
       A_QUAD,
       false},
  };
  // Taken by value, because the steps write their log into the script and the table is const.
  for (Case c : cases) {
    const cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar::all(0));
    const auto r = detail::scan_frame(steps_for(c.script), frame, c.given, c.live, true);
    EXPECT_EQ(c.script.calls, c.calls) << c.name;
    // back() needs at least one scan to have taken place, which holds for each case: either the
    // document or the frame is scanned.
    EXPECT_EQ(c.script.rotations.back(), c.rotations) << c.name;
    EXPECT_EQ(r->quad.has_value(), c.quad.has_value()) << c.name;
    if (r->quad && c.quad) {
      // With a given quad the finder is not called, so its OTHER_QUAD must not show up here.
      EXPECT_EQ((*r->quad)[0], (*c.quad)[0]) << c.name;
    }
    // The result keeps the image it was read from, so its size tells which picture won.
    EXPECT_EQ(r->image.size() == c.script.document, c.from_document) << c.name;
    if (!c.from_document) {
      // The whole frame is tried in other turns for still pictures only; a live frame gets a
      // single look.
      EXPECT_EQ(c.script.try_rotations.back(), !c.live) << c.name;
      // The scripted frame scan finds no codes, so any code here would have been carried over from
      // the discarded document.
      EXPECT_THAT(r->barcodes, IsEmpty()) << c.name;
    }
  }
}

// The frame's codes read while the document is: kept only where reading them after the
// document would have kept them, and their error only where that reading would have raised it.
TEST(ScanFrame, CodesReadAheadChangeNothing) {
  struct Case {
    const char* name;
    bool document_code;
    bool codes_fail;
    bool document_fails;
    std::size_t codes;  // kept in the result
    const char* error;  // the error that leaves instead, if any
  };
  const std::vector<Case> cases = {
      {"the document has none: the frame's", false, false, false, 1, nullptr},
      {"the document has one: its own", true, false, false, 1, nullptr},
      {"the document has one: the frame's error unseen", true, true, false, 1, nullptr},
      {"the document has none: the frame's error", false, true, false, 0, "codes broke"},
      {"the document's error first", false, true, true, 0, "scan broke"},
  };
  const cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar::all(0));
  for (const Case& c : cases) {
    for (const bool ahead : {false, true}) {
      const std::string what = std::string(c.name) + (ahead ? ", ahead" : ", after");
      // The document yields a field by default and the scan below is live, so the frame is not
      // scanned whole and its codes are the only other thing read.
      FrameScript script{.found = A_QUAD, .document_code = c.document_code};
      detail::FrameScanSteps steps = steps_for(script);
      steps.codes_ahead = ahead;
      // Neither touches the script: ahead, they run beside each other.
      steps.read_barcodes = [&c](const cv::Mat&) {
        if (c.codes_fail) throw std::runtime_error("codes broke");
        return std::vector<barcodes::BarcodeRecord>{{"PDF417", "frame", std::nullopt}};
      };
      if (c.document_fails) {
        // In this case both steps fail, and whichever ends first, the scan's error must be the one
        // that leaves.
        steps.scan_image = [](const cv::Mat&, const ScanOptions&) -> std::shared_ptr<ScanResult> {
          throw std::runtime_error("scan broke");
        };
      }
      try {
        const auto r = detail::scan_frame(steps, frame, std::nullopt, true, false);
        // Reaching this line means nothing was thrown, which is wrong for a case that names an
        // error.
        EXPECT_EQ(c.error, nullptr) << what;
        ASSERT_EQ(r->barcodes.size(), c.codes) << what;
        // The text tells whose code was kept: "hello" is the document's, "frame" the frame's.
        EXPECT_EQ(r->barcodes.front().text, c.document_code ? "hello" : "frame") << what;
      } catch (const std::runtime_error& e) {
        // Checked first because the comparison below needs a text to compare with; an unexpected
        // error is reported with its message.
        ASSERT_NE(c.error, nullptr) << what << ": " << e.what();
        EXPECT_STREQ(e.what(), c.error) << what;
      }
    }
  }
}

// --- portrait ---

TEST(Portrait, LargestFaceWidenedAndClipped) {
  const cv::Mat img(480, 640, CV_8UC3, cv::Scalar::all(7));
  struct Case {
    std::vector<cv::Rect> faces;
    cv::Rect expected;
  };
  // A face gains 35 % of its width on each side and half its height above and below, then is cut
  // to the image. For 100 × 100 at (200, 150) that is x 165 to 335 and y 100 to 300. Fractions are
  // dropped: a face 50 wide gains 17, not 17.5.
  const std::vector<Case> cases = {
      {{{200, 150, 100, 100}}, {165, 100, 170, 200}},
      {{{10, 5, 100, 100}}, {0, 0, 145, 155}},
      {{{560, 400, 80, 80}}, {532, 360, 108, 120}},
      {{{100, 100, 180, 101}}, {38, 50, 304, 201}},
      // Equal areas: the first reported; a larger one later wins.
      {{{300, 200, 50, 50}, {10, 10, 50, 50}}, {283, 175, 84, 100}},
      {{{10, 10, 50, 50}, {300, 200, 60, 60}}, {279, 170, 102, 120}},
  };
  for (const Case& c : cases) {
    const auto portrait = detail::portrait(img, c.faces);
    ASSERT_TRUE(portrait);
    // Only the size is compared here; the next test covers the position.
    EXPECT_EQ(portrait->size(), c.expected.size()) << c.expected;
  }
  EXPECT_FALSE(detail::portrait(img, {}));
}

TEST(Portrait, IsACopyOfTheRightPixels) {
  cv::Mat img(480, 640, CV_8UC3, cv::Scalar::all(0));
  // Paints exactly the window the portrait should cover, so a shift of one pixel would bring black
  // into it.
  img(cv::Rect(165, 100, 170, 200)).setTo(cv::Scalar(1, 2, 3));
  const auto portrait = detail::portrait(img, {{200, 150, 100, 100}});
  ASSERT_TRUE(portrait);
  EXPECT_EQ(cv::norm(*portrait, cv::Mat(200, 170, CV_8UC3, cv::Scalar(1, 2, 3)), cv::NORM_INF), 0.0);
  // Overwrites the source afterwards: a portrait that shared its pixels would turn to 9 as well.
  img.setTo(cv::Scalar::all(9));
  EXPECT_EQ(portrait->at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
}

TEST(DetectFace, NoImageOrNoFaceGivesNone) {
  EXPECT_FALSE(detect_face(cv::Mat()));
  // A flat grey image gives the real detector nothing to find, which must mean no portrait and not
  // an error.
  EXPECT_FALSE(detect_face(cv::Mat(300, 300, CV_8UC3, cv::Scalar::all(128))));
}

// All callers need the cascade at the same moment, which tests both its first loading and its
// shared use. Each must get the same portrait.
TEST(DetectFace, FindsADrawnFaceFromSeveralThreadsAtOnce) {
  detail::set_face_cascade_path("");  // made afresh by the first of the racing calls
  cv::Mat img(480, 640, CV_8UC3, cv::Scalar(225, 230, 235));
  scan_fixtures::draw_face(img, {320, 220}, 120);
  // One slot per thread, and the vector is not resized while they run, so the threads need no
  // lock. The image is only read.
  std::vector<std::shared_ptr<const cv::Mat>> portraits(4);
  std::vector<std::thread> threads;
  for (auto& p : portraits) threads.emplace_back([&img, &p] { p = detect_face(img); });
  for (auto& t : threads) t.join();
  for (const auto& p : portraits) {
    ASSERT_TRUE(p);
    // The face box, about 120 wide, widened by 35 % on each side and half its height above and below.
    EXPECT_NEAR(p->cols, 1.7 * 140, 40);
    EXPECT_NEAR(p->rows, 2.0 * 140, 50);
    EXPECT_EQ(cv::norm(*p, *portraits[0], cv::NORM_INF), 0.0);
  }
}

TEST(DetectFace, AMissingCascadeMeansNoPortraitNotAnError) {
  detail::set_face_cascade_path("/nonexistent/haarcascade.xml");
  EXPECT_FALSE(detect_face(cv::Mat(300, 300, CV_8UC3, cv::Scalar::all(128))));
  Scripted engine;
  // The same MRZ in every orientation, so the scan succeeds however the picture is turned, and the
  // missing portrait is the only difference.
  per_turn(engine, [](Turn) { return lines_as_items(PASSPORT, 100); });
  const auto r = scan_frame(marked(), std::nullopt, false, true);
  EXPECT_TRUE(r->valid());
  EXPECT_FALSE(r->face);
  // The path outlives this test, so it is set again to keep the missing file from reaching tests
  // that run later in the same process.
  detail::set_face_cascade_path("");
}

}  // namespace
}  // namespace pellaro::scanner
