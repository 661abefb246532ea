// The whole window with the real OCR engine: a synthetic camera shows generated documents on a
// desk, the frame loop finds and scans them on workers, and the session and the page fill up.
// Run under an X server with PELLARO_SCREENSHOTS=<folder> set, it also saves screenshots of
// the validated window, the settings page and an opened image.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QListWidget>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <opencv2/imgcodecs.hpp>

#include "pellaro/gui/main_window.h"
#include "pellaro/gui/preview.h"
#include "pellaro/gui/scanner_page.h"
#include "pellaro/gui/widgets.h"
#include "pellaro/scan/ocr_steps.h"
#include "support/fake_cameras.h"
#include "support/scan_documents.h"
#include "support/window_harness.h"

namespace pellaro::gui {
namespace {

using support::wait_for;
using namespace std::chrono_literals;

const cv::Size FRAME{1920, 1080};

cv::Mat on_desk(const cv::Mat& doc, float x, float y, float w) {
  const float h = w * static_cast<float>(doc.rows) / static_cast<float>(doc.cols);
  return scan_fixtures::on_desk(
      doc, FRAME,
      {cv::Point2f(x, y), cv::Point2f(x + w, y + 12), cv::Point2f(x + w - 10, y + h + 12), cv::Point2f(x - 8, y + h)});
}

// The card's two sides: the printed fields alone, then the machine-readable zone alone.
std::pair<cv::Mat, cv::Mat> card_sides() {
  const scan_fixtures::Specimen card = scan_fixtures::id_card();
  const cv::Scalar paper = card.image.at<cv::Vec3b>(5, 5);
  cv::Mat front = card.image.clone();
  cv::Mat back = card.image.clone();
  front(cv::Rect(0, 420, front.cols, front.rows - 420)).setTo(paper);
  back(cv::Rect(0, 0, back.cols, 420)).setTo(paper);
  return {front, back};
}

std::map<std::string, std::string> rows_of(const ScannerPage& page) {
  std::map<std::string, std::string> rows;
  for (const FieldRow* r : page.rows) rows[r->label().toStdString()] = r->value().toStdString();
  return rows;
}

void screenshot(const std::string& name) {
  const char* dir = std::getenv("PELLARO_SCREENSHOTS");
  if (!dir || QGuiApplication::platformName() == "offscreen") return;
  QScreen* screen = QGuiApplication::primaryScreen();
  const std::string path = std::string(dir) + "/" + name + ".png";
  EXPECT_TRUE(screen->grabWindow(0).save(QString::fromStdString(path))) << path;
}

class WindowEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scanner::set_ocr_factory({});
    scanner::get_ocr();  // made once, before the clocks start
  }

  void make(const cv::Mat& first_picture) {
    devices.add(0, {FRAME}, first_picture);
    devices.set_frame_delay_ms(0, 33);
    WindowServices s;
    s.beep = [this] { ++beeps; };
    s.choose_image = [this](QWidget*) { return QString::fromStdString(image_path); };
    // A message box would wait for an answer nobody gives: the test fails at once instead.
    s.warning = [](QWidget*, const QString& text) { ADD_FAILURE() << "warning: " << text.toStdString(); };
    s.critical = [](QWidget*, const QString& text) { ADD_FAILURE() << "error: " << text.toStdString(); };
    win = std::make_unique<MainWindow>(0, std::move(s));
    // Ticks and their gaps while a live scan runs on its worker.
    QObject::connect(win->timer, &QTimer::timeout, win.get(), [this] {
      const auto now = std::chrono::steady_clock::now();
      // A live scan ran through the whole gap: busy and no still image at both ends.
      const bool live_scan = win->busy && !win->frozen;
      if (last_tick) {
        auto& longest = live_scan && last_live_scan ? longest_gap : longest_idle_gap;
        longest = std::max(longest, now - *last_tick);
      }
      last_tick = now;
      last_live_scan = live_scan;
    });
    win->show();
  }

  void TearDown() override {
    if (!win) return;
    std::printf("longest gap between two ticks: %.1f ms while a live scan ran, %.1f ms otherwise\n",
                std::chrono::duration<double, std::milli>(longest_gap).count(),
                std::chrono::duration<double, std::milli>(longest_idle_gap).count());
    win->close();
    EXPECT_TRUE(support::workers_done(*win, 60s));
  }

