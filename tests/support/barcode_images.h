#pragma once
// Barcode pictures made with zxing-cpp's writer, for tests.
#include <string>
#include <string_view>

#include <opencv2/core/mat.hpp>

namespace pellaro::support {

// A grey image of one symbol ("PDF417", "QRCode", "Code128", … as the library names them)
// holding `content` (UTF-8), drawn at about width × height with a white quiet zone.
cv::Mat barcode_image(std::string_view format, const std::string& content, int width, int height);

// The symbol pasted in BGR on a white canvas of the given size, its top-left corner at (x, y).
cv::Mat on_canvas(const cv::Mat& symbol, int canvas_width, int canvas_height, int x, int y);

}  // namespace pellaro::support
