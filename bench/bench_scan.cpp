// scan_frame with the real OCR engine, warm: a live 1280 x 720 camera frame with a card in it,
// and a 1600 x 1200 still photo of the card lying turned a quarter, read in all four
// orientations. Goals (median, same run): live at most 0.30 s, still at most 2.5 s with the
// process's peak resident memory (`peak_rss_MB`, whole run) at most 1.5 GB.
//
// Counters split the scan's time. The engine's readings run side by side, so the shares are of
// call time summed over threads, per unit of the scan's wall time, and may add up to more than
// 100: `det_%` is text detection, `rec_%` the recognition of what it found (estimated after the
// timed runs: the calls' time less that of their detection alone, run again on a session of
// its own), `strip_%` the recognition-only reading of MRZ strips; `rest_%` is the wall time during
// which no engine call was running (document search, warp, barcodes, rows, MRZ parsing,
// portrait); `side_by_side` the mean number of engine calls running at once. `tall_crop_%`,
// part of the first two, is spent on the zoomed re-reads of MRZ rows that an orientation read
// sideways: enlarged, such a crop is many thousand rows tall.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "pellaro/ocr/detector.h"
#include "pellaro/ocr/engine.h"
#include "pellaro/ocr/runtime.h"
#include "pellaro/scan/ocr_steps.h"
#include "pellaro/scan/scanner.h"
#include "support/scan_documents.h"
#include "support/scripted_engine.h"

