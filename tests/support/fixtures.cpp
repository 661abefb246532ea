/*
 * Draws and measures text through OpenCV's FreeType module. A face is loaded when its font is
 * first asked for and then kept for the whole process. Both public functions take the one lock
 * before they touch the faces.
 */
#include "support/fixtures.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include <opencv2/freetype.hpp>
#include <opencv2/imgproc.hpp>

namespace pellaro::support {
namespace {

const char* font_file(Font font) {
  switch (font) {
    case Font::OcrB:
      return "/usr/share/fonts/opentype/ocr-b/OCRB.otf";
    case Font::Sans:
      return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    case Font::SansBold:
      return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  }
  throw std::invalid_argument("font");
}

// FreeType faces are not safe to share between threads; tests draw under one lock.
std::mutex mutex;

// Call with the mutex held: the table is filled on demand without a lock of its own.
cv::Ptr<cv::freetype::FreeType2>& face(Font font) {
  static cv::Ptr<cv::freetype::FreeType2> faces[3];
  // The enum value is the index, so a fourth font needs a larger array as well as its path.
  auto& f = faces[static_cast<int>(font)];
  if (!f) {
    f = cv::freetype::createFreeType2();
    f->loadFontData(font_file(font), 0);
  }
  return f;
}

}  // namespace

int draw_text(cv::Mat& img, std::string_view text, cv::Point org, int height, Font font, cv::Scalar color) {
  const std::lock_guard lock(mutex);
  const std::string s(text);
  // Thickness -1 fills the glyphs instead of outlining them.
  face(font)->putText(img, s, org, height, color, -1, cv::LINE_AA, true);
  int baseline = 0;
  return face(font)->getTextSize(s, height, -1, &baseline).width;
}

int text_width(std::string_view text, int height, Font font) {
  const std::lock_guard lock(mutex);
  int baseline = 0;
  return face(font)->getTextSize(std::string(text), height, -1, &baseline).width;
}

}  // namespace pellaro::support
