// The main of every window test: an offscreen QApplication (unless the run names a platform,
// as the xvfb runs do), the build tree's assets and the application style sheet, as the
// program installs it.
#include <cstdlib>

#include <gtest/gtest.h>
#include <QApplication>

#include "pellaro/gui/detail/style.h"
#include "pellaro/gui/style.h"
#include "support/qt_messages.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  pellaro::support::install_quiet_handler();
  pellaro::gui::detail::set_assets_override(std::filesystem::path(PELLARO_BUILD_ASSETS));
  QApplication app(argc, argv);
  app.setStyleSheet(pellaro::gui::STYLESHEET());
  return RUN_ALL_TESTS();
}
