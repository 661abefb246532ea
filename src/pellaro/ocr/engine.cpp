#include "pellaro/ocr/engine.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "pellaro/ocr/detector.h"
#include "pellaro/ocr/recognizer.h"
#include "pellaro/ocr/runtime.h"

namespace pellaro::ocr {

Engine::~Engine() = default;

EngineConfig default_config() { return {PELLARO_ORT_LIBRARY, PELLARO_MODEL_DIR}; }

namespace {

std::string in_dir(const std::string& dir, const char* name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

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
      cv::cvtColor(255 - planes[3], background, cv::COLOR_GRAY2BGR);
      cv::Mat out;
      cv::bitwise_and(bgr, bgr, out, planes[3]);
      return out + background;
    }
    default:
      throw std::invalid_argument("El OCR no lee imágenes de " + std::to_string(image.channels()) + " canales");
  }
}

class OnnxEngine final : public Engine {
 public:
  explicit OnnxEngine(const EngineConfig& config)
      : runtime_(Runtime::load(config.library)),
        det_(runtime_, in_dir(config.model_dir, "ch_PP-OCRv4_det_infer.onnx"), config.threads),
        rec_(runtime_, in_dir(config.model_dir, "ch_PP-OCRv4_rec_infer.onnx"), config.threads),
        classes_(read_classes(in_dir(config.model_dir, "ppocr_keys_v1.txt"))) {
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
    cv::Mat padded = bounded.image;
    if (pad > 0) cv::copyMakeBorder(bounded.image, padded, pad, pad, 0, 0, cv::BORDER_CONSTANT, cv::Scalar::all(0));

    std::vector<Box> boxes = detect(padded);
    if (boxes.empty()) return {};
    sort_boxes(boxes);
    std::vector<cv::Mat> crops;
    crops.reserve(boxes.size());
    for (const Box& box : boxes) crops.push_back(crop_box(padded, box));
    return make_items(boxes, recognize(crops), pad, bounded, bgr.size());
  }

  std::pair<std::string, double> recognize_line(const cv::Mat& input) const override {
    if (input.empty()) return {"", 0.0};
    const cv::Mat bgr = to_bgr(input);
    return recognize({apply_size_bounds(bgr).image}).front();
  }

 private:
  std::vector<Box> detect(const cv::Mat& padded) const {
    const cv::Size size = det_input_size(padded.size());
    if (size.width <= 0 || size.height <= 0) return {};
    cv::Mat resized;
    cv::resize(padded, resized, size, 0, 0, cv::INTER_LINEAR);
    const std::vector<float> input = det_input(resized);
    const Tensor out = det_.run(input, {1, 3, size.height, size.width});
    const auto& shape = out.shape();
    if (shape.size() != 4 || shape[0] != 1 || shape[1] != 1)
      throw std::runtime_error("Salida inesperada del detector de texto");
    // The map is only read: wrapping it avoids a copy.
    const cv::Mat prob(static_cast<int>(shape[2]), static_cast<int>(shape[3]), CV_32F, const_cast<float*>(out.data()));
    return boxes_from_map(prob, padded.size());
  }

  std::vector<std::pair<std::string, double>> recognize(const std::vector<cv::Mat>& crops) const {
    std::vector<double> ratios;
    ratios.reserve(crops.size());
    for (const cv::Mat& c : crops) ratios.push_back(static_cast<double>(c.cols) / c.rows);
    std::vector<std::size_t> order(crops.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ratios[a] < ratios[b]; });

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
      if (shape.size() != 3 || shape[0] != static_cast<std::int64_t>(batch.size()) ||
          shape[2] != static_cast<std::int64_t>(classes_.size())) {
        throw std::runtime_error("Salida inesperada del reconocedor de texto");
      }
      const auto steps = static_cast<std::size_t>(shape[1]);
      for (std::size_t k = 0; k < batch.size(); ++k) {
        results[order[begin + k]] =
            ctc_decode(out.data() + k * steps * classes_.size(), steps, classes_.size(), classes_);
      }
    }
    return results;
  }

  std::shared_ptr<const Runtime> runtime_;
  Session det_;
  Session rec_;
  std::vector<std::string> classes_;
};

}  // namespace

std::shared_ptr<const Engine> make_engine(const EngineConfig& config) {
  return std::make_shared<const OnnxEngine>(config);
}

}  // namespace pellaro::ocr
