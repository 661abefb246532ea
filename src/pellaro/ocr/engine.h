#pragma once
// The OCR engine: text detection and recognition on ONNX Runtime.
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace pellaro::ocr {

// One text found in an image: its four corners (top-left, top-right, bottom-right,
// bottom-left) in the image's pixels, the text and its recognition confidence.
struct OcrItem {
  std::array<cv::Point2f, 4> points;
  std::string text;
  double score = 0.0;
};

// Calls are const and may run concurrently on one engine.
class Engine {
 public:
  virtual ~Engine();
  // Detects every text in a BGR image and reads it; empty when nothing was read.
  virtual std::vector<OcrItem> detect_and_recognize(const cv::Mat& bgr) const = 0;
  // Reads a BGR image holding one line of text, without detection: exactly one text (possibly
  // empty) and its score.
  virtual std::pair<std::string, double> recognize_line(const cv::Mat& bgr) const = 0;
};

// Where the runtime library and the model folder are, and how many threads each model may use
// within one call.
struct EngineConfig {
  std::string library;
  std::string model_dir;
  int threads = 4;
};
// The places fixed when the program was built.
EngineConfig default_config();

// The engine on ONNX Runtime with the PP-OCRv4 detection and recognition models. Loads the
// library and both models now; throws std::runtime_error naming the file that failed.
std::shared_ptr<const Engine> make_engine(const EngineConfig& config = default_config());

}  // namespace pellaro::ocr
