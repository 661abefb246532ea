/*
 * Exercises camera probing, mode ranking and the background capture thread, mostly against fake
 * devices put in place of OpenCV through a replaceable capture factory, clock and sleep. The
 * probing tests use a device that records each opening and moves a fake clock on every read, so
 * measured rates are exact numbers. The capture tests feed a shared script of frames, failures and
 * errors to the camera's thread, and use the count of started reads to know how far that thread
 * has come. Factory, clock and sleep are process-wide, so the fixtures clear them after each test.
 * The last tests run without fakes on the devices of the machine, or read a small video file
 * through OpenCV.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "pellaro/camera/capture.h"
#include "pellaro/camera/detail/capture.h"
#include "support/time_scale.h"

using namespace pellaro::camera;
using namespace std::chrono_literals;

namespace {

// Held as a double because property values are passed and recorded as doubles. The integer has
// fewer than 53 bits, so it converts without rounding and can be compared exactly.
constexpr double MJPG = 0x47504A4D;  // 'M' 'J' 'P' 'G', the first letter in the lowest byte

// A monotonic clock that moves only when a fake device says a read took time.
class FakeClock {
 public:
  double now() const { return static_cast<double>(micros_.load()) / 1e6; }
  // Adding 0.5 rounds to the nearest microsecond instead of cutting off, so 0.034 s is always
  // 34000 steps and sums of many reads do not drift. This rounding holds for zero and positive
  // times.
  void advance(double seconds) { micros_ += static_cast<long long>(seconds * 1e6 + 0.5); }

 private:
  // Whole microseconds in an atomic: the capture thread may advance the clock while another thread
  // reads it.
  std::atomic<long long> micros_{0};
};

// Polls about every millisecond on the wall clock, never on the fake one, which would stand still
// while waiting. The condition is tested before the deadline, so it runs at least once even with a
// limit of zero.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Base of the fixtures that replace the factory, clock or sleep. An empty function takes each
// replacement out again, which matters because some of the installed lambdas capture the fixture
// itself and must not be called once it is destroyed.
class SeamsReset : public ::testing::Test {
 protected:
  void TearDown() override {
    set_capture_factory({});
    detail::set_clock({});
    detail::set_sleep({});
  }
  std::shared_ptr<FakeClock> install_fake_clock() {
    auto clock = std::make_shared<FakeClock>();
    // The lambda owns a share of the clock, so the clock lives as long as the installed function
    // does, even after the test's own pointer is gone.
    detail::set_clock([clock] { return clock->now(); });
    return clock;
  }
};

// ---------------------------------------------------------------------------------------------
// Probing: a device whose granted size, rate and driver figure depend on the size asked for.

struct Grant {
  int width;
  int height;
  // Advances the fake clock and so determines the measured rate, independently of the figure the
  // driver reports. Tests set the two apart to see which one is used.
  double read_seconds;  // how long one successful read takes
  double driver_fps;
};

// The record of one capture made by the factory, including those that fail to open. It outlives
// the capture, so a test can still inspect it after the device was given back.
struct Opening {
  int index = 0;
  int backend = 0;
  bool opened = false;
  std::vector<std::pair<int, double>> sets;
  int reads = 0;
  bool released = false;
  double requested(int property) const {
    // Searches from the back so that the latest request for a property wins. A property that was
    // never set gives 0.
    for (auto it = sets.rbegin(); it != sets.rend(); ++it)
      if (it->first == property) return it->second;
    return 0;
  }
};

struct ProbeDevice {
  std::shared_ptr<FakeClock> clock;
  std::set<int> present{0};                     // indices with a device
  // Counts down with each opening that succeeds. With 1, the first candidate size opens and every
  // later attempt fails.
  int successful_opens = 1000;                  // opens that still succeed
  bool delivers = true;                         // false: opens but never delivers a frame
  std::map<std::pair<int, int>, Grant> grants;  // by size asked for; absent: granted as asked
  // A deque, because each source keeps a reference to its own entry and appending to a deque
  // leaves references to the others valid. Clearing it does not, so no source may be alive at that
  // point.
  std::deque<Opening> openings;

  // Looks up the grant by the size last asked for, so the answer changes as soon as width or
  // height is set again. Without an entry the size is granted as asked, at 0.034 s a read and a
  // driver figure of 30.
  Grant grant_for(const Opening& o) const {
    const std::pair<int, int> asked{static_cast<int>(o.requested(cv::CAP_PROP_FRAME_WIDTH)),
                                    static_cast<int>(o.requested(cv::CAP_PROP_FRAME_HEIGHT))};
    const auto it = grants.find(asked);
    return it != grants.end() ? it->second : Grant{asked.first, asked.second, 0.034, 30};
  }
};

class ProbeSource final : public CaptureSource {
 public:
  ProbeSource(ProbeDevice& device, Opening& opening) : device_(device), opening_(opening) {}
  bool is_opened() const override { return opening_.opened; }
  bool set(int property, double value) override {
    opening_.sets.emplace_back(property, value);
    return true;
  }
  double get(int property) const override {
    const Grant g = device_.grant_for(opening_);
    if (property == cv::CAP_PROP_FRAME_WIDTH) return g.width;
    if (property == cv::CAP_PROP_FRAME_HEIGHT) return g.height;
    if (property == cv::CAP_PROP_FPS) return g.driver_fps;
    return 0;
  }
  bool read(cv::Mat& out) override {
    ++opening_.reads;
    if (!device_.delivers) {
      // A failed read must take time too: a loop that runs until the fake clock passes a limit
      // would otherwise never end.
      device_.clock->advance(0.01);
      return false;
    }
    device_.clock->advance(device_.grant_for(opening_).read_seconds);
    out = cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(1));
    return true;
  }
  // Marks the record on an explicit release only. Merely destroying the source leaves the mark
  // unset, so the tests notice a capture that was dropped without being released.
  void release() override { opening_.released = true; }

 private:
  ProbeDevice& device_;
  Opening& opening_;
};

class Probing : public SeamsReset {
 protected:
  void SetUp() override {
    device.clock = install_fake_clock();
    set_capture_factory([this](int index, int backend) -> std::unique_ptr<CaptureSource> {
      // The record is added before it is known whether the device opens, so the list shows every
      // attempt in order, the failed ones included.
      Opening& o = device.openings.emplace_back();
      o.index = index;
      o.backend = backend;
      o.opened = device.present.count(index) && device.successful_opens > 0;
      if (o.opened) --device.successful_opens;
      return std::make_unique<ProbeSource>(device, o);
    });
  }
  // Covers captures that never opened as well: they too must be released explicitly. An empty list
  // counts as released.
  bool all_released() const {
    return std::all_of(device.openings.begin(), device.openings.end(), [](const Opening& o) { return o.released; });
  }
  ProbeDevice device;
};

// Reads of 0.034 s give 18 reads in the 0.6 s window (30.0), 0.036 s give 17 (28.33), 0.07 s 9 (15.0).
TEST_F(Probing, MeasuresGrantedSizesAndRanksThem) {
  struct Case {
    const char* name;
    std::map<std::pair<int, int>, Grant> grants;
    std::vector<CameraMode> want;
  };
  // Grants are keyed by the size asked for; the wanted modes hold width, height, measured rate and
  // driver rate. In the second case 28.33 is above 90 % of 30, which is 27, so the larger size
  // goes first. In the third, two requests end at 1280x720 and the first one's figures, 17 reads
  // and 25, are kept.
  const Case cases[] = {
      {"rate comes first",
       {{{1920, 1080}, {1920, 1080, 0.07, 15}},
        {{1280, 720}, {1280, 720, 0.034, 30}},
        {{640, 480}, {640, 480, 0.034, 0}}},
       {{1280, 720, 18 / 0.6, 30}, {640, 480, 18 / 0.6, 0}, {1920, 1080, 9 / 0.6, 15}}},
      {"within 10 % more pixels win",
       {{{1920, 1080}, {1920, 1080, 0.036, 30}},
        {{1280, 720}, {1280, 720, 0.034, 30}},
        {{640, 480}, {640, 480, 0.034, 30}}},
       {{1920, 1080, 17 / 0.6, 30}, {1280, 720, 18 / 0.6, 30}, {640, 480, 18 / 0.6, 30}}},
      {"a size granted twice is measured once, by its first candidate",
       {{{1920, 1080}, {1280, 720, 0.036, 25}},
        {{1280, 720}, {1280, 720, 0.07, 99}},
        {{640, 480}, {640, 480, 0.034, 30}}},
       {{1280, 720, 17 / 0.6, 25}, {640, 480, 18 / 0.6, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.openings.clear();
    device.grants = c.grants;
    // The rates must match the literal quotients, so the count is divided by the nominal 0.6 s.
    // The 18 reads really last 0.612 s, and dividing by that would give 29.4.
    EXPECT_EQ(probe_modes(0), c.want);
    // One opening for each candidate size, in the order of the candidate table: a granted size is
    // found out by opening the device anew, even when it turns out to be a repeat.
    ASSERT_EQ(device.openings.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      const Opening& o = device.openings[i];
      EXPECT_EQ(o.backend, cv::CAP_V4L2);
      EXPECT_EQ(o.requested(cv::CAP_PROP_FRAME_WIDTH), CANDIDATE_SIZES[i].first);
      EXPECT_EQ(o.requested(cv::CAP_PROP_FRAME_HEIGHT), CANDIDATE_SIZES[i].second);
      EXPECT_EQ(o.requested(cv::CAP_PROP_FPS), REQUEST_FPS);
    }
    EXPECT_TRUE(all_released());
  }
  // The repeated size's second opening was only test-read, not measured.
  EXPECT_EQ(device.openings[1].reads, 1);
  // The records are those of the last case. Its first opening had one test read, 9 warm-up reads
  // and 17 counted reads of 0.036 s, 27 in all.
  EXPECT_GT(device.openings[0].reads, 20);
}

// A candidate that fails on both back-ends ends the probing, so the larger the number of attempts
// recorded, the further it came. In the last case the first size opens, the second fails on V4L2
// and then on the fallback, and the third is never tried.
TEST_F(Probing, StopsAtTheFirstCandidateThatDoesNotOpen) {
  struct Case {
    const char* name;
    std::set<int> present;
    int successful_opens;
    bool delivers;
    std::size_t modes;
    std::vector<int> backends;  // of every capture made, in order
  };
  const int V4L2 = cv::CAP_V4L2, ANY = cv::CAP_ANY;
  const Case cases[] = {
      {"no camera", {}, 1000, true, 0, {V4L2, ANY}},
      {"opens but never delivers a frame", {0}, 1000, false, 0, {V4L2, ANY}},
      {"opens at the first candidate only", {0}, 1, true, 1, {V4L2, V4L2, ANY}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.openings.clear();
    device.present = c.present;
    device.successful_opens = c.successful_opens;
    device.delivers = c.delivers;
    const auto modes = probe_modes(0);
    EXPECT_EQ(modes.size(), c.modes);
    std::vector<int> backends;
    for (const Opening& o : device.openings) backends.push_back(o.backend);
    EXPECT_EQ(backends, c.backends);
    EXPECT_TRUE(all_released());
  }
}

TEST_F(Probing, MeasureCountsSuccessfulReadsOfTheNominalWindow) {
  device.openings.clear();
  auto cap = open_camera(0);
  ASSERT_TRUE(cap);
  // Opening already took one test read, which must not be counted among those of the measurement.
  const int before = device.openings[0].reads;
  // 9 warm-up reads (0.034 s each, started before 0.3 s), then 18 counted reads.
  EXPECT_DOUBLE_EQ(detail::measure(*cap), 30.0);
  EXPECT_EQ(device.openings[0].reads - before, 9 + 18);
  device.delivers = false;
  EXPECT_DOUBLE_EQ(detail::measure(*cap), 0.0);
}

TEST_F(Probing, OpeningConfiguresAndTriesBackEndsInOrder) {
  // V4L2 opens and delivers: configured in order and returned at once.
  auto cap = open_camera(0, 1280, 720, 60);
  ASSERT_TRUE(cap);
  ASSERT_EQ(device.openings.size(), 1u);
  // Compared as a whole list, so the order of the settings counts as well as their values, and an
  // extra setting would fail the test.
  const std::vector<std::pair<int, double>> want{{cv::CAP_PROP_FOURCC, MJPG},      {cv::CAP_PROP_FRAME_WIDTH, 1280},
                                                 {cv::CAP_PROP_FRAME_HEIGHT, 720}, {cv::CAP_PROP_FPS, 60},
                                                 {cv::CAP_PROP_BUFFERSIZE, 1},     {cv::CAP_PROP_AUTOFOCUS, 1}};
  EXPECT_EQ(device.openings[0].sets, want);
  EXPECT_EQ(device.openings[0].reads, 1);
  EXPECT_FALSE(device.openings[0].released);
  // The capture refers to its entry in the list, so it has to go before the list is cleared.
  cap.reset();

  // A back-end that makes no capture at all is skipped.
  device.openings.clear();
  set_capture_factory([this](int index, int backend) -> std::unique_ptr<CaptureSource> {
    // A null pointer stands for a back-end that cannot even make a capture. It leaves no record,
    // which is why a single opening is expected below.
    if (backend == cv::CAP_V4L2) return nullptr;
    Opening& o = device.openings.emplace_back();
    o.index = index;
    o.backend = backend;
    o.opened = true;
    return std::make_unique<ProbeSource>(device, o);
  });
  ASSERT_TRUE(open_camera(0));
  ASSERT_EQ(device.openings.size(), 1u);
  EXPECT_EQ(device.openings[0].backend, cv::CAP_ANY);
}

TEST_F(Probing, ListsEveryIndexThatOpens) {
  device.present = {1, 3};
  EXPECT_EQ(list_cameras(), (std::vector<int>{1, 3}));
  // Indices without a device cost both back-ends; each found one is opened once and released.
  EXPECT_EQ(device.openings.size(), 3u * 2 + 2);
  EXPECT_TRUE(all_released());
  for (const Opening& o : device.openings) {
    if (!o.opened) continue;
    EXPECT_EQ(o.requested(cv::CAP_PROP_FRAME_WIDTH), 640) << o.index;
    EXPECT_EQ(o.requested(cv::CAP_PROP_FPS), 30) << o.index;
  }
}

TEST(Modes, RankingTable) {
  struct Case {
    const char* name;
    std::vector<CameraMode> in;
    std::vector<std::pair<int, int>> want;
  };
  // The fastest mode sets the bar at 90 % of its measured rate. Modes at or above the bar come
  // first, by pixel count; with 30.0 on top, 27.0 joins them and 26.999 does not. The rest follow
  // by rate, and by pixel count where rates are equal. Equal pixel counts, as with 480x640 and
  // 640x480, keep the input order.
  const Case cases[] = {
      {"empty", {}, {}},
      {"rate first",
       {{1920, 1080, 15.0, 0}, {1280, 720, 30.0, 0}, {640, 480, 30.0, 0}},
       {{1280, 720}, {640, 480}, {1920, 1080}}},
      {"all within 10 %",
       {{1920, 1080, 28.3, 0}, {1280, 720, 30.0, 0}, {640, 480, 30.0, 0}},
       {{1920, 1080}, {1280, 720}, {640, 480}}},
      {"exactly 90 % joins the top", {{640, 480, 30.0, 0}, {1920, 1080, 27.0, 0}}, {{1920, 1080}, {640, 480}}},
      {"just below 90 % does not", {{640, 480, 30.0, 0}, {1920, 1080, 26.999, 0}}, {{640, 480}, {1920, 1080}}},
      {"the rest by rate, then pixels",
       {{320, 240, 30.0, 0}, {1280, 720, 10.0, 0}, {1920, 1080, 10.0, 0}, {640, 480, 20.0, 0}},
       {{320, 240}, {640, 480}, {1920, 1080}, {1280, 720}}},
      {"equal areas keep their order",
       {{480, 640, 30.0, 1}, {640, 480, 29.0, 2}, {1280, 720, 10.0, 0}},
       {{480, 640}, {640, 480}, {1280, 720}}},
      {"the driver's rate is never looked at",
       {{640, 480, 30.0, 5}, {1280, 720, 10.0, 500}},
       {{640, 480}, {1280, 720}}},
  };
  for (const Case& c : cases) {
    const std::vector<CameraMode> in = c.in;
    const auto out = sort_modes(in);
    std::vector<std::pair<int, int>> sizes;
    for (const auto& m : out) sizes.emplace_back(m.width, m.height);
    EXPECT_EQ(sizes, c.want) << c.name;
    // Sorting returns a new list; the caller's own must stay as it was.
    EXPECT_EQ(in, c.in) << c.name;
  }
}

TEST(Modes, LabelRoundsHalvesToEven) {
  struct Case {
    CameraMode mode;
    const char* want;
  };
  // An exact half goes to the even neighbour: 28.5 gives 28, while 29.5 and 30.5 both give 30. The
  // slightest excess, 30.500001, rounds up to 31.
  const Case cases[] = {
      {{1280, 720, 28.33, 30}, "1280x720 · 28 fps"}, {{640, 480, 0.0, 0}, "640x480 · 0 fps"},
      {{1920, 1080, 29.5, 0}, "1920x1080 · 30 fps"}, {{1920, 1080, 30.5, 0}, "1920x1080 · 30 fps"},
      {{1920, 1080, 28.5, 0}, "1920x1080 · 28 fps"}, {{1920, 1080, 30.500001, 0}, "1920x1080 · 31 fps"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.mode.label(), c.want);
}

// ---------------------------------------------------------------------------------------------
// The capture thread against a scripted device: frames on demand, failures, errors, slow reads.

struct Step {
  enum Kind { Frame, Fail, Throw } kind = Frame;
  int value = 0;         // a frame's pixel value
  double seconds = 0.0;  // how long the read takes on the fake clock
};

// The device side of the capture tests, shared by the test and the capture thread. The test
// appends steps and waits on counters, while the thread takes one step per read; one mutex guards
// all the state and one condition variable announces every change of it.
class Script {
 public:
  // Without a clock the steps take no fake time, and their seconds are ignored.
  explicit Script(std::shared_ptr<FakeClock> clock = nullptr) : clock_(std::move(clock)) {}

  void push(std::initializer_list<Step> steps) {
    {
      const std::lock_guard lock(m_);
      steps_.insert(steps_.end(), steps);
    }
    cv_.notify_all();
  }
  // What a read finds when nothing is scripted: it waits for a step, or it fails at once.
  void fail_when_empty() {
    {
      const std::lock_guard lock(m_);
      fail_when_empty_ = true;
    }
    cv_.notify_all();
  }
  // Blocks until `n` reads have started (and every earlier one has returned).
  bool wait_reads(int n, std::chrono::milliseconds limit = 5000ms) {
    // Meant for a single reader. The capture thread starts its next read only after it has dealt
    // with the previous one, so once read 3 has started, the result of read 2 is already visible
    // in the camera.
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return reads_ >= n; });
  }
  int reads() const {
    const std::lock_guard lock(m_);
    return reads_;
  }
  bool in_read() const {
    const std::lock_guard lock(m_);
    return in_read_;
  }
  int releases() const {
    const std::lock_guard lock(m_);
    return releases_;
  }
  bool released_during_read() const {
    const std::lock_guard lock(m_);
    return released_during_read_;
  }
  std::vector<std::pair<int, double>> sets() const {
    const std::lock_guard lock(m_);
    return sets_;
  }

  void granted(int width, int height) {
    const std::lock_guard lock(m_);
    granted_ = {width, height};
  }

  void set(int property, double value) {
    const std::lock_guard lock(m_);
    sets_.emplace_back(property, value);
  }
  double get(int property) const {
    const std::lock_guard lock(m_);
    if (property == cv::CAP_PROP_FRAME_WIDTH) return granted_.first;
    if (property == cv::CAP_PROP_FRAME_HEIGHT) return granted_.second;
    return 0;
  }
  bool read(cv::Mat& out) {
    std::unique_lock lock(m_);
    // Counted and announced before the wait below, so a test can tell that the thread is blocked
    // inside a read and not merely on its way there.
    ++reads_;
    in_read_ = true;
    cv_.notify_all();
    // Queued steps are served first even when empty reads are set to fail, so a test may switch
    // that on early without losing frames.
    cv_.wait(lock, [&] { return !steps_.empty() || fail_when_empty_; });
    // The default step is a failure that takes no time; it is what an empty queue yields.
    Step step{Step::Fail};
    if (!steps_.empty()) {
      step = steps_.front();
      steps_.pop_front();
    }
    if (clock_) clock_->advance(step.seconds);
    // The lock is held until this function returns or throws, so nobody can see the flag cleared
    // before the frame is written to the caller's Mat.
    in_read_ = false;
    cv_.notify_all();
    if (step.kind == Step::Throw) throw std::runtime_error("device gone");
    if (step.kind == Step::Fail) return false;
    // Like cv::VideoCapture: writes into the given Mat's own buffer when it can.
    cv::Mat(4, 6, CV_8UC3, cv::Scalar::all(step.value)).copyTo(out);
    return true;
  }
  void release() {
    const std::lock_guard lock(m_);
    ++releases_;
    // Once set it stays set, so a test can check at its very end that the device was never given
    // back under a read.
    released_during_read_ = released_during_read_ || in_read_;
  }

 private:
  std::shared_ptr<FakeClock> clock_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<Step> steps_;
  bool fail_when_empty_ = false;
  int reads_ = 0;
  bool in_read_ = false;
  int releases_ = 0;
  bool released_during_read_ = false;
  std::pair<int, int> granted_{1920, 1080};
  std::vector<std::pair<int, double>> sets_;
};

class ScriptedSource final : public CaptureSource {
 public:
  explicit ScriptedSource(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  bool is_opened() const override { return true; }
  bool set(int property, double value) override {
    script_->set(property, value);
    return true;
  }
  double get(int property) const override { return script_->get(property); }
  bool read(cv::Mat& out) override { return script_->read(out); }
  void release() override {
    // Repeated releases of one source count once, so the script's counter is the number of sources
    // given back, not of calls made.
    if (!released_.exchange(true)) script_->release();
  }

 private:
  std::shared_ptr<Script> script_;
  std::atomic<bool> released_{false};
};

// Records the capture thread's sleeps and sleeps for real, so that a failing device does not spin.
class SleepLog {
 public:
  void operator()(double seconds) {
    {
      const std::lock_guard lock(m_);
      sleeps_.push_back(seconds);
    }
    // Sleeps outside the lock, so reading the log never has to wait for a sleep to end.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
  std::vector<double> sleeps() const {
    const std::lock_guard lock(m_);
    return sleeps_;
  }

 private:
  mutable std::mutex m_;
  std::vector<double> sleeps_;
};

class Capturing : public SeamsReset {
 protected:
  void use(std::shared_ptr<Script> s) {
    script = std::move(s);
    // Each call makes a new source on the same script, whatever the index and back-end, so reads
    // and releases add up over all back-ends tried. The sources share ownership because a capture
    // thread stuck in a read can outlive the camera.
    set_capture_factory([s = script](int, int) { return std::make_unique<ScriptedSource>(s); });
  }
  static int value_of(const cv::Mat& m) { return m.at<cv::Vec3b>(0, 0)[0]; }
  std::shared_ptr<Script> script;
};

TEST_F(Capturing, KeepsOnlyTheNewestFrameAndNumbersThem) {
  use(std::make_shared<Script>());
  script->push({{Step::Frame, 99}});  // taken by the opening's test read
  Camera cam(3);
  EXPECT_EQ(cam.index(), 3);
  // Read 1 was the opening's test read, so read 2 is the thread's first. It is still blocked, and
  // the test frame must not show up as a captured one.
  ASSERT_TRUE(script->wait_reads(2));
  EXPECT_FALSE(cam.frame().has_value());

  script->push({{Step::Frame, 1}});
  ASSERT_TRUE(script->wait_reads(3));
  auto f = cam.frame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->first, 1u);
  EXPECT_EQ(value_of(f->second), 1);

  // Nobody fetches 2 and 3: they are dropped, and the numbers still count every stored frame.
  script->push({{Step::Frame, 2}, {Step::Frame, 3}, {Step::Frame, 4}});
  // Reads 3 to 5 took the frames 2, 3 and 4. Read 6 having started means that frame 4 is stored.
  ASSERT_TRUE(script->wait_reads(6));
  // The thread is now blocked in a read: frame() must answer at once all the same.
  auto pending = std::async(std::launch::async, [&] { return cam.frame(); });
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
  auto a = pending.get();
  auto b = cam.frame();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->first, 4u);
  EXPECT_EQ(b->first, 4u);
  EXPECT_EQ(value_of(a->second), 4);
  // Each caller gets pixels of its own: writing to one copy changes neither the other copy nor the
  // frame the camera keeps.
  EXPECT_NE(a->second.data, b->second.data);
  a->second.setTo(cv::Scalar::all(7));
  EXPECT_EQ(value_of(b->second), 4);
  EXPECT_EQ(value_of(cam.frame()->second), 4);

  script->fail_when_empty();  // lets the blocked read return, so release does not wait
  cam.release();
  EXPECT_EQ(script->releases(), 1);
  EXPECT_EQ(cam.frame()->first, 4u);
}

TEST_F(Capturing, FailedReadsSleepAndRetryWhileTheRateKeepsItsWindow) {
  const auto clock = install_fake_clock();
  auto log = std::make_shared<SleepLog>();
  detail::set_sleep([log](double s) { (*log)(s); });
  use(std::make_shared<Script>(clock));
  script->push({{Step::Frame, 0}});
  Camera cam;

  // Seven frames of 0.125 s: less than a second since the thread started, no rate yet.
  for (int i = 1; i <= 7; ++i) script->push({{Step::Frame, i, 0.125}});
  // The opening's read, seven frames, and the read that now waits. The fake clock stands at 0.875
  // s.
  ASSERT_TRUE(script->wait_reads(1 + 7 + 1));
  EXPECT_EQ(cam.frame()->first, 7u);
  EXPECT_EQ(cam.fps(), 0.0);
  // The eighth ends the first second: 8 frames over 1.0 s.
  script->push({{Step::Frame, 8, 0.125}});
  ASSERT_TRUE(script->wait_reads(1 + 8 + 1));
  EXPECT_DOUBLE_EQ(cam.fps(), 8.0);

  // Three failures: no new frame, the rate stays, one 5 ms sleep after each.
  script->push({{Step::Fail, 0, 0.125}, {Step::Fail, 0, 0.125}, {Step::Fail, 0, 0.125}});
  // The thirteenth read starts after the third failure's sleep, so all three sleeps are in the log
  // by now. Successful reads add none.
  ASSERT_TRUE(script->wait_reads(1 + 8 + 3 + 1));
  EXPECT_EQ(cam.frame()->first, 8u);
  EXPECT_EQ(value_of(cam.frame()->second), 8);
  EXPECT_DOUBLE_EQ(cam.fps(), 8.0);
  EXPECT_EQ(log->sleeps(), std::vector<double>(3, 0.005));

  // The failures lengthened the window: three frames of 0.25 s end it at 1.125 s.
  script->push({{Step::Frame, 9, 0.25}, {Step::Frame, 10, 0.25}});
  // Three failures of 0.125 s and two frames of 0.25 s make 0.875 s, not yet a full window, so the
  // old rate still stands. The next frame brings it to 1.125 s, and 3 / 1.125 is about 2.67.
  ASSERT_TRUE(script->wait_reads(1 + 8 + 3 + 2 + 1));
  EXPECT_DOUBLE_EQ(cam.fps(), 8.0);
  script->push({{Step::Frame, 11, 0.25}});
  ASSERT_TRUE(script->wait_reads(1 + 8 + 3 + 3 + 1));
  EXPECT_DOUBLE_EQ(cam.fps(), 3 / 1.125);
  EXPECT_EQ(cam.frame()->first, 11u);
  EXPECT_EQ(log->sleeps().size(), 3u);
  // Ends the waiting read, so that the camera's destructor need not wait for a hanging thread.
  script->fail_when_empty();
}

TEST_F(Capturing, ReleaseStopsWaitingAfterASecondButNeverClosesUnderARead) {
  use(std::make_shared<Script>());
  script->push({{Step::Frame, 0}, {Step::Frame, 1}});
  auto cam = std::make_unique<Camera>();
  ASSERT_TRUE(script->wait_reads(3));  // the thread now hangs in its second read
  ASSERT_TRUE(script->in_read());

  const auto start = std::chrono::steady_clock::now();
  cam->release();
  const double took = seconds_since(start);
  // The wait is bounded at about one second of wall time; the margins leave room for timer and
  // scheduling delays.
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 1.8);
  EXPECT_EQ(script->releases(), 0);  // the read still holds the device
  cam->release();                    // harmless, and still does not close under the read
  cam.reset();                       // nor does destroying the camera
  EXPECT_EQ(script->releases(), 0);

  // The read returns with a frame: the thread stops and gives the device back itself.
  script->push({{Step::Frame, 2}});
  // The device is now given back by the capture thread at a moment of its own, after the camera
  // object is gone, so the result has to be polled for.
  EXPECT_TRUE(eventually([&] { return script->releases() == 1; }));
  EXPECT_FALSE(script->released_during_read());
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(script->reads(), 3);  // no read after the flag was seen cleared
}

// Readers on other threads while the camera captures and is released: each copy is one whole
// frame matching its number, numbers never go back, and the size query never meets a device
// being given back.
TEST_F(Capturing, ReadersOnOtherThreadsDuringCaptureAndRelease) {
  constexpr int FRAMES = 3000;
  use(std::make_shared<Script>());
  script->push({{Step::Frame, 0}});
  // Stored frame n carries the value n % 250, which fits a byte. The frame 0 pushed before is used
  // up by the opening, so numbers and values agree from 1 on.
  for (int i = 1; i <= FRAMES; ++i) script->push({{Step::Frame, i % 250}});
  // Set before the camera starts, so the thread never hangs once the frames have run out and
  // release can finish promptly.
  script->fail_when_empty();
  Camera cam;
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      std::uint64_t last = 0;
      while (!stop.load()) {
        if (const auto f = cam.frame()) {
          const int v = static_cast<int>(f->first % 250);
          // Flattened to one channel, as countNonZero requires, and compared with the expected
          // value: a single differing byte means that the copy mixes two frames. Each reader keeps
          // its own last number, which may repeat but not fall.
          if (f->first < last || cv::countNonZero(f->second.reshape(1) != v) != 0) ++bad;
          last = f->first;
        }
        if (cam.resolution() != std::pair{1920, 1080}) ++bad;
        if (cam.fps() < 0.0) ++bad;
      }
    });
  }
  ASSERT_TRUE(eventually([&] {
    const auto f = cam.frame();
    return f && f->first > FRAMES / 10;
  }));
  cam.release();
  // The readers go on for a while after the release, so frame, size and rate are queried on a
  // released camera too.
  std::this_thread::sleep_for(20ms);
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(script->releases(), 1);
  EXPECT_FALSE(script->released_during_read());
}

TEST_F(Capturing, ReleaseAfterTheLastFrameStillServesIt) {
  use(std::make_shared<Script>());
  script->push({{Step::Frame, 0}, {Step::Frame, 5}});
  script->fail_when_empty();
  Camera cam;
  ASSERT_TRUE(eventually([&] { return cam.frame().has_value(); }));
  const auto start = std::chrono::steady_clock::now();
  cam.release();
  // The reads fail at once here, so the thread sees the stop quickly and release returns well
  // before its one-second limit.
  EXPECT_LT(seconds_since(start), 0.9);
  EXPECT_EQ(script->releases(), 1);
  EXPECT_FALSE(script->released_during_read());
  const int reads = script->reads();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(script->reads(), reads);
  EXPECT_EQ(cam.frame()->first, 1u);
  EXPECT_EQ(value_of(cam.frame()->second), 5);
  // A second release must not give the device back again, and the counter stays at 1.
  cam.release();
  EXPECT_EQ(script->releases(), 1);
}

TEST_F(Capturing, DestroyingACameraReleasesIt) {
  use(std::make_shared<Script>());
  script->push({{Step::Frame, 0}});
  script->fail_when_empty();
  { Camera cam; }
  EXPECT_EQ(script->releases(), 1);
  EXPECT_FALSE(script->released_during_read());
}

TEST_F(Capturing, AReadErrorEndsTheThreadButTheCameraStaysUsable) {
  use(std::make_shared<Script>());
  script->push({{Step::Frame, 0}, {Step::Frame, 6}, {Step::Throw}});
  // Capturing starts before the camera exists, because its thread may write the error at any time
  // after that.
  testing::internal::CaptureStderr();
  Camera cam(2);
  ASSERT_TRUE(script->wait_reads(3));
  // The third read has started but may not have thrown yet. The pause after this gives a thread
  // that wrongly carried on the time to start a fourth read.
  ASSERT_TRUE(eventually([&] { return !script->in_read(); }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(script->reads(), 3);  // no read after the error
  // Changed after the opening, so the size below can only come from asking the device again, not
  // from a value remembered at the start.
  script->granted(800, 600);
  EXPECT_EQ(cam.resolution(), (std::pair{800, 600}));
  EXPECT_EQ(cam.frame()->first, 1u);
  const auto start = std::chrono::steady_clock::now();
  cam.release();
  EXPECT_LT(seconds_since(start), 0.9);
  EXPECT_EQ(script->releases(), 1);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("cámara 2: device gone"));
}

TEST_F(Capturing, AsksForTheModesSizeAndTheDriversRate) {
  struct Case {
    const char* name;
    std::optional<CameraMode> mode;
    double width, height, fps;
  };
  // A driver rate of 0 means there is none, and the request falls back to 240, as it does without
  // a mode. The measured rates 28.3 and 25 are never asked for.
  const Case cases[] = {
      {"no mode", std::nullopt, 1920, 1080, 240},
      {"the driver's rate, not the measured one", CameraMode{1280, 720, 28.3, 30}, 1280, 720, 30},
      {"a driver without a rate", CameraMode{640, 480, 25, 0}, 640, 480, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use(std::make_shared<Script>());
    script->push({{Step::Frame, 0}});
    script->fail_when_empty();
    // The same grant in every case, so the reported size has to come from the device, whatever was
    // asked for.
    script->granted(1280, 720);
    Camera cam(0, c.mode);
    const std::vector<std::pair<int, double>> want{
        {cv::CAP_PROP_FOURCC, MJPG}, {cv::CAP_PROP_FRAME_WIDTH, c.width}, {cv::CAP_PROP_FRAME_HEIGHT, c.height},
        {cv::CAP_PROP_FPS, c.fps},   {cv::CAP_PROP_BUFFERSIZE, 1},        {cv::CAP_PROP_AUTOFOCUS, 1}};
    EXPECT_EQ(script->sets(), want);
    EXPECT_EQ(cam.resolution(), (std::pair{1280, 720}));  // what the device granted
  }
}

TEST_F(Capturing, ADeviceWithoutAFirstFrameDoesNotOpen) {
  use(std::make_shared<Script>());
  script->fail_when_empty();
  try {
    Camera cam(7);
    FAIL() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No se pudo abrir la cámara 7");
  }
  EXPECT_EQ(script->reads(), 2);  // one test read per back-end, and no thread reading after
  // Both back-ends opened but gave no frame, and each of the two sources has to be given back
  // before the error is thrown.
  EXPECT_EQ(script->releases(), 2);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(script->reads(), 2);
}

// ---------------------------------------------------------------------------------------------
// The real capture path.

TEST(RealDevices, NoCameraOnThisMachine) {
  const auto start = std::chrono::steady_clock::now();
  // Holds only on a machine without cameras. It runs without fakes, so it relies on the earlier
  // fixtures having cleared theirs.
  EXPECT_TRUE(list_cameras().empty());
  EXPECT_TRUE(probe_modes(9).empty());
  try {
    Camera cam(9);
    FAIL() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No se pudo abrir la cámara 9");
  }
  EXPECT_LT(seconds_since(start), 20.0 * pellaro::support::TIME_SCALE);
}

TEST(RealDevices, GStreamersRegistryGoesWhereNoFolderCanBeMade) {
  // Whatever the environment held before, the registry ends up in a folder below /dev/null
  // (never /dev/null itself, which GStreamer would chmod).
  for (const char* before : {static_cast<const char*>(nullptr), "/home/guest/.cache/registry.bin", "/dev/null.bin"}) {
    SCOPED_TRACE(before ? before : "unset");
    if (before) {
      ::setenv("GST_REGISTRY_1_0", before, 1);
    } else {
      ::unsetenv("GST_REGISTRY_1_0");
    }
    keep_backends_off_disk();
    const char* after = std::getenv("GST_REGISTRY_1_0");
    // Has to stop the test here, since building a path from a null pointer is undefined.
    ASSERT_NE(after, nullptr);
    const std::string folder = std::filesystem::path(after).lexically_normal().parent_path().string();
    // The trailing slash demands a further folder below /dev/null: /dev/null/a/b.bin passes with
    // the folder /dev/null/a, while /dev/null/b.bin leaves just /dev/null and fails. As /dev/null
    // is not a directory, nothing can be created under it.
    EXPECT_TRUE(folder.starts_with("/dev/null/")) << after;
  }
}

class VideoFile : public SeamsReset {
 protected:
  void SetUp() override {
    // The process number in the name keeps test processes that run at the same time from sharing
    // one file.
    path = std::filesystem::path(testing::TempDir()) / ("pellaro_camera_" + std::to_string(::getpid()) + ".avi");
    cv::VideoWriter writer(path.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, cv::Size(160, 120));
    ASSERT_TRUE(writer.isOpened());
    // Blue rises and red falls by 20 a frame, so the mean colour tells which frame was read. With
    // 12 frames both stay between 0 and 250.
    for (int i = 0; i < FRAMES; ++i) writer.write(cv::Mat(120, 160, CV_8UC3, cv::Scalar(20 * i, 128, 250 - 20 * i)));
    writer.release();
    // No such device through Video4Linux2; OpenCV's own choice opens the file.
    set_capture_factory([p = path.string()](int, int backend) {
      return detail::wrap_video_capture(backend == cv::CAP_V4L2 ? cv::VideoCapture() : cv::VideoCapture(p, backend));
    });
  }
  void TearDown() override {
    // The base goes first, so no factory that opens the file is left when the file is removed.
    SeamsReset::TearDown();
    std::filesystem::remove(path);
  }
  static constexpr int FRAMES = 12;
  std::filesystem::path path;
};

TEST_F(VideoFile, CapturesThroughOpenCV) {
  Camera cam;
  EXPECT_EQ(cam.resolution(), (std::pair{160, 120}));
  // The opening's test read took the first frame; the thread stores the other eleven, then the
  // reads fail at the end of the file and the number stops.
  ASSERT_TRUE(eventually([&] {
    auto f = cam.frame();
    return f && f->first == FRAMES - 1;
  }));
  // Leaves time for further reads past the end of the file; the number must not move on.
  std::this_thread::sleep_for(50ms);
  const auto f = cam.frame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->first, static_cast<std::uint64_t>(FRAMES - 1));
  ASSERT_EQ(f->second.size(), cv::Size(160, 120));
  const cv::Scalar mean = cv::mean(f->second);
  // The first image went to the test read, so stored frame 11 is the image with i = 11: blue 220
  // and red 30. The margin of 6 allows for the lossy compression.
  EXPECT_NEAR(mean[0], 20 * (FRAMES - 1), 6);
  EXPECT_NEAR(mean[2], 250 - 20 * (FRAMES - 1), 6);
  const auto start = std::chrono::steady_clock::now();
  cam.release();
  EXPECT_LT(seconds_since(start), 0.9);
  EXPECT_EQ(cam.frame()->first, static_cast<std::uint64_t>(FRAMES - 1));
}

}  // namespace
