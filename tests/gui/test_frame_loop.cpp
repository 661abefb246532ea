// The frame loop with its timer stopped: the test pushes camera frames, moves the clock and calls
// tick() itself. Gating, scan pacing, outline smoothing and hold, and the preview's rate.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QPixmap>
#include <QTimer>

#include "pellaro/gui/detail/window.h"
#include "pellaro/gui/main_window.h"
#include "pellaro/gui/preview.h"
#include "pellaro/gui/scanner_page.h"
#include "pellaro/gui/settings_page.h"
#include "support/fake_cameras.h"
#include "support/readings.h"
#include "support/scan_documents.h"
#include "support/specimens.h"
#include "support/window_harness.h"

namespace pellaro::gui {
namespace {

using support::wait_for;

const cv::Size FRAME{1280, 720};

Quad quad_at(float x, float y, float w, float h) {
  return {cv::Point2f(x, y), cv::Point2f(x + w, y), cv::Point2f(x + w, y + h), cv::Point2f(x, y + h)};
}

// A card lying on the desk with its top-left corner at (x, y), 560 pixels wide.
cv::Mat card_at(float x, float y) {
  static const cv::Mat card = scan_fixtures::id_card().image;
  const Quad q = quad_at(x, y, 560, 353);
  return scan_fixtures::on_desk(card, FRAME, {q[0], q[1], q[2], q[3]});
}

cv::Mat empty_desk() {
  static const cv::Mat card = scan_fixtures::id_card().image;
  // The card far outside the scene leaves the desk alone.
  return scan_fixtures::on_desk(
      card, FRAME,
      {cv::Point2f(5000, 5000), cv::Point2f(5100, 5000), cv::Point2f(5100, 5060), cv::Point2f(5000, 5060)});
}

class FrameLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowServices s;
    s.warm_up = [] {};
    s.scan = scan.fn();
    s.clock = clock.fn();
    s.status_written = [this](const QString&, std::string_view) { ++statuses; };
    win = std::make_unique<MainWindow>(0, std::move(s));
    win->timer->stop();
    // The opening at start finds no device.
    ASSERT_TRUE(wait_for([&] { return statuses > 0 && !win->opening && win->workers_running() == 0; }));
    scan.hold();  // no result comes back unless a test asks for it
  }
  void TearDown() override {
    scan.release_all();
    win->close();
    EXPECT_TRUE(support::workers_done(*win));
  }

  // Opens device 0 in push mode directly, so that every frame is the test's.
  void open_camera() {
    devices.add(0, {FRAME});
    devices.set_push_mode(0, true);
    win->camera = std::make_shared<camera::Camera>(0, std::nullopt);
  }
  // Pushes a frame and waits until the camera holds it.
  void push(const cv::Mat& picture) {
    const std::uint64_t before = seq();
    devices.push(0, picture);
    ASSERT_TRUE(wait_for([&] { return seq() > before; }));
  }
  std::uint64_t seq() const {
    const auto f = win->camera->frame();
    return f ? f->first : 0;
  }
  // The scans started so far.
  std::size_t scans() const { return scan.count(); }

  support::ScriptedScan scan;
  support::FakeClock clock;
  support::FakeCameras devices;
  int statuses = 0;
  std::unique_ptr<MainWindow> win;
};

TEST_F(FrameLoop, TicksDoNothingWithoutANewFrame) {
  // No camera.
  win->tick();
  EXPECT_EQ(win->view_n, 0);
  EXPECT_EQ(win->last_seq, -1);
  EXPECT_TRUE(win->scanner->preview->pixmap().isNull());

  // A camera that has delivered nothing yet.
  open_camera();
  win->tick();
  EXPECT_EQ(win->last_seq, -1);
  EXPECT_TRUE(win->scanner->preview->pixmap().isNull());

  // A new frame is handled once, however often the timer fires.
  push(empty_desk());
  clock.t += 1.0;
  for (int i = 0; i < 5; ++i) win->tick();
  EXPECT_EQ(win->last_seq, static_cast<std::int64_t>(seq()));
  EXPECT_EQ(win->view_n + (win->view_fps > 0 ? 1 : 0), 1);
  EXPECT_FALSE(win->scanner->preview->pixmap().isNull());
  ASSERT_TRUE(wait_for([&] { return scans() == 1; }));
  support::pump(std::chrono::milliseconds(20));
  EXPECT_EQ(scans(), 1U);

  // An opened image stands the loop still.
  win->frozen = true;
  const std::int64_t handled = win->last_seq;
  push(empty_desk());
  clock.t += 1.0;
  win->tick();
  EXPECT_EQ(win->last_seq, handled);
  support::pump(std::chrono::milliseconds(20));
  EXPECT_EQ(scans(), 1U);
}

TEST_F(FrameLoop, AutomaticScansArePaced) {
  mrz::MRZResult without_sex = support::specimen_passport(true);
  without_sex.sex = "";
  struct Case {
    const char* name;
    double since_last;  // seconds since the last scan started
    bool busy;
    bool automatic;
    std::optional<mrz::MRZResult> session;  // what the session has read
    bool scans;
  };
  const std::vector<Case> cases = {
      {"empty, exactly the interval", 0.2, false, true, std::nullopt, false},
      {"empty, just past the interval", 0.2001, false, true, std::nullopt, true},
      {"busy", 10.0, true, true, std::nullopt, false},
      {"automatic scanning off", 10.0, false, false, std::nullopt, false},
      {"not valid yet", 0.25, false, true, support::specimen_passport(false), true},
      {"valid, a field missing", 0.25, false, true, without_sex, true},
      {"valid and complete, within a second", 0.9, false, true, support::specimen_passport(true), false},
      {"valid and complete, past a second", 1.0001, false, true, support::specimen_passport(true), true},
  };
  open_camera();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win->new_scan();
    if (c.session) win->session.add(support::reading(support::Shown{.mrz = *c.session}));
    win->busy = c.busy;
    win->settings->auto_scan->setChecked(c.automatic);
    // From 0, so that the difference of the two readings is exactly the one of the case.
    win->last_scan = 0.0;
    clock.t = c.since_last;
    const std::size_t before = scans();
    push(empty_desk());
    win->tick();
    // A scan stamps its start at once; its worker records the call a little later.
    EXPECT_EQ(win->last_scan == clock.t, c.scans);
    if (c.scans) {
      EXPECT_TRUE(win->busy);
      ASSERT_TRUE(wait_for([&] { return scans() > before; }));
      EXPECT_TRUE(scan.calls().back().live);
    }
  }
}

