/*
 * Applies application-wide Qt settings before building the window, then blocks in the event loop
 * until it ends.
 */
#include "pellaro/gui/app.h"

#include <memory>

#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QtGlobal>

#include "pellaro/gui/main_window.h"
#include "pellaro/gui/style.h"

namespace pellaro::gui {

int run(int& argc, char** argv, int camera_index) {
  // Has to come before the QApplication is constructed, as Qt takes no rounding policy afterwards;
  // PassThrough keeps a 150 % scale at 1.5.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  // Stays null when an existing application is reused, so that one is not destroyed here. Declared
  // before `window`, so it outlives the widgets.
  std::unique_ptr<QApplication> own;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) {
    own = std::make_unique<QApplication>(argc, argv);
    app = own.get();
  }
  QApplication::setApplicationName(QString::fromUtf8(APP_NAME));
  QGuiApplication::setDesktopFileName(QStringLiteral("tevran-pellaro"));
  QApplication::setWindowIcon(app_icon());
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  try {
    QGuiApplication::styleHints()->setColorScheme(Qt::ColorScheme::Dark);
  } catch (...) {
    // Best effort: the platform's scheme stays and the style sheet applies as always.
  }
#endif
  app->setStyleSheet(STYLESHEET());
  MainWindow window(camera_index);
  window.show();
  // The exit code is taken first; then `window` is destroyed, cutting its workers' link.
  return QApplication::exec();
}

}  // namespace pellaro::gui