namespace {

using Clock = std::chrono::steady_clock;
using pellaro::ocr::OcrItem;

long long ns_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

struct Times {
  std::atomic<long long> detect_mode{0};  // whole detection-mode calls
  std::atomic<long long> strips{0};
  std::atomic<long long> tall_crops{0};  // detection-mode calls on crops taller than any page
  std::atomic<bool> timing{false};       // only inside the timed scans
  // Wall time with no engine call running.
  std::mutex mutex;
  int running = 0;
  Clock::time_point idle_since;
  long long idle = 0;
  // The detection calls of the last timed scan, for the recognition estimate.
  std::vector<cv::Mat> last_calls;
  long long last_detect = 0;
  std::shared_ptr<const pellaro::ocr::Engine> real;
  std::unique_ptr<const pellaro::ocr::Session> detector;  // the engine's detection model, alone
};

Times& times() {
  static Times t;
  return t;
}

// Marks one engine call running while it lives.
class Running {
 public:
  Running() {
    Times& t = times();
    const std::lock_guard<std::mutex> lock(t.mutex);
    if (t.running++ == 0 && t.timing) t.idle += ns_since(t.idle_since);
  }
  ~Running() {
    Times& t = times();
    const std::lock_guard<std::mutex> lock(t.mutex);
    if (--t.running == 0) t.idle_since = Clock::now();
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
};

// The real engine behind get_ocr(), timing every call.
void install_timed_engine() {
  static const bool installed = [] {
    // The engine's settings can be tried out from the environment.
    pellaro::ocr::EngineConfig config = pellaro::ocr::default_config();
    const auto setting = [](const char* name, long long fallback) {
      const char* v = std::getenv(name);
      return v != nullptr ? std::atoll(v) : fallback;
    };
    config.threads = static_cast<int>(setting("PELLARO_OCR_THREADS", config.threads));
    config.rec_workers = static_cast<int>(setting("PELLARO_OCR_REC_WORKERS", config.rec_workers));
    config.parallel_reads = static_cast<int>(setting("PELLARO_OCR_PARALLEL_READS", config.parallel_reads));
    config.det_pixel_budget = setting("PELLARO_OCR_DET_BUDGET", config.det_pixel_budget);
    std::fprintf(stderr, "engine: %d threads, %d recognisers, %d reads at once, %lld detector pixels\n", config.threads,
                 config.rec_workers, config.parallel_reads, config.det_pixel_budget);
    const std::shared_ptr<const pellaro::ocr::Engine> real = pellaro::ocr::make_engine(config);
    times().real = real;
    times().detector = std::make_unique<const pellaro::ocr::Session>(
        pellaro::ocr::Runtime::load(config.library), config.model_dir + "/ch_PP-OCRv4_det_infer.onnx", config.threads);
    auto timed = std::make_shared<pellaro::fakes::ScriptedEngine>(
        [real](const cv::Mat& img) {
          const Running running;
          const auto start = Clock::now();
          std::vector<OcrItem> items = real->detect_and_recognize(img);
          if (!times().timing) return items;
          const long long spent = ns_since(start);
          times().detect_mode += spent;
          // Only a zoomed crop of rows read sideways is taller than the reduced page (1600).
          if (img.rows > 1600) times().tall_crops += spent;
          const std::lock_guard<std::mutex> lock(times().mutex);
          times().last_calls.push_back(img.clone());
          times().last_detect += spent;
          return items;
        },
        [real](const cv::Mat& img) {
          const Running running;
          const auto start = Clock::now();
          auto line = real->recognize_line(img);
          if (times().timing) times().strips += ns_since(start);
          return line;
        });
    timed->reads_at_once = real->parallel_reads();
    pellaro::scanner::set_ocr_factory([timed] { return timed; });
    return true;
  }();
  (void)installed;
}

// The detection part of one call as the engine runs it: size bounds, letterbox, the network
// and the boxes, without the crops' recognition.
long long detection_ns(const pellaro::ocr::Session& detector, const cv::Mat& bgr) {
  namespace ocr = pellaro::ocr;
  const auto start = Clock::now();
  const ocr::Bounded bounded = ocr::apply_size_bounds(bgr);
  const int pad = ocr::letterbox_pad(bounded.image.size());
  cv::Mat padded = bounded.image;
  if (pad > 0) cv::copyMakeBorder(bounded.image, padded, pad, pad, 0, 0, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  const cv::Size size = ocr::det_input_size(padded.size());
  if (size.width <= 0 || size.height <= 0) return ns_since(start);
  cv::Mat resized;
  cv::resize(padded, resized, size, 0, 0, cv::INTER_LINEAR);
  const ocr::Tensor out = detector.run(ocr::det_input(resized), {1, 3, size.height, size.width});
  const cv::Mat prob(static_cast<int>(out.shape()[2]), static_cast<int>(out.shape()[3]), CV_32F,
                     const_cast<float*>(out.data()));
  benchmark::DoNotOptimize(ocr::boxes_from_map(prob, padded.size()));
  return ns_since(start);
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A 1280 x 720 camera frame: the card held a little askew.
cv::Mat live_frame() {
  return pellaro::scan_fixtures::on_desk(
      pellaro::scan_fixtures::id_card().image, {1280, 720},
      {cv::Point2f(300, 140), cv::Point2f(960, 170), cv::Point2f(940, 590), cv::Point2f(280, 560)});
}

// A 1600 x 1200 photo of the card lying turned a quarter clockwise: the full scan reads the
// straightened card in every orientation before the last one fits.
cv::Mat still_photo() {
  cv::Mat turned;
  cv::rotate(pellaro::scan_fixtures::id_card().image, turned, cv::ROTATE_90_CLOCKWISE);
  return pellaro::scan_fixtures::on_desk(
      turned, {1600, 1200},
      {cv::Point2f(520, 180), cv::Point2f(1060, 200), cv::Point2f(1040, 1050), cv::Point2f(500, 1030)});
}

void run(benchmark::State& state, const cv::Mat& frame, bool live) {
  install_timed_engine();
  bool valid = pellaro::scanner::scan_frame(frame, std::nullopt, live, true)->valid();  // warm-up
  Times& t = times();
  t.detect_mode = t.strips = t.tall_crops = 0;
  t.idle = 0;
  long long total = 0;
  for (auto _ : state) {
    {
      const std::lock_guard<std::mutex> lock(t.mutex);
      t.last_calls.clear();
      t.last_detect = 0;
      t.idle_since = Clock::now();
    }
    t.timing = true;
    const auto start = Clock::now();
    const auto r = pellaro::scanner::scan_frame(frame, std::nullopt, live, true);
    const long long elapsed = ns_since(start);
    t.timing = false;
    {
      const std::lock_guard<std::mutex> lock(t.mutex);
      t.idle += ns_since(t.idle_since);  // from the last call's end to the scan's end
      t.idle_since = Clock::now();
    }
    total += elapsed;
    valid = valid && r->valid();
    state.SetIterationTime(1e-9 * static_cast<double>(elapsed));
  }
  const double peak_mb = peak_rss_mb();  // before the detections below, which only measure
  // Recognition's part of the detection calls: what their detection alone does not take, the
  // last scan's calls detected again one by one.
  long long detection = 0;
  for (const cv::Mat& img : t.last_calls) detection += detection_ns(*t.detector, img);
  const double rec_part =
      t.last_detect > 0
          ? std::clamp(1.0 - static_cast<double>(detection) / static_cast<double>(t.last_detect), 0.0, 1.0)
          : 0.0;

  const double all = static_cast<double>(total);
  const double detect_mode = static_cast<double>(t.detect_mode.load());
  const double strips = static_cast<double>(t.strips.load());
  state.counters["det_%"] = 100.0 * detect_mode * (1.0 - rec_part) / all;
  state.counters["rec_%"] = 100.0 * detect_mode * rec_part / all;
  state.counters["strip_%"] = 100.0 * strips / all;
  state.counters["rest_%"] = 100.0 * static_cast<double>(t.idle) / all;
  state.counters["side_by_side"] = (detect_mode + strips) / std::max(1.0, all - static_cast<double>(t.idle));
  state.counters["tall_crop_%"] = 100.0 * static_cast<double>(t.tall_crops.load()) / all;
  state.counters["valid"] = valid ? 1 : 0;
  state.counters["peak_rss_MB"] = peak_mb;
}

void BM_ScanFrameLive(benchmark::State& state) { run(state, live_frame(), true); }
void BM_ScanFrameStill(benchmark::State& state) { run(state, still_photo(), false); }

BENCHMARK(BM_ScanFrameLive)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ScanFrameStill)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
