#include "pellaro/gui/app.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QtGlobal>

#include "pellaro/gui/main_window.h"
#include "pellaro/gui/style.h"

namespace pellaro::gui {
namespace {

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

int run(int& argc, char** argv, int camera_index) {
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  std::unique_ptr<QApplication> own;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) {
    // Without a display Qt aborts the process from inside the application object; end with an
    // ordinary error instead, as every other failure does.
    if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY"))
      throw std::runtime_error("no hay pantalla donde abrir la ventana; use --image, --cli o --selftest");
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
  return QApplication::exec();
}

}  // namespace pellaro::gui
