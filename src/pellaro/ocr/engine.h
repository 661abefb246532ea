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
  // How many of one scan's independent readings (orientations, zoomed variants, strips) may
  // be put to the engine at once; 1 reads them one after another.
  virtual int parallel_reads() const { return 1; }
};

// Where the runtime library and the model folder are, and how the engine spreads its work.
// Every setting changes speed and memory only, never a reading.
struct EngineConfig {
  std::string library;
  std::string model_dir;
  // Threads of one detection run and of one whole-line recognition.
  int threads = 4;
  // Single-threaded recognisers that read the crops of one detection call side by side; calls
  // running at once share them. 0 reads the crops in batches on the multi-threaded session.
  int rec_workers = 0;
  // What parallel_reads() answers.
  int parallel_reads = 1;
  // Detector input pixels that may be in flight at once over all calls (the runtime takes about
  // 190 bytes per pixel while it runs); a larger input runs alone. Two zoomed re-reads of
  // sideways rows (2.5 MP each) and a page's reading fit at once, in about 1.2 GB.
  long long det_pixel_budget = 6'500'000;
};
// The places fixed when the program was built, and thread counts sized to this machine.
EngineConfig default_config();

// The engine on ONNX Runtime with the PP-OCRv4 detection and recognition models. Loads the
// library and both models now; throws std::runtime_error naming the file that failed.
std::shared_ptr<const Engine> make_engine(const EngineConfig& config = default_config());

}  // namespace pellaro::ocr
