// The camera preview: the fit of each frame into the widget and what is painted over it.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <opencv2/core.hpp>

#include "pellaro/gui/detail/preview.h"
#include "pellaro/gui/preview.h"
#include "pellaro/gui/style.h"
#include "support/pixels.h"

namespace gui = pellaro::gui;
using pellaro::Quad;
using pellaro::support::colour_near;
using pellaro::support::over;

namespace {

const QColor GREY(60, 60, 60);
const cv::Scalar GREY_BGR(60, 60, 60);

cv::Mat grey_frame(int w, int h) { return cv::Mat(h, w, CV_8UC3, GREY_BGR); }

QImage render(const cv::Mat& frame, int aw, int ah, const std::optional<Quad>& quad = std::nullopt,
              bool success = false, const QString& hud = QString(), bool searching = false) {
  QImage img = gui::detail::render_preview(frame, aw, ah, quad, success, hud, searching).toImage();
  pellaro::support::save_shot(img, pellaro::support::test_name());
  return img;
}

Quad rect_quad(float x0, float y0, float x1, float y1) { return Quad{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}; }

QColor outline(bool success) { return QColor(success ? gui::SUCCESS : gui::ACCENT_HOVER); }
QColor with_alpha(QColor c, int a) {
  c.setAlpha(a);
  return c;
}
QColor fill_over_grey(bool success) { return over(with_alpha(outline(success), 34), GREY); }
QColor label_over_grey(bool success) { return over(with_alpha(outline(success), 220), GREY); }
const QColor DEFAULT_PILL = over(QColor(11, 11, 14, 190), GREY);

double pill_width(const QString& text) {
  QFont f(QStringLiteral("Segoe UI"), 9);
  f.setBold(true);
  QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&scratch);
  p.setFont(f);
  return QFontMetricsF(p.font()).horizontalAdvance(text) + 20.0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Fit

TEST(PreviewFit, FrameFitsWholeWithItsProportionsTruncatedToWholePixels) {
  struct Case {
    int w, h, aw, ah;
    double s;
    int dw, dh;
  };
  const std::vector<Case> cases{
      {640, 360, 480, 300, 0.75, 480, 270},
      {640, 480, 800, 500, 500.0 / 480.0, 666, 500},  // 666.67 truncated
      {300, 200, 900, 600, 3.0, 900, 600},            // enlarged
      {100000, 10, 480, 300, 0.0048, 479, 1},         // far wider than high: never below 1
      {10, 100000, 480, 300, 0.003, 1, 300},
      {122, 10, 500, 300, 500.0 / 122.0, 499, 40},  // 500/122 × 122 = 499.99999999999994
      {640, 480, 0, 1, 2.0 / 640.0, 2, 1},          // widget sides taken as at least 2
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " in " + std::to_string(k.aw) + "x" +
                 std::to_string(k.ah));
    const auto f = gui::detail::fit(k.w, k.h, k.aw, k.ah);
    EXPECT_DOUBLE_EQ(f.s, k.s);
    EXPECT_EQ(f.dw, k.dw);
    EXPECT_EQ(f.dh, k.dh);
    const QPixmap pix = gui::detail::render_preview(grey_frame(k.w, k.h), k.aw, k.ah, std::nullopt, false, {}, false);
    EXPECT_EQ(pix.size(), QSize(k.dw, k.dh));
  }
}

