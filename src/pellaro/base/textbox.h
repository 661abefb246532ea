#pragma once
#include <string>

namespace pellaro {

// One piece of text found by the OCR engine (or a row merged from such pieces), with its
// axis-aligned box in pixels of the image that was handed to the engine.
struct TextBox {
  std::string text;
  double score = 0.0;
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;

  double yc() const { return (y0 + y1) / 2.0; }
  double h() const { return y1 - y0; }
};

}  // namespace pellaro
