// Choosing, opening and detecting cameras in the whole main window, on synthetic devices: the
// status lines in order, the lists of the settings page, the camera line, the preview and what
// the devices were asked to do.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include "pellaro/gui/main_window.h"
#include "pellaro/gui/preview.h"
#include "pellaro/gui/scanner_page.h"
#include "pellaro/gui/settings_page.h"
#include "pellaro/gui/style.h"
#include "support/fake_cameras.h"
#include "support/window_harness.h"

namespace pellaro::gui {
namespace {

using support::FakeCameras;
using support::wait_for;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using Status = std::pair<std::string, std::string>;

const cv::Size FHD{1920, 1080};
const cv::Size HD{1280, 720};
const cv::Size VGA{640, 480};

// A window whose status lines are recorded; scans and the warm-up do nothing.
struct Window {
  std::vector<Status> statuses;
  std::unique_ptr<MainWindow> win;

  explicit Window(int camera_index = 0) {
    WindowServices s;
    s.warm_up = [] {};
    s.scan = [](const cv::Mat&, const std::optional<Quad>&, bool) { return std::make_shared<scanner::ScanResult>(); };
    s.status_written = [this](const QString& text, std::string_view kind) {
      statuses.emplace_back(text.toStdString(), std::string(kind));
    };
    win = std::make_unique<MainWindow>(camera_index, std::move(s));
    // Results of automatic scans would write status lines of their own.
    win->settings->auto_scan->setChecked(false);
  }
  ~Window() {
    if (win) {
      win->close();
      support::workers_done(*win);
    }
  }

  MainWindow& operator*() { return *win; }
  MainWindow* operator->() { return win.get(); }

  // Until the opening under way (or the first one, armed at construction) has been handed over.
  bool settle() {
    return wait_for([&] { return !statuses.empty() && !win->opening && win->workers_running() == 0; });
  }

