// The window thread's cost of one frame-loop tick on a 1920x1080 camera frame showing a
// passport on a desk: the newest frame's copy, the document's tracking, the HUD and the preview
// painted at its size in the shown window (offscreen). Automatic scanning is off, so no scan
// is started. Goal: median at most 8 ms.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <opencv2/videoio.hpp>

#include "pellaro/camera/capture.h"
#include "pellaro/camera/docdetect.h"
#include "pellaro/gui/main_window.h"
#include "pellaro/gui/preview.h"
#include "pellaro/gui/scanner_page.h"
#include "pellaro/gui/settings_page.h"
#include "pellaro/gui/style.h"
#include "support/scan_documents.h"

namespace {

using namespace pellaro;

// A device showing one picture, as fast as it is read.
class StillSource final : public camera::CaptureSource {
 public:
  explicit StillSource(cv::Mat picture) : picture_(std::move(picture)) {}
  bool is_opened() const override { return true; }
  bool set(int, double) override { return true; }
  double get(int property) const override {
    if (property == cv::CAP_PROP_FRAME_WIDTH) return picture_.cols;
    if (property == cv::CAP_PROP_FRAME_HEIGHT) return picture_.rows;
    return 30.0;
  }
  bool read(cv::Mat& out) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    out = picture_.clone();
    return true;
  }
  void release() override {}

 private:
  cv::Mat picture_;
};

cv::Mat scene() {
  const cv::Mat doc = scan_fixtures::passport_page().image;
  return scan_fixtures::on_desk(
      doc, {1920, 1080},
      {cv::Point2f(300, 140), cv::Point2f(1600, 152), cv::Point2f(1590, 1066), cv::Point2f(292, 1054)});
}

void BM_Tick(benchmark::State& state) {
  const cv::Mat picture = scene();
  camera::set_capture_factory([picture](int, int) { return std::make_unique<StillSource>(picture); });
  gui::WindowServices services;
  services.warm_up = [] {};
  gui::MainWindow win(0, services);
  win.timer->stop();
  win.settings->auto_scan->setChecked(false);
  win.show();
  win.camera = std::make_shared<camera::Camera>(0, std::nullopt);
  while (!win.camera->frame()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  QApplication::processEvents();
  for (auto _ : state) {
    win.last_seq = -1;  // the newest frame counts as new on every tick
    win.tick();
  }
  benchmark::DoNotOptimize(win.quad_smooth);
  win.close();
  camera::set_capture_factory({});
}
BENCHMARK(BM_Tick)->Unit(benchmark::kMillisecond)->Repetitions(5)->MinTime(1.0);

// The tick's shares: the frame's copy, the tracking and the painting, each alone.
void BM_TickShares(benchmark::State& state) {
  const cv::Mat picture = scene();
  camera::set_capture_factory([picture](int, int) { return std::make_unique<StillSource>(picture); });
  gui::WindowServices services;
  services.warm_up = [] {};
  gui::MainWindow win(0, services);
  win.timer->stop();
  win.show();
  QApplication::processEvents();
  const camera::Camera cam(0, std::nullopt);
  while (!cam.frame()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto quad = docdetect::find_document(picture);
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0:
        benchmark::DoNotOptimize(cam.frame());
        break;
      case 1:
        benchmark::DoNotOptimize(win.track_document(picture));
        break;
      default:
        win.scanner->preview->show_frame(picture, quad, false, QStringLiteral("1920x1080   CAM 30 fps   VISTA 30 fps"),
                                         false);
    }
  }
  state.SetLabel(state.range(0) == 0 ? "frame copy" : state.range(0) == 1 ? "tracking" : "painting");
  win.close();
  camera::set_capture_factory({});
}
BENCHMARK(BM_TickShares)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  app.setStyleSheet(pellaro::gui::STYLESHEET());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The window's workers (the camera opening armed at start) may still run: end at once.
  std::_Exit(0);
}