  std::string tile(const NameTile* t) const { return t->value().toStdString(); }

  support::FakeCameras devices;
  std::unique_ptr<MainWindow> win;
  int beeps = 0;
  std::string image_path;
  std::optional<std::chrono::steady_clock::time_point> last_tick;
  bool last_live_scan = false;
  std::chrono::steady_clock::duration longest_gap{};
  std::chrono::steady_clock::duration longest_idle_gap{};
};

TEST_F(WindowEndToEnd, APassportShownToTheCameraIsReadAndValidatedWithOneBeep) {
  const scan_fixtures::Specimen passport = scan_fixtures::passport_page();
  make(on_desk(passport.image, 300, 140, 1300));
  ASSERT_TRUE(wait_for([&] { return win->session.valid(); }, 180s));
  EXPECT_EQ(beeps, 1);
  // The page shows the holder, and further readings at the slow pace beep no more. (Waiting for
  // one more reading rather than for an idle moment: where a scan takes longer than the pace,
  // the next one starts as soon as the last one is handed over.)
  const auto validated = win->session.last();
  ASSERT_TRUE(wait_for([&] { return win->session.last() != validated; }, 120s));
  support::pump(2500ms);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(tile(win->scanner->tile_name), "ANNA MARIA");
  EXPECT_EQ(tile(win->scanner->tile_surname), "ERIKSSON");
  const auto rows = rows_of(*win->scanner);
  EXPECT_EQ(rows.at("Fecha de nacimiento"), "1974-08-12");
  EXPECT_EQ(rows.at("Sexo"), "Femenino (F)");
  EXPECT_EQ(rows.at("Nacionalidad"), "UTO");  // no country of the table
  EXPECT_EQ(win->scanner->status->text().toStdString(),
            "✔  Documento completo y validado. Pulse «Nuevo escaneo» para otro.");
  EXPECT_FALSE(win->scanner->preview->pixmap().isNull());
  screenshot("live-validated");

  win->sidebar->setCurrentRow(1);
  support::pump(300ms);
  screenshot("settings");
  win->sidebar->setCurrentRow(0);

  // The same passport as an opened photo: still picture with its outline, read again.
  image_path = (std::filesystem::temp_directory_path() / "pellaro-g3-e2e-photo.png").string();
  cv::imwrite(image_path, on_desk(passport.image, 200, 200, 1100));
  win->open_image();
  EXPECT_TRUE(win->frozen);
  ASSERT_TRUE(wait_for([&] { return win->session.valid(); }, 180s));
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(tile(win->scanner->tile_surname), "ERIKSSON");
  support::pump(300ms);
  screenshot("opened-image");
}

TEST_F(WindowEndToEnd, ACardsTwoSidesCombineIntoOneSession) {
  const auto [front, back] = card_sides();
  make(on_desk(front, 420, 200, 1000));
  ASSERT_TRUE(wait_for([&] { return !win->session.empty(); }, 180s));
  EXPECT_FALSE(win->session.valid());
  EXPECT_EQ(beeps, 0);
  ASSERT_TRUE(wait_for([&] { return rows_of(*win->scanner).count("Domicilio") > 0; }, 60s));

  devices.push(0, on_desk(back, 460, 180, 1000));
  ASSERT_TRUE(wait_for([&] { return win->session.valid(); }, 180s));
  EXPECT_EQ(beeps, 1);
  const auto combined = win->session.last();
  ASSERT_TRUE(wait_for([&] { return win->session.last() != combined; }, 120s));
  support::pump(300ms);
  EXPECT_EQ(tile(win->scanner->tile_surname), "GARCIA LOPEZ");
  EXPECT_EQ(tile(win->scanner->tile_name), "ANA MARIA");
  const auto rows = rows_of(*win->scanner);
  EXPECT_THAT(rows.at("Domicilio"), ::testing::HasSubstr("CALLE MAYOR"));
  EXPECT_EQ(rows.at("Nº personal / DNI"), "Y2345678Z");
  EXPECT_EQ(rows.at("Nacionalidad"), "Italia");
}

}  // namespace
}  // namespace pellaro::gui
