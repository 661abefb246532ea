#include "pellaro/gui/preview.h"

#include "pellaro/gui/detail/preview.h"

namespace pellaro::gui {

PreviewLabel::PreviewLabel() : QLabel(QStringLiteral("Iniciando cámara…")) {
  setObjectName(QStringLiteral("Preview"));
  setAlignment(Qt::AlignCenter);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  setMinimumSize(480, 300);
}

void PreviewLabel::show_frame(const cv::Mat& frame, const std::optional<Quad>& quad, bool success,
                              const QString& hud, bool searching) {
  setPixmap(detail::render_preview(frame, width(), height(), quad, success, hud, searching));
}

namespace detail {

Fit fit(int w, int h, int aw, int ah) {
  (void)w; (void)h; (void)aw; (void)ah;
  return {};
}

QPixmap render_preview(const cv::Mat&, int, int, const std::optional<Quad>&, bool, const QString&, bool) {
  return {};
}

}  // namespace detail
}  // namespace pellaro::gui
