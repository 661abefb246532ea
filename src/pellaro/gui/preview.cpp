#include "pellaro/gui/preview.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <opencv2/imgproc.hpp>

#include "pellaro/gui/detail/preview.h"

namespace pellaro::gui {

namespace detail {
namespace {

constexpr double CORNER_RADIUS = 10.0;
constexpr double PILL_HEIGHT = 26.0;
constexpr double PILL_RADIUS = 8.0;
constexpr double MARK_MAX = 28.0;
constexpr QColor PILL_BG(11, 11, 14, 190);

QPointF point(cv::Point2f p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }

}  // namespace

Fit fit(int w, int h, int aw, int ah) {
  const int ww = std::max(aw, 2);
  const int wh = std::max(ah, 2);
  const double s = std::min(static_cast<double>(ww) / w, static_cast<double>(wh) / h);
  // Truncated like the size of a picture must be, never rounded: 499.99999999999994 is 499.
  const int dw = std::max(static_cast<int>(w * s), 1);
  const int dh = std::max(static_cast<int>(h * s), 1);
  return {s, dw, dh};
}

QPointF corner_mark_end(cv::Point2f corner, cv::Point2f neighbour) {
  const double vx = static_cast<double>(neighbour.x) - static_cast<double>(corner.x);
  const double vy = static_cast<double>(neighbour.y) - static_cast<double>(corner.y);
  double n = std::hypot(vx, vy);
  if (n == 0.0) n = 1.0;  // v is 0 then: the mark ends at the corner
  const double len = std::min(MARK_MAX, 0.2 * n);
  return point(corner) + QPointF(vx / n * len, vy / n * len);
}

void pill(QPainter& p, const QString& text, double x, double y, bool center, const QString& color,
          std::optional<QColor> bg) {
  QFont font(QStringLiteral("Segoe UI"), 9);
  font.setBold(true);
  p.setFont(font);
  const double tw = QFontMetricsF(p.font()).horizontalAdvance(text) + 20.0;
  if (center) x -= tw / 2.0;
  const QRectF rect(x, y, tw, PILL_HEIGHT);
  QPainterPath path;
  path.addRoundedRect(rect, PILL_RADIUS, PILL_RADIUS);
  p.fillPath(path, bg.value_or(PILL_BG));
  p.setPen(QColor(color));
  p.drawText(rect, Qt::AlignCenter, text);
}

void draw_quad(QPainter& p, const Quad& q, bool success) {
  const QColor colour(success ? SUCCESS : ACCENT_HOVER);

  QPainterPath path;
  path.moveTo(point(q[0]));
  for (std::size_t i = 1; i < q.size(); ++i) path.lineTo(point(q[i]));
  path.closeSubpath();

  QColor fill = colour;
  fill.setAlpha(34);
  p.fillPath(path, fill);
  // The stroke as four lines: the raster engine draws straight lines of a plain pen on a fast
  // path, while stroking the closed path costs about a millisecond more per frame on an outline
  // that fills half the preview. The lines' square ends differ from the path's bevel joins only
  // within 1.8 px of a corner, which the corner marks' round caps cover for any document-like
  // corner.
  p.setPen(QPen(colour, 2.5));
  for (std::size_t i = 0; i < q.size(); ++i) p.drawLine(point(q[i]), point(q[(i + 1) % q.size()]));

  QPen marks(colour, 5);
  marks.setCapStyle(Qt::RoundCap);
  p.setPen(marks);
  for (std::size_t i = 0; i < 4; ++i) {
    for (const std::size_t j : {(i + 1) % 4, (i + 3) % 4}) p.drawLine(point(q[i]), corner_mark_end(q[i], q[j]));
  }

  std::size_t top = 0;
  for (std::size_t i = 1; i < 4; ++i)
    if (q[i].y < q[top].y) top = i;
  QColor label_bg = colour;
  label_bg.setAlpha(220);
  pill(p, success ? QStringLiteral("✔  Documento leído") : QStringLiteral("Documento detectado"),
       static_cast<double>(q[top].x), std::max(4.0, static_cast<double>(q[top].y) - 34.0), true,
       QStringLiteral("#FFFFFF"), label_bg);
}

QPixmap render_preview(const cv::Mat& frame, int aw, int ah, const std::optional<Quad>& quad, bool success,
                       const QString& hud, bool searching) {
  const Fit f = fit(frame.cols, frame.rows, aw, ah);

  // Resize first, so that only the picture's pixels are converted.
  cv::Mat small;
  cv::resize(frame, small, cv::Size(f.dw, f.dh), 0, 0, cv::INTER_LINEAR);
  // Converted once, straight into the image's own storage in the pixmap's native format
  // (0xffRRGGBB words: the bytes B, G, R, 255 in memory), which the pixmap then adopts.
  static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "RGB32 words are stored B, G, R, A");
  QImage image(f.dw, f.dh, QImage::Format_RGB32);
  cv::Mat words(f.dh, f.dw, CV_8UC4, image.bits(), static_cast<std::size_t>(image.bytesPerLine()));
  cv::cvtColor(small, words, cv::COLOR_BGR2BGRA);  // same size and type: written in place
  QPixmap pix = QPixmap::fromImage(std::move(image));

  {
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    if (quad) {
      Quad scaled = *quad;
      for (auto& c : scaled) {
        c.x = static_cast<float>(c.x * f.s);
        c.y = static_cast<float>(c.y * f.s);
      }
      draw_quad(p, scaled, success);
    } else if (searching) {
      pill(p, QStringLiteral("Buscando documento…  muéstrelo a la cámara en cualquier posición"), f.dw / 2.0,
           f.dh - 28.0, true);
    }
    if (!hud.isEmpty()) pill(p, hud, 12, 12);
  }

  QPixmap rounded(pix.size());
  rounded.fill(Qt::transparent);
  {
    QPainter p(&rounded);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, f.dw, f.dh), CORNER_RADIUS, CORNER_RADIUS);
    p.setClipPath(clip);
    p.drawPixmap(0, 0, pix);
  }
  return rounded;
}

}  // namespace detail

PreviewLabel::PreviewLabel() : QLabel(QStringLiteral("Iniciando cámara…")) {
  setObjectName(QStringLiteral("Preview"));
  setAlignment(Qt::AlignCenter);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  setMinimumSize(480, 300);
}

void PreviewLabel::show_frame(const cv::Mat& frame, const std::optional<Quad>& quad, bool success, const QString& hud,
                              bool searching) {
  setPixmap(detail::render_preview(frame, width(), height(), quad, success, hud, searching));
}

}  // namespace pellaro::gui