  std::vector<std::string> mode_items() const {
    std::vector<std::string> items;
    for (int i = 0; i < win->settings->mode_combo->count(); ++i) {
      items.push_back(win->settings->mode_combo->itemText(i).toStdString());
    }
    return items;
  }
  std::vector<std::pair<std::string, int>> camera_items() const {
    std::vector<std::pair<std::string, int>> items;
    const QComboBox* c = win->settings->cam_combo;
    for (int i = 0; i < c->count(); ++i) items.emplace_back(c->itemText(i).toStdString(), c->itemData(i).toInt());
    return items;
  }
  std::string mode_current() const { return win->settings->mode_combo->currentText().toStdString(); }
  std::string cam_info() const { return win->scanner->cam_info->text().toStdString(); }
  std::string preview_text() const { return win->scanner->preview->text().toStdString(); }
  // AUTO_MODE and then the labels of the window's modes.
  std::vector<std::string> expected_mode_items() const {
    std::vector<std::string> items{AUTO_MODE};
    for (const auto& m : win->modes) items.push_back(m.label());
    return items;
  }
};

const std::string MEASURING = "Midiendo los FPS reales de la cámara…";
const std::string OPENING = "Abriendo cámara…";
const std::string WAITING = "Esperando documento…";
const std::string USE_IMAGE = ". Puede usar «Abrir imagen…».";

std::vector<std::pair<int, int>> sizes_of(const CameraModes& modes) {
  std::vector<std::pair<int, int>> out;
  for (const auto& m : modes) out.emplace_back(m.width, m.height);
  return out;
}

TEST(CameraOpening, AtStartTheListedDeviceIsMeasuredAndItsBestModeOpens) {
  FakeCameras devices;
  devices.add(0, {FHD, HD});
  Window w;
  ASSERT_TRUE(w.settle());
  EXPECT_THAT(w.statuses, ElementsAre(Status{MEASURING, "idle"}, Status{WAITING, "idle"}));
  ASSERT_TRUE(w->camera);
  EXPECT_EQ(w->camera->index(), 0);
  EXPECT_THAT(sizes_of(w->modes), ElementsAre(std::pair{1920, 1080}, std::pair{1280, 720}));
  EXPECT_EQ(w.mode_items(), w.expected_mode_items());
  EXPECT_EQ(w.mode_current(), AUTO_MODE);
  EXPECT_EQ(w.cam_info(), "Cámara 0 · 1920x1080 · MJPG");
  // Measured at both sizes (the third request is granted a size seen already), then opened.
  EXPECT_THAT(devices.calls(), ElementsAre("open 0 1920x1080", "release 0", "open 0 1280x720", "release 0",
                                           "open 0 1920x1080", "release 0", "open 0 1920x1080"));
}

TEST(CameraOpening, NoDeviceAtTheIndexLeavesTheWindowWithoutCamera) {
  FakeCameras devices;
  Window w;
  ASSERT_TRUE(w.settle());
  EXPECT_THAT(w.statuses,
              ElementsAre(Status{MEASURING, "idle"}, Status{"No se pudo abrir la cámara 0" + USE_IMAGE, "err"}));
  EXPECT_FALSE(w->camera);
  EXPECT_THAT(w.mode_items(), ElementsAre(AUTO_MODE));
  EXPECT_EQ(w.mode_current(), AUTO_MODE);
  EXPECT_EQ(w.cam_info(), "");
  EXPECT_EQ(w.preview_text(), "Sin cámara");
  EXPECT_TRUE(w->scanner->preview->pixmap().isNull());
  EXPECT_TRUE(devices.calls().empty());
}

TEST(CameraOpening, AnErrorWithoutTextLeavesTheHintAlone) {
  FakeCameras devices;
  devices.fail_opens(0, "");
  Window w;
  ASSERT_TRUE(w.settle());
  EXPECT_THAT(w.statuses, ElementsAre(Status{MEASURING, "idle"}, Status{USE_IMAGE, "err"}));
  EXPECT_EQ(w.preview_text(), "Sin cámara");
}

TEST(CameraOpening, PickingAModeReopensWithoutMeasuringAndKeepsTheChoice) {
  FakeCameras devices;
  devices.add(0, {FHD, HD});
  Window w;
  ASSERT_TRUE(w.settle());
  const CameraModes measured = w->modes;
  const std::string hd_label = measured.at(1).label();
  w.statuses.clear();
  devices.clear_calls();

  w->settings->mode_combo->setCurrentIndex(2);
  emit w->settings->mode_combo->activated(2);
  EXPECT_THAT(w.statuses, ElementsAre(Status{OPENING, "idle"}));
  EXPECT_EQ(w.cam_info(), "");
  ASSERT_TRUE(w.settle());
  EXPECT_THAT(w.statuses, ElementsAre(Status{OPENING, "idle"}, Status{WAITING, "idle"}));
  EXPECT_EQ(w->modes, measured);
  EXPECT_EQ(w.mode_items(), w.expected_mode_items());
  EXPECT_EQ(w.mode_current(), hd_label);
  EXPECT_EQ(w.cam_info(), "Cámara 0 · 1280x720 · MJPG");
  // The old camera given back once, the device opened once at the chosen size.
  EXPECT_THAT(devices.calls(), ElementsAre("release 0", "open 0 1280x720"));
}

TEST(CameraOpening, PickingAnotherCameraMeasuresItAndReleasesTheOldOneOnce) {
  struct Case {
    const char* name;
    std::vector<cv::Size> second;  // the sizes of device 2
    int chosen_mode;               // the mode list's entry chosen on device 0 first
    std::string expect_current;    // after the switch ("" for the label of the mode opened)
    std::string expect_info;
  };
  const std::vector<Case> cases = {
      {"auto stays auto", {HD, VGA}, 0, AUTO_MODE, "Cámara 2 · 1280x720 · MJPG"},
      {"a label the new camera has", {FHD, HD}, 2, "", "Cámara 2 · 1280x720 · MJPG"},
      {"a label the new camera lacks", {VGA}, 1, AUTO_MODE, "Cámara 2 · 640x480 · MJPG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCameras devices;
    devices.add(0, {FHD, HD});
    devices.add(2, c.second);
    Window w;
    ASSERT_TRUE(w.settle());
    if (c.chosen_mode > 0) {
      w->settings->mode_combo->setCurrentIndex(c.chosen_mode);
      emit w->settings->mode_combo->activated(c.chosen_mode);
      ASSERT_TRUE(w.settle());
    }
    const std::string chosen = w.mode_current();
    w.statuses.clear();
    devices.clear_calls();

    w->settings->cam_combo->setCurrentIndex(2);
    emit w->settings->cam_combo->activated(2);
    EXPECT_TRUE(w->modes.empty());
    ASSERT_TRUE(w.settle());
    EXPECT_THAT(w.statuses, ElementsAre(Status{MEASURING, "idle"}, Status{WAITING, "idle"}));
    ASSERT_TRUE(w->camera);
    EXPECT_EQ(w->camera->index(), 2);
    EXPECT_EQ(w.mode_items(), w.expected_mode_items());
    EXPECT_EQ(w.mode_current(), c.expect_current.empty() ? chosen : c.expect_current);
    EXPECT_EQ(w.cam_info(), c.expect_info);
    EXPECT_EQ(devices.releases(0), 1);
    EXPECT_EQ(devices.opens(0), 0);
    EXPECT_EQ(devices.double_releases(), 0);
  }
}

TEST(CameraOpening, APickDuringAnOpeningChangesNothing) {
  FakeCameras devices;
  devices.add(0, {HD});
  devices.add(3, {VGA});
  Window w;
  ASSERT_TRUE(w.settle());
  w.statuses.clear();
  devices.hold_opens(true);
  w->start_camera(true);
  ASSERT_TRUE(w->opening);
  w->settings->cam_combo->setCurrentIndex(3);
  w->start_camera(true);
  w->settings->mode_combo->setCurrentIndex(0);
  w->start_camera(false);
  EXPECT_THAT(w.statuses, ElementsAre(Status{MEASURING, "idle"}));
  EXPECT_EQ(w->settings->cam_combo->currentIndex(), 3);
  devices.hold_opens(false);
  ASSERT_TRUE(w.settle());
  EXPECT_THAT(w.statuses, ElementsAre(Status{MEASURING, "idle"}, Status{WAITING, "idle"}));
  ASSERT_TRUE(w->camera);
  EXPECT_EQ(w->camera->index(), 0);
  EXPECT_EQ(devices.opens(3), 0);
}

TEST(CameraOpening, DetectionListsTheDevicesFoundAndOpensTheFirst) {
  struct Case {
    std::vector<int> present;
    std::vector<std::pair<std::string, int>> listed;
  };
  const std::vector<Case> cases = {
      {{1, 3}, {{"Cámara 1", 1}, {"Cámara 3", 3}}},
      {{0, 2, 4}, {{"Cámara 0", 0}, {"Cámara 2", 2}, {"Cámara 4", 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.present.size());
    FakeCameras devices;
    for (const int i : c.present) devices.add(i, {HD});
    Window w;
    ASSERT_TRUE(w.settle());
    w.statuses.clear();
    w->detect_cameras();
    ASSERT_TRUE(w.settle());
    EXPECT_THAT(w.statuses,
                ElementsAre(Status{"Buscando cámaras…", "idle"}, Status{MEASURING, "idle"}, Status{WAITING, "idle"}));
    EXPECT_EQ(w.camera_items(), c.listed);
    EXPECT_EQ(w->settings->cam_combo->currentIndex(), 0);
    ASSERT_TRUE(w->camera);
    EXPECT_EQ(w->camera->index(), c.present.front());
    EXPECT_EQ(w.cam_info(), "Cámara " + std::to_string(c.present.front()) + " · 1280x720 · MJPG");
  }
}

TEST(CameraOpening, DetectionFindingNothingOpensNothingAndKeepsWhatIsShown) {
  FakeCameras devices;
  devices.add(0, {HD});
  Window w;
  ASSERT_TRUE(w.settle());
  ASSERT_TRUE(wait_for([&] { return !w->scanner->preview->pixmap().isNull(); }));
  const CameraModes modes = w->modes;
  const auto items = w.mode_items();
  w.statuses.clear();
  devices.clear_calls();
  devices.remove(0);

  w->detect_cameras();
  ASSERT_TRUE(w.settle());
  EXPECT_THAT(w.statuses,
              ElementsAre(Status{"Buscando cámaras…", "idle"}, Status{"No se ha encontrado ninguna cámara", "err"}));
  EXPECT_EQ(w.camera_items(), (std::vector<std::pair<std::string, int>>{{"Cámara 0", 0}}));
  EXPECT_FALSE(w->camera);
  EXPECT_FALSE(w->opening);
  EXPECT_EQ(w->modes, modes);
  EXPECT_EQ(w.mode_items(), items);
  EXPECT_EQ(w.cam_info(), "Cámara 0 · 1280x720 · MJPG");
  EXPECT_FALSE(w->scanner->preview->pixmap().isNull());
  EXPECT_THAT(devices.calls(), ElementsAre("release 0"));
}

TEST(CameraOpening, ASecondDetectionInsideTheFirstReturnsAtOnce) {
  FakeCameras devices;
  devices.add(1, {HD});
  Window w;
  ASSERT_TRUE(w.settle());
  w.statuses.clear();
  // The first detection's event processing runs the second click.
  QTimer::singleShot(0, w.win.get(), [&] { w->detect_cameras(); });
  w->detect_cameras();
  ASSERT_TRUE(w.settle());
  EXPECT_THAT(w.statuses,
              ElementsAre(Status{"Buscando cámaras…", "idle"}, Status{MEASURING, "idle"}, Status{WAITING, "idle"}));
  EXPECT_EQ(devices.opens(1), 1 + 3 + 1);  // listed once, measured at three sizes, opened once
}

// The window goes while its camera is being opened: closed (the hand-over reaches the hidden
// window), destroyed before the worker is done (the worker finds it gone), or destroyed with the
// hand-over still queued (the queued camera goes with it). Each time the camera that arrives
// late is given back exactly once, and nothing is left open.
TEST(CameraOpening, ACameraArrivingAfterTheWindowWentIsReleasedOnce) {
  enum class Gone { closed, destroyed, destroyed_with_hand_over_queued };
  for (const Gone gone : {Gone::closed, Gone::destroyed, Gone::destroyed_with_hand_over_queued}) {
    SCOPED_TRACE(static_cast<int>(gone));
    FakeCameras devices;
    devices.add(0, {HD});
    devices.hold_opens(true);
    auto w = std::make_unique<Window>();
    ASSERT_TRUE(wait_for([&] { return devices.held_open_waiting(); }));
    if (gone != Gone::destroyed_with_hand_over_queued) (*w)->close();
    if (gone == Gone::destroyed) w->win.reset();
    devices.hold_opens(false);
    switch (gone) {
      case Gone::closed:
        ASSERT_TRUE(support::workers_done(**w));
        support::pump(std::chrono::milliseconds(50));
        EXPECT_FALSE((*w)->camera);
        break;
      case Gone::destroyed:
        break;
      case Gone::destroyed_with_hand_over_queued: {
        // No event is delivered until the worker has handed its camera over and ended.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((*w)->workers_running() > 0 && std::chrono::steady_clock::now() < end) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ((*w)->workers_running(), 0);
        EXPECT_EQ(devices.releases(0), devices.opens(0) - 1);  // the opened camera is still out
        w->win.reset();
        break;
      }
    }
    // The worker goes on without its window (measured at three sizes, then opened once): only
    // once it has made every capture is the count final, also for the next case's devices.
    ASSERT_TRUE(wait_for([&] { return devices.opens(0) == 3 + 1 && devices.releases(0) == devices.opens(0); }))
        << ::testing::PrintToString(devices.calls());
    support::pump(std::chrono::milliseconds(50));
    EXPECT_EQ(devices.releases(0), devices.opens(0));
    EXPECT_EQ(devices.double_releases(), 0);
    w.reset();
  }
}

}  // namespace
}  // namespace pellaro::gui
