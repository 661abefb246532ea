// scan_frame with the real OCR engine, warm: a live 1280 x 720 camera frame with a card in it,
// and a 1600 x 1200 still photo of the card lying turned a quarter, read in all four
// orientations. Goals on the development machine (median): live at most 0.6 s, still at most
// 2.5 s.
//
// Counters split the scan's time: `det_%` is text detection, `rec_%` the recognition of what it
// found (estimated by reading the found boxes again one by one, outside the timed scan), `strip_%`
// the recognition-only reading of MRZ strips, `rest_%` everything else (document search, warp,
// barcodes, rows, MRZ parsing, portrait). `tall_crop_%`, part of the first two, is spent on the
// zoomed re-reads of MRZ rows that an orientation read sideways: enlarged to 1400 columns, such
// a crop is many thousand rows tall.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "pellaro/ocr/detector.h"
#include "pellaro/ocr/engine.h"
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
  std::atomic<long long> detect_mode{0};   // whole detection-mode calls
  std::atomic<long long> rec_estimate{0};  // their found boxes read again, one by one
  std::atomic<long long> strips{0};
  std::atomic<long long> tall_crops{0};  // detection-mode calls on crops taller than any page
  std::atomic<bool> timing{false};       // only inside the timed scans
};

Times& times() {
  static Times t;
  return t;
}

// The real engine behind get_ocr(), timing every call.
void install_timed_engine() {
  static const bool installed = [] {
    pellaro::scanner::set_ocr_factory({});
    const auto real = pellaro::scanner::get_ocr();
    auto timed = std::make_shared<pellaro::fakes::ScriptedEngine>(
        [real](const cv::Mat& img) {
          const auto start = Clock::now();
          std::vector<OcrItem> items = real->detect_and_recognize(img);
          if (!times().timing) return items;
          times().detect_mode += ns_since(start);
          // Only a zoomed crop of rows read sideways is taller than the reduced page (1600).
          if (img.rows > 1600) times().tall_crops += ns_since(start);
          // Reading the boxes again costs about what the detection call spent on them.
          const auto rec_start = Clock::now();
          for (const OcrItem& item : items) real->recognize_line(pellaro::ocr::crop_box(img, item.points));
          times().rec_estimate += ns_since(rec_start);
          return items;
        },
        [real](const cv::Mat& img) {
          const auto start = Clock::now();
          auto line = real->recognize_line(img);
          if (times().timing) times().strips += ns_since(start);
          return line;
        });
    pellaro::scanner::set_ocr_factory([timed] { return timed; });
    return true;
  }();
  (void)installed;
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
  t.detect_mode = t.rec_estimate = t.strips = t.tall_crops = 0;
  long long total = 0;
  for (auto _ : state) {
    const long long rec_before = t.rec_estimate;
    t.timing = true;
    const auto start = Clock::now();
    const auto r = pellaro::scanner::scan_frame(frame, std::nullopt, live, true);
    const long long elapsed = ns_since(start);
    t.timing = false;
    // The estimate's own reading ran inside the scan; it is no part of it.
    const long long scan = elapsed - (t.rec_estimate - rec_before);
    total += scan;
    valid = valid && r->valid();
    state.SetIterationTime(1e-9 * static_cast<double>(scan));
  }
  const double all = static_cast<double>(total);
  const double rec = static_cast<double>(t.rec_estimate.load());
  const double det = std::max(0.0, static_cast<double>(t.detect_mode.load()) - rec);
  const double strips = static_cast<double>(t.strips.load());
  state.counters["det_%"] = 100.0 * det / all;
  state.counters["rec_%"] = 100.0 * rec / all;
  state.counters["strip_%"] = 100.0 * strips / all;
  state.counters["rest_%"] = 100.0 * (all - det - rec - strips) / all;
  state.counters["tall_crop_%"] = 100.0 * static_cast<double>(t.tall_crops.load()) / all;
  state.counters["valid"] = valid ? 1 : 0;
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
