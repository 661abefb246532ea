// The frame loop: each new camera frame is counted, its document tracked, painted into the
// preview and, at the paced interval, handed to an automatic scan.
#include <algorithm>
#include <cmath>
#include <exception>

#include <QCheckBox>
#include <QString>

#include "pellaro/base/text.h"
#include "pellaro/camera/docdetect.h"
#include "pellaro/fields/catalogue.h"
#include "pellaro/gui/detail/window.h"
#include "pellaro/gui/main_window.h"
#include "pellaro/gui/preview.h"
#include "pellaro/gui/scanner_page.h"
#include "pellaro/gui/settings_page.h"

namespace pellaro::gui {

namespace {

// How long a lost document keeps its outline on screen, in seconds.
constexpr double QUAD_HOLD = 0.35;
// A move larger than this share of the frame's width restarts the smoothing.
constexpr double QUAD_JUMP = 0.12;

}  // namespace

namespace detail {

Quad smooth_quad(const std::optional<Quad>& old, const Quad& found, int frame_width) {
  if (!old) return found;
  float largest = 0.0F;
  for (std::size_t i = 0; i < 4; ++i) {
    largest = std::max({largest, std::fabs(found[i].x - (*old)[i].x), std::fabs(found[i].y - (*old)[i].y)});
  }
  if (static_cast<double>(largest) > QUAD_JUMP * frame_width) return found;
  Quad blended{};
  for (std::size_t i = 0; i < 4; ++i) {
    blended[i].x = 0.55F * found[i].x + 0.45F * (*old)[i].x;
    blended[i].y = 0.55F * found[i].y + 0.45F * (*old)[i].y;
  }
  return blended;
}

std::string hud_text(int width, int height, double camera_fps, double view_fps) {
  return std::to_string(width) + "x" + std::to_string(height) + "   CAM " + text::format_fixed(camera_fps, 0) +
         " fps   VISTA " + text::format_fixed(view_fps, 0) + " fps";
}

}  // namespace detail

void MainWindow::tick() {
  try {
    if (!camera || frozen) return;
    auto newest = camera->frame();
    if (!newest) return;
    const auto seq = static_cast<std::int64_t>(newest->first);
    if (seq == last_seq) return;
    last_seq = seq;
    const cv::Mat frame = std::move(newest->second);
    count_view_fps();
    const std::optional<Quad> quad = track_document(frame);
    const std::string hud = detail::hud_text(frame.cols, frame.rows, camera->fps(), view_fps);
    const std::optional<Quad> shown = quad || quad_visible() ? quad_smooth : std::nullopt;
    scanner->preview->show_frame(frame, shown, session.valid(), QString::fromStdString(hud), session.empty());
    if (settings->auto_scan->isChecked() && !busy && now() - last_scan > scan_interval()) {
      start_scan(frame, true, quad);
    }
  } catch (...) {
    // One bad frame must not stop the loop; the next one is handled afresh.
  }
}

std::optional<Quad> MainWindow::track_document(const cv::Mat& frame) {
  const std::optional<Quad> quad = docdetect::find_document(frame);
  const double t = now();
  if (!quad) return std::nullopt;
  quad_smooth = detail::smooth_quad(quad_smooth, *quad, frame.cols);
  quad_seen = t;
  return quad;
}

bool MainWindow::quad_visible() const { return quad_smooth && now() - quad_seen < QUAD_HOLD; }

void MainWindow::count_view_fps() {
  ++view_n;
  const double dt = now() - view_t0;
  if (dt >= 1.0) {
    view_fps = view_n / dt;
    view_n = 0;
    view_t0 = now();
  }
}

double MainWindow::scan_interval() const {
  if (session.empty()) return 0.2;
  if (!fields::missing_fields(session.fields(), session.valid()).empty()) return 0.2;
  return 1.0;
}

}  // namespace pellaro::gui
