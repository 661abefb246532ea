#pragma once
// Helpers for tests of the whole main window: waiting while Qt delivers events, a fake clock,
// a scripted scan that can hold its result back, and recording message boxes and beeps.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QString>

#include <opencv2/core.hpp>

#include "pellaro/base/quad.h"
#include "pellaro/gui/main_window.h"
#include "pellaro/scan/result.h"
#include "support/time_scale.h"

namespace pellaro::support {

// Delivers events until `pred` holds or `limit` passes; whether it held.
inline bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + support::scaled(limit);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Delivers events for `time`.
inline void pump(std::chrono::milliseconds time) {
  wait_for([] { return false; }, time);
}

// Monotonic seconds that move only when the test says so.
struct FakeClock {
  double t = 1000.0;
  std::function<double()> fn() {
    return [this] { return t; };
  }
};

// One call of the scan seam.
struct ScanCall {
  cv::Size frame;
  std::optional<Quad> quad;
  bool live;
};

// A scan that answers from a script, on the worker thread that calls it. Calls can be held
// until the test releases them, to play a slow scan.
class ScriptedScan {
 public:
  using Answer = std::function<std::shared_ptr<scanner::ScanResult>(const cv::Mat&, bool live)>;

  explicit ScriptedScan(Answer answer = {}) : answer_(std::move(answer)) {}

  std::function<std::shared_ptr<scanner::ScanResult>(const cv::Mat&, const std::optional<Quad>&, bool)> fn() {
    return [this](const cv::Mat& frame, const std::optional<Quad>& quad, bool live) {
      std::unique_lock lock(mutex_);
      calls_.push_back({frame.size(), quad, live});
      const std::size_t n = calls_.size();
      changed_.notify_all();
      changed_.wait(lock, [&] { return !hold_ || released_ >= n; });
      const Answer answer = answer_;
      lock.unlock();
      if (!answer) return std::make_shared<scanner::ScanResult>();
      return answer(frame, live);
    };
  }

  void set_answer(Answer answer) {
    const std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  // While held, the n-th call waits until at least n calls were released.
  void hold() {
    const std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void release_one() {
    const std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }
  void release_all() {
    const std::lock_guard lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }
  std::vector<ScanCall> calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t count() const {
    const std::lock_guard lock(mutex_);
    return calls_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Answer answer_;
  std::vector<ScanCall> calls_;
  bool hold_ = false;
  std::size_t released_ = 0;
};

// What the window showed in message boxes and how often it beeped.
struct Dialogs {
  std::vector<QString> warnings;
  std::vector<QString> criticals;
  int beeps = 0;
  std::vector<QString> paths;  // answers of the open dialog, first first; empty: cancelled
  int dialogs = 0;

  void install(gui::WindowServices& s) {
    s.warning = [this](QWidget*, const QString& t) { warnings.push_back(t); };
    s.critical = [this](QWidget*, const QString& t) { criticals.push_back(t); };
    s.beep = [this] { ++beeps; };
    s.choose_image = [this](QWidget*) {
      ++dialogs;
      if (paths.empty()) return QString();
      QString p = paths.front();
      paths.erase(paths.begin());
      return p;
    };
  }
};

// Waits until no worker of `win` holds on to it any more.
inline bool workers_done(const gui::MainWindow& win, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return wait_for([&] { return win.workers_running() == 0; }, limit);
}

}  // namespace pellaro::support
