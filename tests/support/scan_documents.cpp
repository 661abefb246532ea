/*
 * Draws specimen pages with OpenCV and returns each with the machine-readable lines printed on it,
 * so a test can compare a scan with what is really there. The card, passport and visa pair a
 * hatched blank with their lines, then print fields and lines onto it; the barcode page carries no
 * lines. on_desk warps a finished page into a synthetic scene.
 */
#include "support/scan_documents.h"

#include <cmath>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "support/barcode_images.h"
#include "support/fixtures.h"
#include "support/mrz_lines.h"

namespace pellaro::scan_fixtures {
namespace {

using support::draw_text;
using support::Font;
using support::icao_digit;
using support::padded;
using support::text_width;

const cv::Scalar INK(40, 30, 30);
const cv::Scalar LABEL_INK(90, 70, 60);

// A visa's two 44-character lines; the visa has no composite check digit.
std::vector<std::string> mrva_lines(const std::string& country, const std::string& names, const std::string& number,
                                    const std::string& birth, char sex, const std::string& expiry) {
  const std::string num = padded(number, 9);
  // The number is padded before its check digit is added, which keeps that digit in column 10.
  // With a three-letter country the fields fill 28 columns and padding adds 16 fillers.
  const std::string l2 =
      num + icao_digit(num) + country + birth + icao_digit(birth) + sex + expiry + icao_digit(expiry);
  return {padded("V<" + country + names, 44), padded(l2, 44)};
}

// The OCR-B height at which `line` spans `width` pixels.
int mrz_height(const std::string& line, int width) {
  const int probe = 100;
  return probe * width / text_width(line, probe, Font::OcrB);
}

// Machine-readable lines spanning `width` pixels from `left`, the last baseline at `bottom`.
void draw_mrz(cv::Mat& img, const std::vector<std::string>& lines, int left, int width, int bottom) {
  const int h = mrz_height(lines.front(), width);
  const int pitch = h * 3 / 2;
  // Counting back from `bottom` keeps the last line in place however many there are: with height
  // 30, pitch 45 and bottom 650, three lines sit at 560, 605 and 650.
  int y = bottom - pitch * static_cast<int>(lines.size() - 1);
  for (const std::string& line : lines) {
    draw_text(img, line, {left, y}, h, Font::OcrB, INK);
    y += pitch;
  }
}

// A label in small print with its values in bold on the lines below.
void labelled(cv::Mat& img, const std::string& label, const std::vector<std::string>& values, cv::Point at, int h) {
  draw_text(img, label, at, h * 3 / 4, Font::Sans, LABEL_INK);
  int y = at.y + h * 3 / 2;
  for (const std::string& v : values) {
    draw_text(img, v, {at.x, y}, h, Font::SansBold, INK);
    y += h * 3 / 2;
  }
}

cv::Mat blank(cv::Size size, cv::Scalar paper) {
  cv::Mat img(size, CV_8UC3, paper);
  // A faint guilloche-like hatching, so that the background is not flat.
  for (int x = -size.height; x < size.width; x += 24) {
    // The strokes slant at 45 degrees, so some must start left of the image to reach its lower
    // left part: at height 694 the first ends at (0, 694).
    cv::line(img, {x, 0}, {x + size.height, size.height}, paper - cv::Scalar(12, 10, 6), 1, cv::LINE_AA);
  }
  return img;
}

}  // namespace

Specimen id_card() {
  // td1_lines does not pad the number, so it must have nine characters for its check digit to land
  // in the right column.
  const support::Td1 d{.issuer = "ESP",
                       .number = "CAL734947",
                       .optional1 = "Y2345678Z",
                       .birth = "740812",
                       .sex = "F",
                       .expiry = "300415",
                       .nationality = "ITA",
                       .names = "GARCIA<LOPEZ<<ANA<MARIA"};
  Specimen s{blank({1100, 694}, cv::Scalar(225, 232, 238)), support::td1_lines(d)};
  labelled(s.image, "DOMICILIO", {"CALLE MAYOR 1", "MADRID"}, {60, 70}, 32);
  labelled(s.image, "LUGAR DE NACIMIENTO", {"TOLEDO"}, {60, 250}, 32);
  draw_mrz(s.image, s.mrz, 55, 990, 650);
  return s;
}

Specimen passport_page() {
  const support::Td3 d{.issuer = "UTO",
                       .names = "ERIKSSON<<ANNA<MARIA",
                       .number = "L898902C3",
                       .nationality = "UTO",
                       .birth = "740812",
                       .sex = "F",
                       .expiry = "320415",
                       .personal = "ZE184226B"};
  Specimen s{blank({1400, 985}, cv::Scalar(220, 235, 230)), support::td3_lines(d)};
  draw_text(s.image, "PASAPORTE / PASSPORT", {420, 70}, 40, Font::SansBold, INK);
  // `photo` is a view that shares the page's pixels, so drawing on it changes the page. Face
  // coordinates count from the view's corner: (150, 170) is (210, 290) on the page.
  cv::Mat photo = s.image(cv::Rect(60, 120, 300, 390));
  photo.setTo(cv::Scalar(225, 230, 235));
  draw_face(photo, {150, 170}, 160);
  labelled(s.image, "APELLIDOS / SURNAME", {"ERIKSSON"}, {420, 150}, 34);
  labelled(s.image, "NOMBRE / GIVEN NAMES", {"ANNA MARIA"}, {420, 270}, 34);
  labelled(s.image, "LUGAR DE NACIMIENTO / PLACE OF BIRTH", {"ZENITH"}, {420, 390}, 34);
  draw_mrz(s.image, s.mrz, 50, 1300, 930);
  return s;
}

Specimen visa() {
  Specimen s{blank({1400, 985}, cv::Scalar(235, 225, 230)),
             mrva_lines("ESP", "OKAFOR<<DANIEL<PAUL", "VB4793734", "811203", 'M', "270630")};
  draw_text(s.image, "VISADO / VISA", {420, 90}, 44, Font::SansBold, INK);
  labelled(s.image, "APELLIDOS / SURNAME", {"OKAFOR"}, {420, 200}, 34);
  labelled(s.image, "NOMBRE / GIVEN NAMES", {"DANIEL PAUL"}, {420, 320}, 34);
  draw_mrz(s.image, s.mrz, 50, 1300, 930);
  return s;
}

Specimen pdf417_page() {
  const std::string payload = "00412345678@GARCIA@JUAN@M@12345678@A@12/08/1974@01/02/2015@200";
  const cv::Mat code = support::barcode_image("PDF417", payload, 640, 240);
  return {support::on_canvas(code, 850, 1100, (850 - code.cols) / 2, 400), {}};
}

bool write_passport_page_png(const std::string& path) { return cv::imwrite(path, passport_page().image); }

void draw_face(cv::Mat& img, cv::Point c, int s) {
  const cv::Scalar hair(40, 40, 50), skin(150, 175, 215), cloth(90, 60, 40);
  const auto pt = [&](double dx, double dy) {
    return c + cv::Point(static_cast<int>(dx * s), static_cast<int>(dy * s));
  };
  const auto sz = [&](double w, double h) { return cv::Size(static_cast<int>(w * s), static_cast<int>(h * s)); };
  // Later shapes cover earlier ones: the skin leaves a rim of hair and hides part of the cloth,
  // and the fringe goes over the skin. Ellipse sizes are half axes, so 0.5 makes the face `s`
  // wide.
  cv::ellipse(img, pt(0, -0.1), sz(0.58, 0.72), 0, 0, 360, hair, -1);
  cv::ellipse(img, pt(0, 0.75), sz(0.9, 0.4), 0, 180, 360, cloth, -1);
  cv::ellipse(img, c, sz(0.5, 0.65), 0, 0, 360, skin, -1);
  cv::ellipse(img, pt(0, -0.45), sz(0.5, 0.25), 0, 180, 360, hair, -1);
  for (const double side : {-1.0, 1.0}) {
    const cv::Point eye = pt(side * 0.2, -0.1);
    cv::ellipse(img, eye + cv::Point(0, -s * 9 / 100), sz(0.12, 0.03), 0, 0, 360, hair, -1);
    cv::ellipse(img, eye, sz(0.1, 0.045), 0, 0, 360, cv::Scalar(240, 240, 240), -1);
    cv::circle(img, eye, s * 4 / 100, cv::Scalar(30, 30, 30), -1);
  }
  cv::line(img, pt(0, -0.02), pt(-0.04, 0.17), cv::Scalar(110, 130, 170), 2);
  cv::ellipse(img, pt(0, 0.3), sz(0.15, 0.05), 0, 0, 360, cv::Scalar(80, 80, 160), -1);
}

cv::Mat on_desk(const cv::Mat& document, cv::Size size, const std::array<cv::Point2f, 4>& corners) {
  cv::Mat scene(size, CV_8UC3);
  // Wood-like grain: a brown gradient with darker streaks, the same every time.
  for (int y = 0; y < size.height; ++y) {
    // The two waves add at most 18 either way, so no channel leaves the range 0 to 255.
    const double grain = 12.0 * std::sin(y * 0.07) + 6.0 * std::sin(y * 0.31);
    scene.row(y).setTo(cv::Scalar(45 + grain, 75 + grain, 115 + grain));
  }
  const float w = static_cast<float>(document.cols - 1), h = static_cast<float>(document.rows - 1);
  const std::array<cv::Point2f, 4> from = {cv::Point2f(0, 0), cv::Point2f(w, 0), cv::Point2f(w, h), cv::Point2f(0, h)};
  // Both arrays must list the corners in the same order, or the page comes out twisted or
  // mirrored.
  const cv::Mat m = cv::getPerspectiveTransform(from.data(), corners.data());
  // BORDER_TRANSPARENT keeps the desk visible around the page. The page must be 8-bit BGR like the
  // scene; for another type OpenCV would allocate a new image and lose the desk.
  cv::warpPerspective(document, scene, m, size, cv::INTER_AREA, cv::BORDER_TRANSPARENT);
  cv::GaussianBlur(scene, scene, cv::Size(3, 3), 0.8);
  return scene;
}

}  // namespace pellaro::scan_fixtures
