#pragma once
// A scripted OCR engine behind the scanner's engine seam, for tests of the steps that read OCR
// results. Header-only, so tests include it as "support/scripted_engine.h".
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pellaro/ocr/engine.h"
#include "pellaro/scan/ocr_steps.h"

namespace pellaro::fakes {

class ScriptedEngine final : public ocr::Engine {
 public:
  using Detect = std::function<std::vector<ocr::OcrItem>(const cv::Mat&)>;
  using Line = std::function<std::pair<std::string, double>(const cv::Mat&)>;

  ScriptedEngine(Detect detect, Line line) : detect_(std::move(detect)), line_(std::move(line)) {}

  std::vector<ocr::OcrItem> detect_and_recognize(const cv::Mat& bgr) const override {
    ++detect_calls;
    return detect_ ? detect_(bgr) : std::vector<ocr::OcrItem>{};
  }
  std::pair<std::string, double> recognize_line(const cv::Mat& bgr) const override {
    ++line_calls;
    return line_ ? line_(bgr) : std::pair<std::string, double>{"", 0.0};
  }

  int parallel_reads() const override { return reads_at_once; }

  int reads_at_once = 1;  // what parallel_reads() answers
  mutable std::atomic<int> detect_calls{0};
  mutable std::atomic<int> line_calls{0};

 private:
  Detect detect_;
  Line line_;
};

// Installs an engine factory for the scope's duration, then restores the real engine.
class ScopedOcrFactory {
 public:
  explicit ScopedOcrFactory(std::function<std::shared_ptr<const ocr::Engine>()> factory) {
    scanner::set_ocr_factory(std::move(factory));
  }
  // A factory that always hands out `engine`, counting its calls.
  explicit ScopedOcrFactory(std::shared_ptr<const ocr::Engine> engine)
      : ScopedOcrFactory([this, engine] {
          ++created;
          return engine;
        }) {}
  ~ScopedOcrFactory() { scanner::set_ocr_factory({}); }
  ScopedOcrFactory(const ScopedOcrFactory&) = delete;
  ScopedOcrFactory& operator=(const ScopedOcrFactory&) = delete;

  std::atomic<int> created{0};
};

// An item whose corners are an axis-aligned rectangle.
inline ocr::OcrItem item(std::string text, double score, float x0, float y0, float x1, float y1) {
  return {{cv::Point2f(x0, y0), cv::Point2f(x1, y0), cv::Point2f(x1, y1), cv::Point2f(x0, y1)}, std::move(text), score};
}

}  // namespace pellaro::fakes
