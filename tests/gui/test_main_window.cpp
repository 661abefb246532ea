// The main window as built (offscreen): size, sidebar, footer, pages and the camera chosen at
// start; and the program itself on an X server: the window mode ends with status 0 once its
// window is asked to close, and the console modes never need a display.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "pellaro/gui/app.h"
#include "pellaro/gui/detail/style.h"
#include "pellaro/gui/main_window.h"
#include "pellaro/gui/scanner_page.h"
#include "pellaro/gui/settings_page.h"
#include "pellaro/gui/style.h"
#include "pellaro/scan/ocr_steps.h"
#include "support/fake_cameras.h"
#include "support/process.h"
#include "support/time_scale.h"
#include "support/window_harness.h"

namespace pellaro::gui {
namespace {

using support::wait_for;

// The scan hands back a default-made result at once and the warm-up does nothing, so windows built
// with these services run no real recognition, neither at start nor on live frames.
WindowServices quiet() {
  WindowServices s;
  s.warm_up = [] {};
  s.scan = [](const cv::Mat&, const std::optional<Quad>&, bool) { return std::make_shared<scanner::ScanResult>(); };
  return s;
}

// A window that is closed, and whose workers have ended, before it goes.
struct Window {
  std::unique_ptr<MainWindow> win;
  explicit Window(int camera_index = 0) : win(std::make_unique<MainWindow>(camera_index, quiet())) {}
  // The order matters: closing first stops the window's activity, then the wait lets running
  // workers end while the window still exists. The unique_ptr deletes it only after this body.
  ~Window() {
    win->close();
    support::workers_done(*win);
  }
  MainWindow* operator->() { return win.get(); }
};

// The sidebar's parts, found through its layouts.
struct Sidebar {
  QWidget* wrap;
  QHBoxLayout* brand;
  QLabel* logo;
  QLabel* footer;
};
// Relies on the order of the layout's items: 0 is the brand row, 2 the footer. Item 1 is skipped.
// A logo or footer of another widget type comes out as null, so tests check the pointer they
// depend on.
Sidebar sidebar_of(MainWindow& w) {
  QWidget* wrap = w.sidebar->parentWidget();
  auto* lay = qobject_cast<QVBoxLayout*>(wrap->layout());
  auto* brand = qobject_cast<QHBoxLayout*>(lay->itemAt(0)->layout());
  return {wrap, brand, qobject_cast<QLabel*>(brand->itemAt(0)->widget()),
          qobject_cast<QLabel*>(lay->itemAt(2)->widget())};
}

TEST(MainWindowBuild, SizeTitleSidebarAndFooter) {
  // Declared before the window, here and in the tests below, so that it is destroyed after it: the
  // window's destructor still closes and waits for workers while the fake devices exist.
  support::FakeCameras devices;
  Window w;
  EXPECT_EQ(w->size(), QSize(1440, 860));
  EXPECT_EQ(w->minimumSize(), QSize(1180, 700));
  EXPECT_EQ(w->windowTitle(), QString::fromUtf8(APP_NAME));

  const Sidebar s = sidebar_of(*w.win);
  EXPECT_EQ(s.wrap->objectName(), "SideBarWrap");
  EXPECT_TRUE(s.wrap->testAttribute(Qt::WA_StyledBackground));
  // Equal minimum and maximum pin the sidebar's width at 240, whatever the window's size.
  EXPECT_EQ(s.wrap->minimumWidth(), 240);
  EXPECT_EQ(s.wrap->maximumWidth(), 240);
  EXPECT_EQ(s.wrap->layout()->contentsMargins(), QMargins(0, 24, 0, 18));
  EXPECT_EQ(s.brand->contentsMargins(), QMargins(24, 0, 20, 18));
  EXPECT_EQ(s.brand->spacing(), 12);
  auto* names = qobject_cast<QVBoxLayout*>(s.brand->itemAt(1)->layout());
  // A failed cast would give null here; the assertion ends the test before the lines below
  // dereference it.
  ASSERT_NE(names, nullptr);
  auto* brand = qobject_cast<QLabel*>(names->itemAt(0)->widget());
  auto* product = qobject_cast<QLabel*>(names->itemAt(1)->widget());
  EXPECT_EQ(brand->text(), "TEVRAN");
  EXPECT_EQ(brand->objectName(), "Brand");
  EXPECT_EQ(product->text(), "Pellaro");
  EXPECT_EQ(product->objectName(), "BrandSub");

  EXPECT_EQ(w->sidebar->objectName(), "SideBar");
  ASSERT_EQ(w->sidebar->count(), 2);
  EXPECT_EQ(w->sidebar->item(0)->text(), QString::fromUtf8("\U0001FAAA  Escáner"));
  EXPECT_EQ(w->sidebar->item(1)->text(), QString::fromUtf8("\u2699\uFE0F  Ajustes"));
  EXPECT_EQ(w->sidebar->currentRow(), 0);

  EXPECT_EQ(s.footer->objectName(), "SideFooter");
  EXPECT_EQ(s.footer->text(), QString::fromUtf8("\U0001F512 No se guardan datos\nv1.0.0"));
  EXPECT_EQ(s.footer->contentsMargins(), QMargins(24, 0, 20, 0));
}

TEST(MainWindowBuild, ThePageListShowsThePageAtTheSameRow) {
  support::FakeCameras devices;
  Window w;
  EXPECT_EQ(w->stack->count(), 2);
  EXPECT_EQ(w->stack->widget(0), w->scanner);
  EXPECT_EQ(w->stack->widget(1), w->settings);
  EXPECT_EQ(w->stack->currentIndex(), 0);
  // Switched there and back, because row 0 is already current at the start and selecting it first
  // would prove nothing.
  w->sidebar->setCurrentRow(1);
  EXPECT_EQ(w->stack->currentWidget(), w->settings);
  w->sidebar->setCurrentRow(0);
  EXPECT_EQ(w->stack->currentWidget(), w->scanner);
}

TEST(MainWindowBuild, TheLogoIsShownWhenItLoadsAndItsPlaceKeptWhenNot) {
  support::FakeCameras devices;
  {
    Window w;
    const Sidebar s = sidebar_of(*w.win);
    ASSERT_NE(s.logo, nullptr);
    const QPixmap logo = s.logo->pixmap();
    ASSERT_FALSE(logo.isNull());
    // The logo is scaled into a 40 × 40 box with its proportions kept: neither side exceeds 40 and
    // at least one reaches it, as 40 × 25 or 25 × 40 would.
    EXPECT_LE(logo.width(), 40);
    EXPECT_LE(logo.height(), 40);
    EXPECT_TRUE(logo.width() == 40 || logo.height() == 40);
  }
  const std::filesystem::path nowhere = std::filesystem::temp_directory_path() / "pellaro-no-assets";
  std::filesystem::create_directories(nowhere);
  // Set before the second window is built, since the logo is looked up while the sidebar is made.
  // The test puts nothing in this directory, so the load fails.
  detail::set_assets_override(nowhere);
  {
    Window w;
    const Sidebar s = sidebar_of(*w.win);
    ASSERT_NE(s.logo, nullptr);  // still the brand row's first item
    EXPECT_TRUE(s.logo->pixmap().isNull());
    EXPECT_EQ(s.brand->spacing(), 12);
    EXPECT_NE(qobject_cast<QVBoxLayout*>(s.brand->itemAt(1)->layout()), nullptr);
  }
  // The override is shared by the whole process and outlasts the window, so the build's own assets
  // are set again for the tests that follow.
  detail::set_assets_override(std::filesystem::path(PELLARO_BUILD_ASSETS));
}

TEST(MainWindowBuild, TheCameraIndexIsBroughtIntoTheListAndOpenedAtStart) {
  // Pairs of the index asked for and the entry expected. The list ends at 4, so 7 becomes 4, -2
  // becomes 0, and 0, 3 and 4 stay as they are.
  const std::vector<std::pair<int, int>> cases = {{-2, 0}, {0, 0}, {3, 3}, {4, 4}, {7, 4}};
  for (const auto& [asked, chosen] : cases) {
    SCOPED_TRACE(asked);
    support::FakeCameras devices;
    // A device stands behind each entry from 0 to 4, so whichever one is chosen can really be
    // opened.
    for (int i = 0; i < 5; ++i) devices.add(i, {{640, 480}});
    Window w(asked);
    EXPECT_EQ(w->settings->cam_combo->currentIndex(), chosen);
    // Setting the entry opens nothing by itself: the opening comes 150 ms later.
    EXPECT_FALSE(w->opening);
    EXPECT_TRUE(devices.calls().empty());
    ASSERT_TRUE(wait_for([&] { return w->camera != nullptr; }));
    // The combo box alone would not show which device was used; this checks that the opened camera
    // has the same index.
    EXPECT_EQ(w->camera->index(), chosen);
  }
}

TEST(MainWindowBuild, ClosingStopsTheTicksReleasesTheCameraAndForgetsTheSession) {
  support::FakeCameras devices;
  devices.add(0, {{640, 480}});
  Window w;
  w->settings->auto_scan->setChecked(false);
  // Without this wait the window could close before its delayed opening, and there would be no
  // camera to release.
  ASSERT_TRUE(wait_for([&] { return w->camera != nullptr; }));
  // The fixture's destructor closes the window once more, so closing has to bear a second call.
  w->close();
  EXPECT_FALSE(w->timer->isActive());
  EXPECT_FALSE(w->camera);
  EXPECT_TRUE(w->session.empty());
  // Compared as counts, so the check holds however many times the device was opened on the way:
  // each opening needs its release.
  EXPECT_EQ(devices.releases(0), devices.opens(0));
  // A later request opens nothing.
  w->start_camera(true);
  EXPECT_FALSE(w->opening);
}

// run() in a process that already has its application object: it takes that one, sets it up,
// shows the window and returns 0 once the window has been closed.
TEST(MainWindowRun, TheExistingApplicationIsSetUpAndTheLoopEndsWhenTheWindowCloses) {
  support::FakeCameras devices;
  QCoreApplication* const before = QCoreApplication::instance();
  QApplication::setApplicationName(QStringLiteral("other"));
  qApp->setStyleSheet(QString());
  // Closes the window once it shows, at every tick until the loop has ended; past the limit
  // the loop is ended all the same, and the test fails.
  MainWindow* shown = nullptr;
  const auto give_up = std::chrono::steady_clock::now() + support::scaled(std::chrono::seconds(60));
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (std::chrono::steady_clock::now() > give_up) {
      QCoreApplication::exit(1);
      return;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* m = qobject_cast<MainWindow*>(w);
      if (m == nullptr || !m->isVisible()) continue;
      if (shown == nullptr) {
        EXPECT_FALSE(QApplication::windowIcon().isNull());
      }
      shown = m;
      m->close();
      return;
    }
  });
  closer.start(300);
  int argc = 1;
  char name[] = "pellaro";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(run(argc, argv, 0), 0);
  closer.stop();
  EXPECT_NE(shown, nullptr);
  EXPECT_EQ(QCoreApplication::instance(), before);
  EXPECT_EQ(QApplication::applicationName(), QString::fromUtf8(APP_NAME));
  EXPECT_EQ(QGuiApplication::desktopFileName(), "tevran-pellaro");
  EXPECT_EQ(qApp->styleSheet(), STYLESHEET());
  // The window's OCR warm-up may still be making the engine: wait for it (the engine's lock) so
  // that the test process does not end inside it.
  EXPECT_NE(scanner::get_ocr(), nullptr);
  support::pump(std::chrono::milliseconds(300));
}