TEST(PreviewWidget, StartsWithItsTextAndNeverShrinksBelowItsMinimum) {
  gui::PreviewLabel p;
  EXPECT_EQ(p.text(), QStringLiteral("Iniciando cámara…"));
  EXPECT_EQ(p.objectName(), QStringLiteral("Preview"));
  EXPECT_EQ(p.alignment(), Qt::AlignCenter);
  EXPECT_EQ(p.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
  EXPECT_EQ(p.sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
  EXPECT_EQ(p.minimumSize(), QSize(480, 300));
  EXPECT_EQ(p.parent(), nullptr);

  p.resize(480, 300);
  p.show();
  QApplication::processEvents();
  const QImage shot = p.grab().toImage();
  pellaro::support::save_shot(shot, "PreviewWidget.start");
  // Dark background, the text in the muted colour somewhere in the middle.
  EXPECT_TRUE(colour_near(shot.pixelColor(240, 20), QColor(0x05, 0x05, 0x07)));
  bool muted_text = false;
  for (int x = 150; x < 330 && !muted_text; ++x)
    muted_text = colour_near(shot.pixelColor(x, 150), QColor(gui::TEXT_MUTED), 12);
  EXPECT_TRUE(muted_text);
}

TEST(PreviewWidget, PictureSitsCentredOnTheBackgroundUntilTheNextTextReplacesIt) {
  gui::PreviewLabel p;
  p.resize(480, 300);
  p.show();
  QApplication::processEvents();
  p.show_frame(grey_frame(640, 360));
  EXPECT_TRUE(p.text().isEmpty());
  EXPECT_EQ(p.pixmap().size(), QSize(480, 270));
  QImage shot = p.grab().toImage();
  pellaro::support::save_shot(shot, "PreviewWidget.centred");
  const QColor bg(0x05, 0x05, 0x07);
  EXPECT_TRUE(colour_near(shot.pixelColor(240, 14), bg));  // 15 px of background above
  EXPECT_TRUE(colour_near(shot.pixelColor(240, 15), GREY));
  EXPECT_TRUE(colour_near(shot.pixelColor(240, 284), GREY));
  EXPECT_TRUE(colour_near(shot.pixelColor(240, 285), bg));  // and below

  p.resize(800, 500);
  p.show_frame(grey_frame(640, 480));
  EXPECT_EQ(p.pixmap().size(), QSize(666, 500));
  shot = p.grab().toImage();
  EXPECT_TRUE(colour_near(shot.pixelColor(66, 250), bg));  // 67 px left, 67 right
  EXPECT_TRUE(colour_near(shot.pixelColor(67, 250), GREY));
  EXPECT_TRUE(colour_near(shot.pixelColor(732, 250), GREY));
  EXPECT_TRUE(colour_near(shot.pixelColor(733, 250), bg));

  p.setPixmap(QPixmap());
  p.setText(QStringLiteral("Sin cámara"));
  EXPECT_EQ(p.text(), QStringLiteral("Sin cámara"));
  p.show_frame(grey_frame(64, 48));
  EXPECT_TRUE(p.text().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Painting

TEST(PreviewPaint, CornersOutsideTheRoundedRectangleAreTransparent) {
  const QImage img = render(grey_frame(400, 300), 400, 300);
  for (const QPoint p : {QPoint(0, 0), QPoint(1, 1), QPoint(399, 0), QPoint(0, 299), QPoint(399, 299)})
    EXPECT_EQ(img.pixelColor(p).alpha(), 0) << p.x() << "," << p.y();
  for (const QPoint p : {QPoint(10, 10), QPoint(0, 150), QPoint(200, 0), QPoint(389, 289)})
    EXPECT_TRUE(colour_near(img.pixelColor(p), GREY)) << p.x() << "," << p.y();
}

TEST(PreviewPaint, OutlineStrokeFillAndLabelTakeTheSuccessOrAccentColour) {
  for (const bool success : {false, true}) {
    SCOPED_TRACE(success);
    const QImage img = render(grey_frame(400, 300), 400, 300, rect_quad(100, 120, 300, 250), success);
    EXPECT_TRUE(colour_near(img.pixelColor(200, 120), outline(success), 4));  // the stroke
    EXPECT_TRUE(colour_near(img.pixelColor(200, 250), outline(success), 4));
    EXPECT_TRUE(colour_near(img.pixelColor(200, 185), fill_over_grey(success)));  // the fill
    EXPECT_TRUE(colour_near(img.pixelColor(50, 185), GREY));                      // outside
    // Label pill over the top-left corner (a tie with top-right goes to the first).
    EXPECT_TRUE(colour_near(img.pixelColor(100, 86), label_over_grey(success)));
    EXPECT_TRUE(colour_near(img.pixelColor(300, 86), GREY));
    const double half =
        pill_width(success ? QStringLiteral("✔  Documento leído") : QStringLiteral("Documento detectado")) / 2.0;
    const int left = static_cast<int>(100.0 - half);
    EXPECT_TRUE(colour_near(img.pixelColor(left + 4, 99), label_over_grey(success)));
    EXPECT_TRUE(colour_near(img.pixelColor(left - 2, 99), GREY));
  }
}

TEST(PreviewPaint, LabelPillSitsAboveTheTopmostCornerButNeverAboveFourPixels) {
  struct Case {
    Quad q;
    int x, top;
  };
  const std::vector<Case> cases{
      {rect_quad(100, 120, 300, 250), 100, 86},
      {rect_quad(100, 20, 300, 250), 100, 4},
      // A turned quad: the top-right corner is the highest.
      {Quad{{{90, 160}, {280, 110}, {320, 260}, {120, 290}}}, 280, 76},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.top);
    const QImage img = render(grey_frame(400, 300), 400, 300, k.q);
    // 30 px left of the centre: clear of the outline and of the text.
    EXPECT_TRUE(colour_near(img.pixelColor(k.x - 30, k.top), label_over_grey(false)));
    EXPECT_TRUE(colour_near(img.pixelColor(k.x - 30, k.top + 25), label_over_grey(false)));
    EXPECT_TRUE(colour_near(img.pixelColor(k.x - 30, k.top - 1), GREY));
    EXPECT_TRUE(colour_near(img.pixelColor(k.x - 30, k.top + 26), GREY));
  }
}

TEST(PreviewPaint, CornerMarksRunAFifthOfEachEdgeUpToTwentyEightPixels) {
  struct Case {
    cv::Point2f corner, neighbour;
    QPointF end;
  };
  const std::vector<Case> cases{
      {{100, 100}, {200, 100}, {120, 100}},  // 100 px edge: 20 px
      {{100, 100}, {240, 100}, {128, 100}},  // 140 px: 28 px
      {{100, 100}, {400, 100}, {128, 100}},  // longer: still 28
      {{100, 100}, {100, 40}, {100, 88}},    // 60 px, upwards: 12
      {{0, 0}, {30, 40}, {6, 8}},            // 50 px diagonal: 10
      {{100, 100}, {100, 100}, {100, 100}},  // zero length: at the corner
  };
  for (const auto& k : cases) {
    const QPointF end = gui::detail::corner_mark_end(k.corner, k.neighbour);
    EXPECT_NEAR(end.x(), k.end.x(), 1e-4);
    EXPECT_NEAR(end.y(), k.end.y(), 1e-4);
  }

  // Painted on a 140 × 100 outline: 28 px marks along the long edges, 20 px along the short
  // ones. The samples lie 2 px inside an edge, half on a mark (5 px wide), off the stroke.
  const QImage img = render(grey_frame(400, 300), 400, 300, rect_quad(100, 150, 240, 250));
  const QColor fill = fill_over_grey(false);
  const auto marked = [&](int x, int y) { return !colour_near(img.pixelColor(x, y), fill, 20); };
  const auto bare = [&](int x, int y) { return colour_near(img.pixelColor(x, y), fill); };
  EXPECT_TRUE(marked(100 + 25, 152));  // top edge, from the top-left corner
  EXPECT_TRUE(bare(100 + 32, 152));
  EXPECT_TRUE(marked(240 - 25, 247));  // bottom edge, from the bottom-right corner
  EXPECT_TRUE(bare(240 - 32, 247));
  EXPECT_TRUE(marked(102, 150 + 17));  // left edge, from the top-left corner
  EXPECT_TRUE(bare(102, 150 + 24));
  EXPECT_TRUE(marked(237, 250 - 17));  // right edge, from the bottom-right corner
  EXPECT_TRUE(bare(237, 250 - 24));
  EXPECT_TRUE(bare(170, 152));  // mid-edge: no mark
}

TEST(PreviewPaint, ZeroLengthEdgeGetsNoMarkAndNoDivisionByZero) {
  const Quad q{{{150, 120}, {150, 120}, {300, 250}, {100, 250}}};
  const QImage img = render(grey_frame(400, 300), 400, 300, q);
  // The other edges of the doubled corner still get their marks; nothing is NaN-painted.
  EXPECT_TRUE(colour_near(img.pixelColor(200, 285), GREY));
  EXPECT_TRUE(colour_near(img.pixelColor(20, 20), GREY));
  EXPECT_TRUE(colour_near(img.pixelColor(150, 86), label_over_grey(false)));
}

TEST(PreviewPaint, HudAndHintShowOnlyInTheirStates) {
  struct Case {
    bool quad, searching;
    const char* hud;
    bool outline, hint, hud_pill;
  };
  const std::vector<Case> cases{
      {false, false, "", false, false, false},  // an opened image with no outline
      {true, false, "", true, false, false},    // an opened image with one
      {false, true, "", false, true, false},    // nothing found yet
      {true, true, "", true, false, false},     // an outline wins over the hint
      {false, false, "1920x1080 · 30/30 fps", false, false, true},
      {false, true, "1920x1080 · 30/30 fps", false, true, true},
      {true, true, "1920x1080 · 30/30 fps", true, false, true},
  };
  const int dw = 640, dh = 360;
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.quad) + std::to_string(k.searching) + k.hud);
    const auto quad = k.quad ? std::optional<Quad>(rect_quad(200, 120, 440, 280)) : std::nullopt;
    const QImage img = render(grey_frame(dw, dh), dw, dh, quad, false, QString::fromUtf8(k.hud), k.searching);
    EXPECT_EQ(colour_near(img.pixelColor(320, 120), outline(false), 4), k.outline);
    // The hint: centred at dw / 2 with its top at dh − 28 (its top rows carry no text).
    EXPECT_EQ(colour_near(img.pixelColor(dw / 2, dh - 27), DEFAULT_PILL), k.hint);
    EXPECT_EQ(colour_near(img.pixelColor(dw / 2, dh - 29), GREY), true);
    // The HUD: top-left corner at (12, 12), its text 10 px in.
    EXPECT_EQ(colour_near(img.pixelColor(16, 25), DEFAULT_PILL), k.hud_pill);
    EXPECT_TRUE(colour_near(img.pixelColor(16, 10), GREY));
  }
}

