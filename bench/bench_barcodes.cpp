// read_barcodes on a camera-sized picture, with one PDF417 and with none.
#include <benchmark/benchmark.h>

#include <string>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "pellaro/fields/barcodes.h"

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1000;

cv::Mat picture_with_pdf417() {
  const std::string payload =
      "@\n\x1e\rANSI 636014080102DL00410288ZA03290015DLDAQD1234562\nDCSSAMPLE\nDACALEX\nDBB07041985\n"
      "DBA07042030\nDBC1\nDAG123 MAIN ST\nDAIANYTOWN\nDAJCA\nDAK958110000\nDCGUSA\r";
  // At the requested 800 by 280 pixels, the symbol pasted at (400, 350) reaches x 1199 and y 629,
  // inside the 1600 by 1000 picture. at<> does not check bounds in a release build, so a new size
  // or offset must still fit.
  const ZXing::BitMatrix bits =
      ZXing::MultiFormatWriter(ZXing::BarcodeFormat::PDF417).setMargin(12).encode(payload, 800, 280);
  cv::Mat picture(kHeight, kWidth, CV_8UC3, cv::Scalar(235, 235, 235));
  for (int y = 0; y < bits.height(); ++y) {
    for (int x = 0; x < bits.width(); ++x) {
      if (bits.get(x, y)) picture.at<cv::Vec3b>(350 + y, 400 + x) = cv::Vec3b(20, 20, 20);
    }
  }
  return picture;
}

cv::Mat picture_without_code() {
  cv::Mat picture(kHeight, kWidth, CV_8UC3, cv::Scalar(235, 235, 235));
  // Baselines run from y = 80 to 80 + 11 * 75 = 905, so the twelve lines stay on the 1000-row
  // picture.
  for (int i = 0; i < 12; ++i) {
    cv::putText(picture, "APELLIDOS / SURNAME  NOMBRE / NAME  1234567", cv::Point(60, 80 + i * 75),
                cv::FONT_HERSHEY_SIMPLEX, 1.2, cv::Scalar(30, 30, 30), 2);
  }
  return picture;
}

void run(benchmark::State& state, const cv::Mat& picture, std::size_t expected) {
  for (auto _ : state) {
    const auto codes = pellaro::barcodes::read_barcodes(picture);
    // A wrong count marks the benchmark as failed, so missing the code or inventing one cannot
    // pass for speed.
    if (codes.size() != expected) state.SkipWithError("unexpected number of codes");
    benchmark::DoNotOptimize(codes.data());
  }
}

// The picture is drawn as an argument, before run starts its loop, so drawing stays out of the
// timings.
void BM_ReadBarcodes_OnePdf417(benchmark::State& state) { run(state, picture_with_pdf417(), 1); }
void BM_ReadBarcodes_None(benchmark::State& state) { run(state, picture_without_code(), 0); }

}  // namespace

BENCHMARK(BM_ReadBarcodes_OnePdf417)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBarcodes_None)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
