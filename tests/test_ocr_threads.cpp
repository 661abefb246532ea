// Concurrent use of the shared OCR engine: one engine however the first calls race, and calls
// at the same time that do not disturb each other's results.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "pellaro/scan/detail/ocr_steps.h"
#include "support/scripted_engine.h"

using namespace pellaro;

namespace {

constexpr int kThreads = 8;

// Each model's own thread pool is the runtime's business and, uninstrumented under
// ThreadSanitizer, only slows that run down (at times by minutes); what is checked here is that
// calls keep their state apart.
#ifdef __SANITIZE_THREAD__
constexpr int kModelThreads = 1;
#else
const int kModelThreads = ocr::EngineConfig{}.threads;
#endif

// Different text on each image, so that a mix-up between calls would show.
cv::Mat page(int i) {
  static const char* const words[] = {"ALFA", "BRAVO", "CHARLIE", "DELTA", "ECO", "FOXTROT", "GOLF", "HOTEL"};
  cv::Mat img(200 + 10 * i, 420, CV_8UC3, cv::Scalar::all(255));
  cv::putText(img, words[i], {20, 70}, cv::FONT_HERSHEY_SIMPLEX, 1.4, cv::Scalar::all(0), 3, cv::LINE_AA);
  cv::putText(img, std::to_string(1000 * (i + 1) + 37 * i), {20, 150}, cv::FONT_HERSHEY_SIMPLEX, 1.4,
              cv::Scalar::all(0), 3, cv::LINE_AA);
  return img;
}

template <class F>
void at_once(F&& body) {
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      body(i);
    });
  }
  for (auto& t : threads) t.join();
}

void expect_same(const std::vector<TextBox>& got, const std::vector<TextBox>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].text, want[k].text);
    EXPECT_EQ(got[k].score, want[k].score);
    EXPECT_EQ(got[k].x0, want[k].x0);
    EXPECT_EQ(got[k].y0, want[k].y0);
    EXPECT_EQ(got[k].x1, want[k].x1);
    EXPECT_EQ(got[k].y1, want[k].y1);
  }
}

}  // namespace

TEST(OcrThreads, FirstCallsRacingMakeOneEngine) {
  const auto engine = std::make_shared<fakes::ScriptedEngine>(nullptr, nullptr);
  std::atomic<int> created{0};
  fakes::ScopedOcrFactory scope([&]() -> std::shared_ptr<const ocr::Engine> {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a slow creation widens the race
    ++created;
    return engine;
  });
  std::vector<std::shared_ptr<const ocr::Engine>> got(kThreads);
  at_once([&](int i) { got[static_cast<std::size_t>(i)] = scanner::get_ocr(); });
  EXPECT_EQ(created, 1);
  for (const auto& e : got) EXPECT_EQ(e, engine);
}

TEST(OcrThreads, ConcurrentReadsMatchSerialReads) {
  fakes::ScopedOcrFactory scope([] {
    ocr::EngineConfig config = ocr::default_config();
    config.threads = kModelThreads;
    return ocr::make_engine(config);
  });
  std::vector<cv::Mat> pages;
  std::vector<std::vector<TextBox>> serial;
  for (int i = 0; i < kThreads; ++i) {
    pages.push_back(page(i));
    serial.push_back(scanner::detail::run_ocr(pages.back()));
    ASSERT_FALSE(serial.back().empty()) << i;
  }
  std::vector<std::vector<TextBox>> parallel(kThreads);
  at_once([&](int i) {
    const auto k = static_cast<std::size_t>(i);
    parallel[k] = scanner::detail::run_ocr(pages[k]);
  });
  for (std::size_t k = 0; k < pages.size(); ++k) {
    SCOPED_TRACE(k);
    expect_same(parallel[k], serial[k]);
  }
}