TEST(PreviewPaint, HudIsPaintedOverTheOutline) {
  const QImage img =
      render(grey_frame(400, 300), 400, 300, rect_quad(0, 60, 300, 250), true, QStringLiteral("640x480 · 30/30 fps"));
  // The label pill of a corner at (0, 60) spans y 26 to 52 and is cut off at the left edge;
  // the HUD, from (12, 12) to y 38, covers its top rows.
  EXPECT_TRUE(colour_near(img.pixelColor(6, 28), label_over_grey(true)));
  EXPECT_TRUE(colour_near(img.pixelColor(14, 28), over(QColor(11, 11, 14, 190), label_over_grey(true))));
}

TEST(PreviewPaint, CallersFrameAndQuadAreUnchanged) {
  cv::Mat frame(300, 400, CV_8UC3);
  cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(255));
  const cv::Mat before = frame.clone();
  const std::optional<Quad> quad = Quad{{{10.5F, 20.25F}, {390.f, 22.f}, {380.f, 290.f}, {12.f, 280.f}}};
  const std::optional<Quad> quad_before = quad;
  gui::PreviewLabel p;
  p.resize(800, 600);
  p.show_frame(frame, quad, true, QStringLiteral("hud"), true);
  EXPECT_EQ(cv::norm(frame, before, cv::NORM_INF), 0.0);
  EXPECT_EQ(*quad, *quad_before);
  EXPECT_EQ(p.pixmap().size(), QSize(800, 600));
}

TEST(PreviewPaint, ColoursComeThroughInRgbOrder) {
  // A pure blue BGR frame stays blue on screen.
  const cv::Mat blue(100, 200, CV_8UC3, cv::Scalar(255, 0, 0));
  const QImage img = render(blue, 200, 100);
  EXPECT_TRUE(colour_near(img.pixelColor(100, 50), QColor(0, 0, 255)));
}
