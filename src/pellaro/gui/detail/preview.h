#pragma once
// Pieces of the camera preview, exposed for the window's tests.
#include <optional>

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QString>
#include <opencv2/core.hpp>

#include "pellaro/base/quad.h"
#include "pellaro/gui/style.h"

class QPainter;

namespace pellaro::gui::detail {

// The scale of a frame in a widget and the picture's size.
struct Fit {
  double s = 1.0;
  int dw = 1;
  int dh = 1;
};

// s = min(aw / w, ah / h) with the widget's sides taken as at least 2; the picture's sides are
// w × s and h × s truncated, at least 1.
Fit fit(int w, int h, int aw, int ah);

// The whole painted picture of one frame for a widget of aw × ah: fitted, overlaid and with
// transparent rounded corners.
QPixmap render_preview(const cv::Mat& frame, int aw, int ah, const std::optional<Quad>& quad, bool success,
                       const QString& hud, bool searching);

// One pill on `p`: `y` is its top edge, `x` its left edge or, with `center`, its centre.
// `bg` none is the default translucent dark background.
void pill(QPainter& p, const QString& text, double x, double y, bool center = false, const QString& color = TEXT_MAIN,
          std::optional<QColor> bg = std::nullopt);

// The outline of `q` (picture coordinates): fill, stroke, corner marks and label pill.
void draw_quad(QPainter& p, const Quad& q, bool success);

// Where the corner mark from `corner` along its edge towards `neighbour` ends: a fifth of the
// edge, at most 28 px; at the corner itself for an edge of length 0.
QPointF corner_mark_end(cv::Point2f corner, cv::Point2f neighbour);

}  // namespace pellaro::gui::detail
