/*
 * Finds the lines of text in a picture and reads them. A picture is brought to 8-bit BGR, bounded
 * in size, padded and searched for boxes; the sorted boxes are cropped, and each reading returns
 * to its own box by position. Crops are grouped by width-to-height ratio, then read one by one on
 * single-threaded sessions or group by group on the multi-threaded one. Concurrent calls share the
 * sessions, the workers and the detection budget, while pictures and results stay local to the
 * call. The constructor matches the dictionary to the model before the first call.
 */
#include "pellaro/ocr/engine.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <thread>

#include <malloc.h>

#include <opencv2/imgproc.hpp>

#include "pellaro/ocr/detail/workers.h"
#include "pellaro/ocr/detector.h"
#include "pellaro/ocr/recognizer.h"
#include "pellaro/ocr/runtime.h"

namespace pellaro::ocr {

Engine::~Engine() = default;

EngineConfig default_config() {
  // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1. Eight
  // cores give 4 threads, 4 recognition workers and 2 parallel reads.
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  EngineConfig config{PELLARO_ORT_LIBRARY, PELLARO_MODEL_DIR};
  config.threads = std::min(4, cores);
  // Half the cores, rounded up: scans overlap, and detection runs meanwhile on its own threads.
  // A card's side gives about eight lines, so eight read them all at once.
  config.rec_workers = std::clamp((cores + 1) / 2, 1, 8);
  // The division gives 0 below three cores, which the clamp lifts to 1; from twelve cores on it
  // stays at 4.
  config.parallel_reads = std::clamp(cores / 3, 1, 4);
  return config;
}

namespace {

// Requests from 1 MiB up are normally mapped on their own, so freeing them returns the memory at
// once.
constexpr int kMmapThreshold = 1 << 20;
// Threads share at most this many heaps, which limits the freed memory that each heap can hold on
// to.
constexpr int kMallocArenas = 4;

// The empty test must come first, because back() on an empty string is undefined. An empty folder
// leaves the bare name, relative to the working directory.
std::string in_dir(const std::string& dir, const char* name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A three-channel image comes back as a second header on the caller's pixels, so the result must
// only be read.
cv::Mat to_bgr(const cv::Mat& image) {
  if (image.depth() != CV_8U) throw std::invalid_argument("El OCR solo lee imágenes de 8 bits");
  switch (image.channels()) {
    case 3:
      return image;
    case 1: {
      cv::Mat out;
      cv::cvtColor(image, out, cv::COLOR_GRAY2BGR);
      return out;
    }
    case 4: {
      // Transparent parts become white paper.
      std::vector<cv::Mat> planes;
      cv::split(image, planes);
      cv::Mat bgr;
      cv::merge(std::vector<cv::Mat>{planes[0], planes[1], planes[2]}, bgr);
      cv::Mat background;
      // Inverted alpha becomes the paper: alpha 0 gives white, alpha 255 adds nothing.
      cv::cvtColor(255 - planes[3], background, cv::COLOR_GRAY2BGR);
      cv::Mat out;
      // The mask keeps or drops a pixel whole and does not blend it; dropped pixels are 0 in the
      // new image. Colour 100 at alpha 128 stays 100 and the paper adds 127, giving 227. Sums stop
      // at 255.
      cv::bitwise_and(bgr, bgr, out, planes[3]);
      return out + background;
    }
    default:
      throw std::invalid_argument("El OCR no lee imágenes de " + std::to_string(image.channels()) + " canales");
  }
}

class OnnxEngine final : public Engine {
 public:
  // The budget is raised to at least 1 before the cast, since a negative value would turn into a
  // huge unsigned one.
  explicit OnnxEngine(const EngineConfig& config)
      : runtime_(Runtime::load(config.library)),
        det_(runtime_, in_dir(config.model_dir, "ch_PP-OCRv4_det_infer.onnx"), config.threads),
        rec_(runtime_, in_dir(config.model_dir, "ch_PP-OCRv4_rec_infer.onnx"), config.threads),
        classes_(read_classes(in_dir(config.model_dir, "ppocr_keys_v1.txt"))),
        det_budget_(static_cast<std::size_t>(std::max(1LL, config.det_pixel_budget))),
        parallel_reads_(std::max(1, config.parallel_reads)) {
    // Large buffers outside the runtime's pool (pictures, inputs) straight from and back to the
    // system: with glibc's adaptive threshold they would stay in every thread's heap and add up
    // to gigabytes.
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    // Both mallopt settings act on the whole process, not just on this engine.
    mallopt(M_ARENA_MAX, kMallocArenas);
    // One session per worker, each with a single thread, so the workers do not compete inside one
    // session. A count of 0 or less creates none.
    for (int i = 0; i < config.rec_workers; ++i) {
      rec_single_.push_back(
          std::make_unique<const Session>(runtime_, in_dir(config.model_dir, "ch_PP-OCRv4_rec_infer.onnx"), 1));
    }
    // Started last: a failed session above leaves no thread behind.
    if (!rec_single_.empty()) workers_ = std::make_unique<const detail::Workers>(rec_single_.size());
    // The last output dimension is the number of classes. A dictionary of 100 lines makes 102
    // classes, with the blank and the space added, so a fixed dimension must be 102. A dimension
    // of 0 or less is not fixed by the model and is checked on the output of each run instead.
    const auto out = rec_.output_shape();
    if (out.empty() || (out.back() > 0 && static_cast<std::size_t>(out.back()) != classes_.size())) {
      throw std::runtime_error("El diccionario de OCR " + in_dir(config.model_dir, "ppocr_keys_v1.txt") +
                               " no corresponde al modelo de reconocimiento");
    }
  }

  std::vector<OcrItem> detect_and_recognize(const cv::Mat& input) const override {
    if (input.empty()) return {};
    const cv::Mat bgr = to_bgr(input);
    const Bounded bounded = apply_size_bounds(bgr);
    const int pad = letterbox_pad(bounded.image.size());
    // This shares the pixels. With a pad the size differs, so copyMakeBorder allocates a new
    // buffer and bounded.image stays unchanged.
    cv::Mat padded = bounded.image;
    if (pad > 0) cv::copyMakeBorder(bounded.image, padded, pad, pad, 0, 0, cv::BORDER_CONSTANT, cv::Scalar::all(0));

    std::vector<Box> boxes = detect(padded);
    if (boxes.empty()) return {};
    // Sorting has to come before cropping: boxes, crops and readings are matched by index from
    // here on.
    sort_boxes(boxes);
    std::vector<cv::Mat> crops;
    crops.reserve(boxes.size());
    for (const Box& box : boxes) crops.push_back(crop_box(padded, box));
    return make_items(boxes, recognize(crops), pad, bounded, bgr.size());
  }

  int parallel_reads() const override { return parallel_reads_; }

  std::pair<std::string, double> recognize_line(const cv::Mat& input) const override {
    // An empty image has no rows, and the ratio taken later divides by them.
    if (input.empty()) return {"", 0.0};
    const cv::Mat bgr = to_bgr(input);
    return recognize_alone(apply_size_bounds(bgr).image);
  }

 private:
  std::vector<Box> detect(const cv::Mat& padded) const {
    const cv::Size size = det_input_size(padded.size());
    if (size.width <= 0 || size.height <= 0) return {};
    // Widened before multiplying, so the product is not computed in int.
    const long long pixels = static_cast<long long>(size.width) * size.height;
    // Named so that it lives until detect() returns, covering the resized image, the input and the
    // run.
    const detail::Budget::Claim claim(det_budget_, static_cast<std::size_t>(pixels));
    cv::Mat resized;
    cv::resize(padded, resized, size, 0, 0, cv::INTER_LINEAR);
    const std::vector<float> input = det_input(resized);
    const Tensor out = det_.run(input, {1, 3, size.height, size.width});
    const auto& shape = out.shape();
    if (shape.size() != 4 || shape[0] != 1 || shape[1] != 1)
      throw std::runtime_error("Salida inesperada del detector de texto");
    // The map is only read: wrapping it avoids a copy.
    const cv::Mat prob(static_cast<int>(shape[2]), static_cast<int>(shape[3]), CV_32F, const_cast<float*>(out.data()));
    // prob borrows the buffer of out, so it must not outlive it. The boxes are in pixels of the
    // padded image; make_items moves them back.
    return boxes_from_map(prob, padded.size());
  }

  // Whole lines: one batch of one on the multi-threaded session.
  std::pair<std::string, double> recognize_alone(const cv::Mat& line) const {
    return read_at_width(rec_, line, batch_width(static_cast<double>(line.cols) / line.rows));
  }

  // The crops of one detection, batched by ratio as the reference engine batches them: each
  // batch fixes the width its crops are padded to. Every crop is then read on its own at that
  // width, which gives what the batch gives, on single-threaded sessions side by side.
  std::vector<std::pair<std::string, double>> recognize(const std::vector<cv::Mat>& crops) const {
    std::vector<double> ratios;
    ratios.reserve(crops.size());
    for (const cv::Mat& c : crops) ratios.push_back(static_cast<double>(c.cols) / c.rows);
    // Positions are sorted instead of crops, so results can go back in box order. Ratios 5, 2, 9
    // give the order 1, 0, 2; equal ratios keep their box order.
    std::vector<std::size_t> order(crops.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ratios[a] < ratios[b]; });

    if (!workers_) return recognize_batched(crops, ratios, order);

    // Sized up front: each task writes only its own element, so the tasks need no lock and the
    // vector never moves.
    std::vector<std::pair<std::string, double>> results(crops.size());
    std::vector<detail::Workers::Task> tasks;
    tasks.reserve(crops.size());
    for (std::size_t begin = 0; begin < order.size(); begin += kRecBatch) {
      const std::size_t end = std::min(begin + kRecBatch, order.size());
      double max_ratio = 0.0;
      // The widest crop sets the width for its group: ratios 3, 8 and 12 are all padded for 12.
      for (std::size_t i = begin; i < end; ++i) max_ratio = std::max(max_ratio, ratios[order[i]]);
      const int width = batch_width(max_ratio);
      for (std::size_t i = begin; i < end; ++i) {
        // Index and width are copied because they change with the loops. The references point to
        // locals of this call, so run_all must finish every task before it returns. The worker
        // number selects the session.
        tasks.emplace_back([this, &crops, &results, index = order[i], width](std::size_t worker) {
          results[index] = read_at_width(*rec_single_[worker], crops[index], width);
        });
      }
    }
    // The widest crops first: the last one to start then is a short one.
    std::reverse(tasks.begin(), tasks.end());
    workers_->run_all(tasks);
    return results;
  }

  std::vector<std::pair<std::string, double>> recognize_batched(const std::vector<cv::Mat>& crops,
                                                                const std::vector<double>& ratios,
                                                                const std::vector<std::size_t>& order) const {
    std::vector<std::pair<std::string, double>> results(crops.size());
    for (std::size_t begin = 0; begin < order.size(); begin += kRecBatch) {
      const std::size_t end = std::min(begin + kRecBatch, order.size());
      std::vector<const cv::Mat*> batch;
      double max_ratio = 0.0;
      for (std::size_t i = begin; i < end; ++i) {
        batch.push_back(&crops[order[i]]);
        max_ratio = std::max(max_ratio, ratios[order[i]]);
      }
      const int width = batch_width(max_ratio);
      const std::vector<float> input = rec_input(batch, width);
      const Tensor out = rec_.run(input, {static_cast<std::int64_t>(batch.size()), 3, kRecHeight, width});
      const auto& shape = out.shape();
      // The decoding below steps through raw memory by these sizes, so a mismatch must stop here.
      if (shape.size() != 3 || shape[0] != static_cast<std::int64_t>(batch.size()) ||
          shape[2] != static_cast<std::int64_t>(classes_.size())) {
        throw std::runtime_error("Salida inesperada del reconocedor de texto");
      }
      const auto steps = static_cast<std::size_t>(shape[1]);
      for (std::size_t k = 0; k < batch.size(); ++k) {
        // Readings lie one after another: with 40 steps and 100 classes, the second starts at
        // value 4000. The order entry puts it back in its crop's place.
        results[order[begin + k]] =
            ctc_decode(out.data() + k * steps * classes_.size(), steps, classes_.size(), classes_);
      }
    }
    return results;
  }

  std::pair<std::string, double> read_at_width(const Session& session, const cv::Mat& crop, int width) const {
    const std::vector<float> input = rec_input({&crop}, width);
    const Tensor out = session.run(input, {1, 3, kRecHeight, width});
    const auto& shape = out.shape();
    if (shape.size() != 3 || shape[0] != 1 || shape[2] != static_cast<std::int64_t>(classes_.size())) {
      throw std::runtime_error("Salida inesperada del reconocedor de texto");
    }
    return ctc_decode(out.data(), static_cast<std::size_t>(shape[1]), classes_.size(), classes_);
  }

  // Members are built in this order and destroyed in reverse; the sessions are constructed from
  // runtime_, so it comes first.
  std::shared_ptr<const Runtime> runtime_;
  Session det_;
  Session rec_;
  std::vector<std::string> classes_;
  detail::Budget det_budget_;
  int parallel_reads_;
  std::vector<std::unique_ptr<const Session>> rec_single_;
  // Declared after rec_single_ so that it is destroyed before the sessions its tasks use. Null
  // selects recognize_batched().
  std::unique_ptr<const detail::Workers> workers_;
};

}  // namespace

std::shared_ptr<const Engine> make_engine(const EngineConfig& config) {
  return std::make_shared<const OnnxEngine>(config);
}

}  // namespace pellaro::ocr
