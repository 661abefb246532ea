/*
 * Turns text into a grey barcode picture with zxing-cpp and places such a picture on a white
 * colour canvas. The pasting step converts from grey to BGR, so it takes the one-channel image
 * that the first step returns.
 */
#include "support/barcode_images.h"

#include <stdexcept>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <opencv2/imgproc.hpp>

namespace pellaro::support {

cv::Mat barcode_image(std::string_view format, const std::string& content, int width, int height) {
  const ZXing::BarcodeFormat f = ZXing::BarcodeFormatFromString(std::string(format));
  if (f == ZXing::BarcodeFormat::None) throw std::invalid_argument("unknown barcode format");
  const ZXing::BitMatrix bits = ZXing::MultiFormatWriter(f).setMargin(12).encode(content, width, height);
  // Sized from the matrix, not from the requested width and height, which the writer may not match
  // exactly.
  cv::Mat out(bits.height(), bits.width(), CV_8UC1);
  for (int y = 0; y < bits.height(); ++y) {
    for (int x = 0; x < bits.width(); ++x) out.at<std::uint8_t>(y, x) = bits.get(x, y) ? 0 : 255;
  }
  return out;
}

cv::Mat on_canvas(const cv::Mat& symbol, int canvas_width, int canvas_height, int x, int y) {
  cv::Mat canvas(canvas_height, canvas_width, CV_8UC3, cv::Scalar::all(255));
  cv::Mat colour;
  cv::cvtColor(symbol, colour, cv::COLOR_GRAY2BGR);
  // The symbol must fit wholly inside the canvas, or OpenCV throws here.
  colour.copyTo(canvas(cv::Rect(x, y, colour.cols, colour.rows)));
  return canvas;
}

}  // namespace pellaro::support