// ---------------------------------------------------------------------------------------------
// The program as a process.

using support::ProcessOptions;
using support::ProcessRun;
using support::run_process;

const std::string PROGRAM = std::string(PELLARO_BINARY_DIR) + "/pellaro";

// The program's environment with no display and no platform plugin to be found.
ProcessOptions no_display() {
  ProcessOptions o;
  o.env = {{"DISPLAY", std::nullopt},
           {"WAYLAND_DISPLAY", std::nullopt},
           {"QT_QPA_PLATFORM", std::nullopt},
           {"QT_QPA_PLATFORM_PLUGIN_PATH", "/nonexistent"},
           {"QT_PLUGIN_PATH", "/nonexistent"}};
  return o;
}

bool program_built() { return std::filesystem::exists(PROGRAM); }

bool have(const std::string& tool) { return run_process({"/bin/sh", "-c", "command -v " + tool}).status == 0; }

TEST(ProgramProcess, TheWindowModeEndsWithStatusZeroWhenItsWindowIsClosed) {
  if (!program_built()) GTEST_SKIP() << "the program is not built here";
  if (!have("xvfb-run") || !have("python3")) GTEST_SKIP() << "needs xvfb-run and python3";
  const std::string tool = std::string(PELLARO_SOURCE_DIR) + "/tests/gui/tools/xwin.py";
  // The driver's own limit for the window to show and close, and the run's above it.
  const auto window_limit = support::scaled(std::chrono::seconds(60));
  ProcessOptions options;
  options.env = {{"QT_QPA_PLATFORM", std::nullopt}};
  options.timeout = window_limit + std::chrono::seconds(60);
  const ProcessRun r =
      run_process({"/usr/bin/env", "xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", "python3", tool, "run", "--wait",
                   "1", "--timeout", std::to_string(window_limit.count()), "--", PROGRAM},
                  options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(ProgramProcess, TheConsoleModesNeedNoDisplay) {
  if (!program_built()) GTEST_SKIP() << "the program is not built here";
  const std::string specimen = std::string(PELLARO_SOURCE_DIR) + "/examples/specimen-td3.jpg";
  const ProcessRun selftest = run_process({PROGRAM, "--selftest"}, no_display());
  EXPECT_EQ(selftest.status, 0);
  EXPECT_EQ(selftest.out, "SELFTEST OK\n");
  const ProcessRun image = run_process({PROGRAM, "--image", specimen}, no_display());
  EXPECT_EQ(image.status, 0);
  EXPECT_THAT(image.out, ::testing::HasSubstr("\"surname\": \"ERIKSSON\""));
}

}  // namespace
}  // namespace pellaro::gui
