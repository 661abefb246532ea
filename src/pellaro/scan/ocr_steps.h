#pragma once
// The scanner's OCR steps: the shared engine, whole-image reading, one-line strips and the
// grouping of boxes into text rows.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "pellaro/ocr/engine.h"
#include "pellaro/base/textbox.h"

namespace pellaro::scanner {

// The one engine of the process, created on first use (from any thread). A failed creation
// throws and the next call tries again.
std::shared_ptr<const ocr::Engine> get_ocr();

// Every text the engine finds in `img`, in the engine's order, as axis-aligned boxes.
std::vector<TextBox> _run_ocr(const cv::Mat& img);

// The text of a one-line strip, or "" when it is empty or 3 characters or shorter. An image
// without pixels gives "" without touching the engine.
std::string _recognize_strip(const cv::Mat& img);

// Boxes grouped into rows, top row first; each row's pieces joined left to right.
std::vector<std::pair<std::string, TextBox>> _rows(const std::vector<TextBox>& boxes, std::string_view joiner = "");

// Test seam: the engine factory that get_ocr uses (empty: the real engine). Also forgets an
// engine already made.
void set_ocr_factory(std::function<std::shared_ptr<const ocr::Engine>()> factory);

}  // namespace pellaro::scanner
