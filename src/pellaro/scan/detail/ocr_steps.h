#pragma once
// The scanner's OCR steps, declared for the scanner and its tests: whole-image reading,
// one-line strips and the grouping of boxes into text rows.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "pellaro/base/textbox.h"
#include "pellaro/scan/ocr_steps.h"

namespace pellaro::scanner::detail {

// Every text the engine finds in `img`, in the engine's order, as axis-aligned boxes.
std::vector<TextBox> run_ocr(const cv::Mat& img);

// The text of a one-line strip, or "" when it is empty or 3 characters or shorter. An image
// without pixels gives "" without touching the engine.
std::string recognize_strip(const cv::Mat& img);

// Boxes grouped into rows, top row first; each row's pieces joined left to right.
std::vector<std::pair<std::string, TextBox>> rows(const std::vector<TextBox>& boxes, std::string_view joiner = "");

}  // namespace pellaro::scanner::detail