// The raw outline of each frame goes to the scan; the one kept for the preview follows it
// smoothly, jumps on a large move and is held for a while once the document is gone.
TEST_F(FrameLoop, TheOutlineIsSmoothedAndHeld) {
  open_camera();
  const auto tick_on = [&](const cv::Mat& picture) {
    push(picture);
    clock.t += 0.3;  // past the pacing interval, so every frame is also scanned
    win->busy = false;
    const std::size_t before = scans();
    win->tick();
    ASSERT_TRUE(wait_for([&] { return scans() > before; }));
  };
  tick_on(card_at(300, 180));
  ASSERT_EQ(scans(), 1U);
  const std::optional<Quad> q1 = scan.calls().back().quad;
  ASSERT_TRUE(q1);
  ASSERT_TRUE(win->quad_smooth);
  EXPECT_EQ(*win->quad_smooth, *q1);  // the first outline is taken as it is
  EXPECT_EQ(win->quad_seen, clock.t);

  tick_on(card_at(330, 190));  // 30 px: well under 0.12 × 1280
  const std::optional<Quad> q2 = scan.calls().back().quad;
  ASSERT_TRUE(q2);
  EXPECT_NE(*q2, *q1);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(win->quad_smooth->at(i).x, 0.55F * q2->at(i).x + 0.45F * q1->at(i).x);
    EXPECT_FLOAT_EQ(win->quad_smooth->at(i).y, 0.55F * q2->at(i).y + 0.45F * q1->at(i).y);
  }

  tick_on(card_at(600, 300));  // 270 px: a jump
  const std::optional<Quad> q3 = scan.calls().back().quad;
  ASSERT_TRUE(q3);
  EXPECT_EQ(*win->quad_smooth, *q3);
  const double seen = win->quad_seen;
  const Quad kept = *win->quad_smooth;

  // Gone: no quad reaches the scan, the outline stays and is shown for 0.35 s.
  push(empty_desk());
  clock.t = seen + 0.349;
  win->busy = false;
  win->last_scan = 0.0;
  const std::size_t before = scans();
  win->tick();
  ASSERT_TRUE(wait_for([&] { return scans() > before; }));
  EXPECT_FALSE(scan.calls().back().quad);
  EXPECT_EQ(win->quad_seen, seen);
  EXPECT_EQ(*win->quad_smooth, kept);
  EXPECT_TRUE(win->quad_visible());
  clock.t = seen + 0.35;
  EXPECT_FALSE(win->quad_visible());
  EXPECT_EQ(*win->quad_smooth, kept);  // kept for the next time the document shows up
}

TEST(FrameLoopSteps, SmoothingJumpsOnlyPastTheShareOfTheWidth) {
  const Quad old = quad_at(100, 100, 400, 250);
  EXPECT_EQ(detail::smooth_quad(std::nullopt, old, 1000), old);
  // Exactly 0.12 × 1000 = 120 px is blended, more jumps.
  const Quad by_120 = quad_at(220, 100, 400, 250);
  const Quad blended = detail::smooth_quad(old, by_120, 1000);
  EXPECT_FLOAT_EQ(blended[0].x, 0.55F * 220 + 0.45F * 100);
  EXPECT_FLOAT_EQ(blended[0].y, 100.0F);
  const Quad by_121 = quad_at(221, 100, 400, 250);
  EXPECT_EQ(detail::smooth_quad(old, by_121, 1000), by_121);
  // One corner alone is enough to jump.
  Quad corner = old;
  corner[2].y += 121;
  EXPECT_EQ(detail::smooth_quad(old, corner, 1000), corner);
}

TEST(FrameLoopSteps, TheHudTextRoundsHalvesToEven) {
  EXPECT_EQ(detail::hud_text(1920, 1080, 0.0, 0.0), "1920x1080   CAM 0 fps   VISTA 0 fps");
  EXPECT_EQ(detail::hud_text(1280, 720, 29.5, 30.5), "1280x720   CAM 30 fps   VISTA 30 fps");
  EXPECT_EQ(detail::hud_text(640, 480, 24.51, 59.94), "640x480   CAM 25 fps   VISTA 60 fps");
}

TEST_F(FrameLoop, ThePreviewRateIsMeasuredOverWindowsOfASecond) {
  open_camera();
  win->settings->auto_scan->setChecked(false);
  const double t0 = win->view_t0;
  for (const double at : {0.3, 0.6, 0.99}) {
    clock.t = t0 + at;
    push(empty_desk());
    win->tick();
  }
  EXPECT_EQ(win->view_fps, 0.0);
  EXPECT_EQ(win->view_n, 3);
  clock.t = t0 + 1.25;
  push(empty_desk());
  win->tick();
  EXPECT_DOUBLE_EQ(win->view_fps, 4 / 1.25);
  EXPECT_EQ(win->view_n, 0);
  EXPECT_EQ(win->view_t0, t0 + 1.25);
}

}  // namespace
}  // namespace pellaro::gui
