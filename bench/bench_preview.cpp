// The camera preview's cost per frame on the window's thread: a 1920 × 1080 camera frame drawn
// into a 960 × 600 preview with a document outline and the HUD line. Goal: at most 4 ms per
// call (median), so that the frame loop leaves the window thread idle most of each 33 ms frame.
#include <cstdlib>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "pellaro/gui/preview.h"

namespace {

cv::Mat camera_like_frame() {
  cv::Mat frame(1080, 1920, CV_8UC3);
  cv::randu(frame, cv::Scalar::all(40), cv::Scalar::all(200));
  cv::GaussianBlur(frame, frame, cv::Size(0, 0), 3.0);
  cv::rectangle(frame, cv::Rect(520, 300, 860, 540), cv::Scalar(230, 225, 215), cv::FILLED);
  return frame;
}

void BM_ShowFrame(benchmark::State& state) {
  const cv::Mat frame = camera_like_frame();
  const pellaro::Quad quad{{{512.f, 310.f}, {1390.f, 290.f}, {1400.f, 850.f}, {505.f, 860.f}}};
  const QString hud = QStringLiteral("1920x1080 · 30/30 fps");
  pellaro::gui::PreviewLabel preview;
  preview.resize(960, 600);
  const bool success = state.range(0) != 0;
  for (auto _ : state) {
    preview.show_frame(frame, quad, success, hud, true);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ShowFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_ShowFrameBare(benchmark::State& state) {
  const cv::Mat frame = camera_like_frame();
  pellaro::gui::PreviewLabel preview;
  preview.resize(960, 600);
  for (auto _ : state) {
    preview.show_frame(frame);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ShowFrameBare)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  QApplication app(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
