#pragma once
// The camera preview: each frame scaled whole into the widget, with the document's outline,
// the searching hint and the status HUD painted over it, and rounded corners.
#include <optional>

#include <QLabel>
#include <QString>
#include <opencv2/core.hpp>

#include "pellaro/base/quad.h"

namespace pellaro::gui {

class PreviewLabel : public QLabel {
  Q_OBJECT

 public:
  // Shows "Iniciando cámara…" until the first frame; at least 480 × 300.
  PreviewLabel();

  // Draws `frame` (8-bit BGR, not empty) fitted to the widget's current size, with `quad` (in
  // frame pixels) outlined in the success or the accent colour, else the searching hint when
  // `searching`; then `hud`, when not empty, in the top-left corner. Neither `frame` nor
  // `quad` is changed.
  void show_frame(const cv::Mat& frame, const std::optional<Quad>& quad = std::nullopt, bool success = false,
                  const QString& hud = QString(), bool searching = false);
};

}  // namespace pellaro::gui
