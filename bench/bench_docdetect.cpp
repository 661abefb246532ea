/*
 * Times the search for a document in a full-HD frame, with a card present and with bare noise, and
 * the warp of a found document. The two card benchmarks share one synthetic scene, and the warp
 * takes its corners from a search done once before its loop. Fixed random seeds repeat the same
 * noise on each run, so timings can be compared.
 */
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "pellaro/camera/docdetect.h"

namespace {

// A light card, turned a little, on a dark desk with sensor noise, in a full-HD frame.
cv::Mat card_scene() {
  cv::Mat frame(1080, 1920, CV_8UC3, cv::Scalar(48, 42, 38));
  const cv::RotatedRect card(cv::Point2f(960, 540), cv::Size2f(860, 542), 12);
  cv::Point2f corners[4];
  card.points(corners);
  std::vector<cv::Point> poly(corners, corners + 4);
  cv::fillConvexPoly(frame, poly, cv::Scalar(218, 226, 232), cv::LINE_AA);
  for (int i = 0; i < 8; ++i)
    cv::putText(frame, "ABCDEFGHIJ 0123456789", cv::Point(700, 380 + 45 * i), cv::FONT_HERSHEY_SIMPLEX, 1.0,
                cv::Scalar(70, 60, 55), 2, cv::LINE_AA);
  // The noise is signed because about half of its values fall below zero; adding it with an 8-bit
  // output type clamps the sums to 0..255.
  cv::Mat noise(frame.size(), CV_16SC3);
  cv::RNG(1).fill(noise, cv::RNG::NORMAL, 0, 4);
  cv::Mat noisy;
  cv::add(frame, noise, noisy, cv::noArray(), CV_8UC3);
  return noisy;
}

void BM_FindDocumentFullHd(benchmark::State& state) {
  const cv::Mat frame = card_scene();
  for (auto _ : state) benchmark::DoNotOptimize(pellaro::docdetect::find_document(frame));
  state.SetLabel("1920x1080, card present");
}
BENCHMARK(BM_FindDocumentFullHd)->Unit(benchmark::kMillisecond);

void BM_FindDocumentEmptyDesk(benchmark::State& state) {
  cv::Mat frame(1080, 1920, CV_8UC3);
  cv::RNG(2).fill(frame, cv::RNG::NORMAL, 60, 6);
  for (auto _ : state) benchmark::DoNotOptimize(pellaro::docdetect::find_document(frame));
  state.SetLabel("1920x1080, nothing there");
}
BENCHMARK(BM_FindDocumentEmptyDesk)->Unit(benchmark::kMillisecond);

void BM_WarpDocument(benchmark::State& state) {
  const cv::Mat frame = card_scene();
  const auto quad = pellaro::docdetect::find_document(frame);
  // Without a quad there is nothing to dereference below, so the benchmark ends as failed.
  if (!quad) {
    state.SkipWithError("no document in the scene");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(pellaro::docdetect::warp_document(frame, *quad));
}
BENCHMARK(BM_WarpDocument)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
