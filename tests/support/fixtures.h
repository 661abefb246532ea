#pragma once
// Test fixtures drawn with real fonts: OCR-B for machine-readable lines, DejaVu Sans for the rest.
#include <string_view>

#include <opencv2/core.hpp>

namespace pellaro::support {

enum class Font { OcrB, Sans, SansBold };

// Draws `text` (UTF-8) with the left end of its baseline at `org`; `height` is the font's pixel
// height. Returns the drawn width.
int draw_text(cv::Mat& img, std::string_view text, cv::Point org, int height, Font font,
              cv::Scalar color = cv::Scalar(0, 0, 0));

// Width that `draw_text` would take.
int text_width(std::string_view text, int height, Font font);

}  // namespace pellaro::support
