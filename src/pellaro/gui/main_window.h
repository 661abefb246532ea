#pragma once
// The main window: the sidebar and the two pages, the frame loop that shows the camera and paces
// the scans, the scans and their results, and the choice and opening of cameras. Every member
// below lives on the window's thread; workers get their inputs when they start and come back
// only through the bridge.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QMainWindow>
#include <QString>

#include <opencv2/core/mat.hpp>

#include "pellaro/base/quad.h"
#include "pellaro/camera/capture.h"
#include "pellaro/gui/bridge.h"
#include "pellaro/gui/window_ops.h"
#include "pellaro/scan/live_vote.h"
#include "pellaro/scan/session.h"

class QCloseEvent;
class QListWidget;
class QStackedWidget;
class QTimer;

namespace pellaro::gui {

class ScannerPage;
class SettingsPage;

// What the window asks of the world outside its widgets. Each empty member is filled with the
// real thing when the window is made; tests put scripted ones in their place.
struct WindowServices {
  // One scan of a frame or image, on a worker thread; scanner::scan_frame by default.
  std::function<std::shared_ptr<scanner::ScanResult>(const cv::Mat& frame, const std::optional<Quad>& quad, bool live)>
      scan;
  // The OCR warm-up, on a worker thread; creates the shared engine by default.
  std::function<void()> warm_up;
  // Monotonic seconds: scan pacing, the outline hold and the preview's frame rate.
  std::function<double()> clock;
  // The open dialog: the chosen path, or empty when the operator cancelled.
  std::function<QString(QWidget* parent)> choose_image;
  // Message boxes titled with the application's name.
  std::function<void(QWidget* parent, const QString& text)> warning;
  std::function<void(QWidget* parent, const QString& text)> critical;
  std::function<void()> beep;
  // Told of every status line the window writes, after it is written; nothing by default.
  std::function<void(const QString& text, std::string_view kind)> status_written;
};

class MainWindow : public QMainWindow, public WindowOps {
  Q_OBJECT

 public:
  explicit MainWindow(int camera_index = 0, WindowServices services = {});
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The pages' operations.
  void open_image() override;
  void new_scan() override;
  void scan_now() override;
  void detect_cameras() override;
  void start_camera(bool reprobe = false) override;

  // The window's own steps, reachable by the tests. They run on the window's thread.
  QWidget* build_sidebar();
  void tick();
  std::optional<Quad> track_document(const cv::Mat& frame);
  bool quad_visible() const;
  void count_view_fps();
  double scan_interval() const;
  void start_scan(const cv::Mat& frame, bool live, const std::optional<Quad>& quad = std::nullopt);
  void handle_result(const ScanOutcome& res, bool live, quint64 generation);
  void update_status(bool live);
  void camera_ready(const CameraPtr& cam, const CameraModes& modes, const OpenError& error);
  void release_camera();

  // How many workers (scans, openings, the warm-up) still hold the link to this window.
  long workers_running() const;

  // Widgets.
  std::unique_ptr<Bridge> bridge;
  QListWidget* sidebar = nullptr;
  QStackedWidget* stack = nullptr;
  ScannerPage* scanner = nullptr;
  SettingsPage* settings = nullptr;
  QTimer* timer = nullptr;

  // Camera state.
  CameraPtr camera;
  CameraModes modes;
  bool frozen = false;   // an opened image is on screen
  bool busy = false;     // a scan started and no result has come since
  bool opening = false;  // a camera-open worker runs
  scanner::LiveAggregator aggregator;
  session::DocumentSession session;
  // Frame loop state; the times are monotonic seconds.
  std::optional<Quad> quad_smooth;
  double quad_seen = 0.0;
  double last_scan = 0.0;
  std::int64_t last_seq = -1;
  double view_fps = 0.0;
  int view_n = 0;
  double view_t0 = 0.0;
  // Advanced by every change of document ("Nuevo escaneo", an opened image): a result of an
  // older generation belongs to a document the operator has left and is dropped.
  quint64 generation = 0;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Runs `job` on a detached worker thread; the worker keeps the link while it runs.
  void spawn(std::function<void(const std::shared_ptr<BridgeLink>&)> job);
  double now() const { return services_.clock(); }
  // The scanner page's status line.
  void status(const QString& text, std::string_view kind = "idle");

  WindowServices services_;
  std::shared_ptr<BridgeLink> link_;
  bool closed_ = false;     // closeEvent has run: nothing opens any more
  bool detecting_ = false;  // detect_cameras is under way (its event processing re-enters)
};

}  // namespace pellaro::gui
