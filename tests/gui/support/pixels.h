#pragma once
// Colour helpers for pixel samples of grabbed widgets: palette values to QColor, alpha
// blending as the raster engine does it, and a tolerant comparison that prints both colours.
#include <algorithm>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <QColor>
#include <QImage>
#include <QRegularExpression>
#include <QString>

#include "support/qt_print.h"

namespace pellaro::support {

// A style-sheet colour: "#RRGGBB", "#RGB", a colour name, or "rgba(r, g, b, a)" with a in 0..1.
inline QColor sheet_colour(const QString& text) {
  static const QRegularExpression rgba(
      QStringLiteral(R"(^rgba\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*([0-9.]+)\s*\)$)"));
  if (const auto m = rgba.match(text); m.hasMatch())
    return QColor(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                  static_cast<int>(m.captured(4).toDouble() * 255.0 + 0.5));
  return QColor(text);
}

// `fg` (with its alpha) painted over the opaque `bg`.
inline QColor over(const QColor& fg, const QColor& bg) {
  const double a = fg.alphaF();
  const auto mix = [a](int f, int b) { return static_cast<int>(f * a + b * (1.0 - a) + 0.5); };
  return QColor(mix(fg.red(), bg.red()), mix(fg.green(), bg.green()), mix(fg.blue(), bg.blue()));
}

inline std::string describe(const QColor& c) { return c.name(QColor::HexArgb).toStdString(); }

// Each channel, alpha included, within `tol` of the expected colour.
inline ::testing::AssertionResult colour_near(const QColor& actual, const QColor& expected, int tol = 3) {
  const int d = std::max({std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
                          std::abs(actual.blue() - expected.blue()), std::abs(actual.alpha() - expected.alpha())});
  if (d <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe(actual) << " is not within " << tol << " of " << describe(expected);
}

// Writes `img` as <name>.png into the folder named by PELLARO_GUI_SHOTS, when it is set, for
// looking at by eye (never into the source tree).
inline void save_shot(const QImage& img, const std::string& name) {
  if (const char* dir = std::getenv("PELLARO_GUI_SHOTS"))
    img.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

// The current test's name, for save_shot.
inline std::string test_name() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string n = std::string(info->test_suite_name()) + "." + info->name();
  for (char& ch : n)
    if (ch == '/') ch = '_';
  return n;
}

}  // namespace pellaro::support
