// Scans in the whole main window: the hand-over of results (vote, session, page, status, beep),
// the status line's session states, captures, opened images, and the rule that a result of a
// document the operator has left never reaches the next one.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "pellaro/gui/detail/window.h"
#include "pellaro/gui/main_window.h"
#include "pellaro/gui/preview.h"
#include "pellaro/gui/scanner_page.h"
#include "pellaro/gui/settings_page.h"
#include "pellaro/gui/widgets.h"
#include "support/fake_cameras.h"
#include "support/hostile_inputs.h"
#include "support/readings.h"
#include "support/specimens.h"
#include "support/window_harness.h"

namespace pellaro::gui {
namespace {

using Status = std::pair<std::string, std::string>;
using support::reading;
using support::Shown;
using support::wait_for;

// These texts are compared whole with what the window writes, so any change of wording, accent or
// ellipsis there has to be repeated here.
const std::string SEARCHING = "Buscando documento…";
const std::string COMPLETE = "✔  Documento completo y validado. Pulse «Nuevo escaneo» para otro.";
const std::string MRZ_ERRORS = "MRZ detectada con errores de lectura. Mantenga el documento quieto…";
const std::string PRINTED =
    "Leyendo datos impresos… Muestre la cara con la MRZ (<<<) o el código de barras para "
    "validar el documento.";
const std::string NOTHING = "No se encontró ningún documento en la imagen.";

// Every call makes a separate result object, so two hand-overs never share one pointer. Apart from
// the number, which a caller may replace, the fields are those of the specimen, whose holder's
// given names show as "ANNA MARIA" on the page.
std::shared_ptr<scanner::ScanResult> passport(bool valid, const std::string& number = "L898902C3") {
  mrz::MRZResult m = support::specimen_passport(valid);
  m.document_number = number;
  auto r = std::make_shared<scanner::ScanResult>(*reading(Shown{.mrz = m}));
  return r;
}

// A window without camera whose scans are scripted and whose boxes, beeps and status lines
// are recorded; it has settled after its start (no camera opens, the frame timer is stopped).
class ScanWindow : public ::testing::Test {
 protected:
  // A failed ASSERT in make() ends only make(). GoogleTest then skips the test's body because the
  // fatal failure happened during SetUp, but it still runs TearDown.
  void SetUp() override { make(); }
  // Held scans are released first: a worker still waiting inside one could not finish, and the
  // check after the close would fail. The window is null if its construction threw.
  void TearDown() override {
    scan.release_all();
    if (win) {
      win->close();
      EXPECT_TRUE(support::workers_done(*win));
    }
  }

  void make() {
    WindowServices s;
    s.warm_up = [] {};
    s.scan = scan.fn();
    s.clock = clock.fn();
    dialogs.install(s);
    // The kind arrives as a view, so it is copied into a string that can outlive the call.
    s.status_written = [this](const QString& t, std::string_view k) {
      statuses.emplace_back(t.toStdString(), std::string(k));
    };
    win = std::make_unique<MainWindow>(0, std::move(s));
    // With the timer stopped no tick can start a scan between two steps of a test, so the scan
    // counts below hold only what the test itself started.
    win->timer->stop();
    // All three conditions matter: the start has written its first status, the opening of the
    // camera has ended and no worker is left. Clearing the list any earlier would let a late
    // message of the start count as one of the test's.
    ASSERT_TRUE(wait_for([&] { return !statuses.empty() && !win->opening && win->workers_running() == 0; }));
    statuses.clear();
  }

  // Gives an empty pair when nothing was written, so that a comparison fails with a readable
  // message instead of calling back() on an empty vector.
  Status last_status() const { return statuses.empty() ? Status{} : statuses.back(); }
  std::string tile_name() const { return win->scanner->tile_name->value().toStdString(); }

  // An image file under the temporary folder.
  std::string file(const std::string& name, const std::string& bytes) {
    const auto path = std::filesystem::temp_directory_path() / ("pellaro-g3-" + name);
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // before the path is handed to the window.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  std::string huge_picture(const std::string& name, int width, int height) {
    const auto path = std::filesystem::temp_directory_path() / ("pellaro-g3-" + name);
    support::write_white_png(path, width, height);
    return path.string();
  }
  std::string picture(const std::string& name, cv::Size size) {
    const auto path = std::filesystem::temp_directory_path() / ("pellaro-g3-" + name + ".png");
    cv::Mat img(size, CV_8UC3, cv::Scalar(200, 190, 180));
    // The dark block covers the middle three fifths each way: for 900x600 it runs from (180, 120)
    // to (720, 480).
    cv::rectangle(img, {size.width / 5, size.height / 5}, {size.width * 4 / 5, size.height * 4 / 5},
                  cv::Scalar(40, 40, 40), cv::FILLED);
    cv::imwrite(path.string(), img);
    return path.string();
  }

  support::ScriptedScan scan;
  support::FakeClock clock;
  support::Dialogs dialogs;
  support::FakeCameras devices;
  std::vector<Status> statuses;
  // Declared last and therefore destroyed first: the window's services refer to the fakes above
  // and to the status list, which have to outlive it.
  std::unique_ptr<MainWindow> win;
};

// The table fixes four rules. An error is reported in every case and adds nothing. A live result
// is ignored without a word while a still image is shown, whereas a capture's or an image's result
// is added all the same. Only a live reading whose MRZ fails goes to the vote. Only a valid
// reading that is added beeps.
TEST_F(ScanWindow, EachResultIsHandledByItsKindLiveFlagAndTheStillImage) {
  struct Case {
    const char* name;
    bool error;
    bool live;
    bool frozen;
    bool valid;  // of the reading's MRZ
    bool added;
    bool voted;
    Status status;  // empty: no status written
    int beeps;
  };
  const std::vector<Case> cases = {
      {"error, live", true, true, false, true, false, false, {"Error al analizar: sin modelos", "err"}, 0},
      {"error, live, still image", true, true, true, true, false, false, {"Error al analizar: sin modelos", "err"}, 0},
      {"error, capture", true, false, false, true, false, false, {"Error al analizar: sin modelos", "err"}, 0},
      {"live valid", false, true, false, true, true, false, {COMPLETE, "ok"}, 1},
      {"live failing", false, true, false, false, true, true, {MRZ_ERRORS, "warn"}, 0},
      {"live valid, still image", false, true, true, true, false, false, {}, 0},
      {"live failing, still image", false, true, true, false, false, false, {}, 0},
      {"capture valid", false, false, false, true, true, false, {COMPLETE, "ok"}, 1},
      {"capture failing", false, false, false, false, true, false, {MRZ_ERRORS, "warn"}, 0},
      {"image valid, still image", false, false, true, true, true, false, {COMPLETE, "ok"}, 1},
      {"image failing, still image", false, false, true, false, true, false, {MRZ_ERRORS, "warn"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case with an empty session and vote, so a valid reading counts as new and beeps
    // again. The status list is cleared afterwards, so that nothing written by this call is taken
    // for the result's.
    win->new_scan();
    statuses.clear();
    dialogs.beeps = 0;
    win->frozen = c.frozen;
    // Set by hand, as no scan was started: the check after the call then shows that handling a
    // result ends the busy mark, even for a result that is ignored.
    win->busy = true;
    const ScanOutcome outcome = c.error ? ScanOutcome{ScanError{"sin modelos"}} : ScanOutcome{passport(c.valid)};
    // Called directly on this thread, so its effects can be checked at once. Passing the window's
    // current generation marks the result as one of the document now shown.
    win->handle_result(outcome, c.live, win->generation);
    EXPECT_FALSE(win->busy);
    EXPECT_EQ(win->frozen, c.frozen);
    EXPECT_EQ(!win->session.empty(), c.added);
    EXPECT_EQ(win->aggregator.history().size(), c.voted ? 1U : 0U);
    EXPECT_EQ(tile_name(), c.added ? "ANNA MARIA" : "");
    if (c.status.first.empty()) {
      EXPECT_TRUE(statuses.empty());
    } else {
      EXPECT_EQ(last_status(), c.status);
    }
    EXPECT_EQ(dialogs.beeps, c.beeps);
  }
}

TEST_F(ScanWindow, TheStatusLineFollowsTheSessionsState) {
  // The MRZ still counts as valid with this one field blank, which gives the state between
  // validated and complete; the expected text names the missing field, "Sexo".
  mrz::MRZResult without_sex = support::specimen_passport(true);
  without_sex.sex = "";
  struct Case {
    const char* name;
    std::vector<session::Reading> readings;
    bool live;
    Status status;
  };
  // The last two cases add the same empty reading and differ only in the live flag: a capture or
  // an image ends with a verdict, while live scanning goes on searching.
  const std::vector<Case> cases = {
      {"valid and complete", {passport(true)}, true, {COMPLETE, "ok"}},
      {"valid, a field missing",
       {reading(Shown{.mrz = without_sex})},
       true,
       {"Documento validado, pero faltan datos: Sexo. Sigo analizando: muestre la otra cara o acerque el documento.",
        "accent"}},
      {"an MRZ with errors", {passport(false)}, true, {MRZ_ERRORS, "warn"}},
      {"printed fields only",
       {reading(Shown{.visual = {{"surname", support::txt("ERIKSSON")}}, .quad = true})},
       true,
       {PRINTED, "warn"}},
      {"nothing, from a capture or an image", {reading(Shown{})}, false, {NOTHING, "warn"}},
      {"nothing, live", {reading(Shown{})}, true, {SEARCHING, "idle"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A session of its own for each case, apart from the window's: the status line is computed
    // from the session and the live flag alone.
    session::DocumentSession s;
    for (const auto& r : c.readings) s.add(r);
    const detail::StatusLine line = detail::session_status(s, c.live);
    EXPECT_EQ((Status{line.text, std::string(line.kind)}), c.status);
  }
}

TEST_F(ScanWindow, AnotherDocumentClearsTheVoteAndThePageBeforeItIsShown) {
  win->handle_result(ScanOutcome{passport(true)}, true, win->generation);
  // The valid reading before this one casts no vote, but this failing one does, hence the single
  // entry in the history. Without that entry the later check for an empty history would prove
  // nothing.
  win->handle_result(ScanOutcome{passport(false)}, true, win->generation);
  ASSERT_EQ(win->aggregator.history().size(), 1U);
  ASSERT_EQ(tile_name(), "ANNA MARIA");
  mrz::MRZResult other = support::specimen_passport(true);
  // A different document number makes this another document; the new given names show on the tile
  // whether the page has changed over.
  other.document_number = "X12345678";
  other.given_names = "ZOE";
  win->handle_result(ScanOutcome{std::make_shared<scanner::ScanResult>(*reading(Shown{.mrz = other}))}, true,
                     win->generation);
  EXPECT_TRUE(win->aggregator.history().empty());
  EXPECT_EQ(tile_name(), "ZOE");
  EXPECT_EQ(dialogs.beeps, 2);  // the second guest's reading is new and valid at once
}

TEST_F(ScanWindow, CaptureNeedsACameraFrame) {
  win->scan_now();
  // Without a camera the capture stops at the warning: no scan starts and the status line keeps
  // its text.
  EXPECT_THAT(dialogs.warnings, ::testing::ElementsAre("No hay imagen de cámara."));
  EXPECT_EQ(scan.count(), 0U);
  EXPECT_TRUE(statuses.empty());

  devices.add(0, {{800, 600}});
  win->start_camera(false);
  ASSERT_TRUE(wait_for([&] { return win->camera && win->camera->frame(); }));
  // Set so that the check after the capture shows it leaving the still image.
  win->frozen = true;
  // The fake clock's value has to turn up unchanged in last_scan, which shows that a capture
  // records its time as the last scan.
  clock.t = 2000.0;
  win->scan_now();
  EXPECT_EQ(dialogs.warnings.size(), 1U);
  EXPECT_FALSE(win->frozen);
  EXPECT_TRUE(win->busy);
  EXPECT_EQ(win->last_scan, 2000.0);
  // Checked before waiting, because the result's own status replaces this one.
  EXPECT_EQ(last_status(), (Status{"Analizando captura a fondo (todas las orientaciones)…", "accent"}));
  ASSERT_TRUE(wait_for([&] { return !win->busy; }));
  ASSERT_EQ(scan.count(), 1U);
  const support::ScanCall call = scan.calls().front();
  EXPECT_EQ(call.frame, cv::Size(800, 600));
  // A capture passes no outline and is not marked live, which is why finding nothing ends in the
  // "no document" text rather than in "searching".
  EXPECT_FALSE(call.quad);
  EXPECT_FALSE(call.live);
  EXPECT_EQ(last_status(), (Status{NOTHING, "warn"}));
}

TEST_F(ScanWindow, OpeningAnImage) {
  // Something read before: a file that does not decode discards nothing.
  win->handle_result(ScanOutcome{passport(true)}, true, win->generation);
  // The last entry has 11000 x 11000 = 121,000,000 pixels, just above the limit its name gives.
  const std::vector<std::pair<std::string, std::string>> unreadable = {
      {"empty", file("empty.png", "")},
      {"garbage", file("garbage.jpg", "\x01\x02not an image at all\xff")},
      {"a folder", std::filesystem::temp_directory_path().string()},
      {"missing", "/nonexistent/picture.png"},
      // Refused from its header: decoded, it would take a third of a gigabyte.
      {"above 120 megapixels", huge_picture("huge.png", 11000, 11000)},
  };
  for (const auto& [name, path] : unreadable) {
    SCOPED_TRACE(name);
    dialogs.paths = {QString::fromStdString(path)};
    dialogs.criticals.clear();
    win->open_image();
    EXPECT_THAT(dialogs.criticals, ::testing::ElementsAre("No se pudo leer la imagen."));
    EXPECT_FALSE(win->frozen);
    // The passport read before the loop must survive each failed opening, so the session may be
    // discarded only once the new picture has been decoded.
    EXPECT_TRUE(win->session.valid());
    EXPECT_EQ(scan.count(), 0U);
  }

  dialogs.criticals.clear();
  // No path stands for a cancelled dialog.
  dialogs.paths = {};
  statuses.clear();
  win->open_image();  // cancelled
  // One dialog for each of the five unreadable paths and one for the cancelled choice, six in all.
  EXPECT_EQ(dialogs.dialogs, static_cast<int>(unreadable.size()) + 1);
  EXPECT_TRUE(dialogs.criticals.empty());
  EXPECT_TRUE(statuses.empty());
  EXPECT_TRUE(win->session.valid());

  dialogs.paths = {QString::fromStdString(picture("doc", {900, 600}))};
  win->open_image();
  EXPECT_TRUE(dialogs.criticals.empty());
  EXPECT_TRUE(win->frozen);
  // Checked before the scan's answer is awaited: the old session and page go, and the picture
  // shows, as soon as the image is opened.
  EXPECT_TRUE(win->session.empty());
  EXPECT_EQ(tile_name(), "");
  EXPECT_FALSE(win->scanner->preview->pixmap().isNull());
  EXPECT_EQ(last_status(), (Status{"Analizando imagen…", "accent"}));
  ASSERT_TRUE(wait_for([&] { return !win->busy; }));
  // One scan in the whole test: the refused files and the cancelled dialog started none.
  ASSERT_EQ(scan.count(), 1U);
  EXPECT_EQ(scan.calls().front().frame, cv::Size(900, 600));
  EXPECT_FALSE(scan.calls().front().quad);
  EXPECT_FALSE(scan.calls().front().live);
  EXPECT_TRUE(win->frozen);
  EXPECT_EQ(last_status(), (Status{NOTHING, "warn"}));
}

// A slow scan of the first guest's document ends after "Nuevo escaneo": the fresh session
// never sees it.
TEST_F(ScanWindow, AResultOfTheDocumentLeftIsDropped) {
  // A valid passport would fill the session, write a status and beep, so the checks at the end
  // would notice if it got through.
  scan.set_answer([](const cv::Mat&, bool) { return passport(true); });
  scan.hold();
  win->start_scan(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0)), true);
  // The scan must already be running when the document is left; otherwise the test would not cover
  // a late result.
  ASSERT_TRUE(wait_for([&] { return scan.count() == 1; }));
  win->new_scan();
  // Cleared after the new scan has begun, so an empty list at the end means that the dropped
  // result wrote nothing.
  statuses.clear();
  scan.release_one();
  ASSERT_TRUE(wait_for([&] { return !win->busy; }));
  EXPECT_TRUE(win->session.empty());
  EXPECT_EQ(tile_name(), "");
  EXPECT_TRUE(statuses.empty());
  EXPECT_EQ(dialogs.beeps, 0);
}

// Closing discards the session; a scan still running then does not fill it again.
TEST_F(ScanWindow, AResultArrivingAfterTheCloseIsDropped) {
  scan.set_answer([](const cv::Mat&, bool) { return passport(true); });
  scan.hold();
  // Not live: such a result is added even over a still image, so only the close can keep it out.
  win->start_scan(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0)), false);
  ASSERT_TRUE(wait_for([&] { return scan.count() == 1; }));
  win->close();
  scan.release_all();
  ASSERT_TRUE(wait_for([&] { return !win->busy; }));
  EXPECT_TRUE(win->session.empty());
  EXPECT_EQ(tile_name(), "");
  EXPECT_EQ(dialogs.beeps, 0);
}

// A capture of the first document is still running when an image of the next one is opened:
// only the image's reading reaches the image's session.
TEST_F(ScanWindow, ACaptureOfTheDocumentLeftDoesNotReachAnOpenedImage) {
  devices.add(0, {{640, 480}});
  win->start_camera(false);
  ASSERT_TRUE(wait_for([&] { return win->camera && win->camera->frame(); }));
  statuses.clear();
  // The answer tells the two scans apart by width: 640 for the camera's frame, 900 for the opened
  // image.
  scan.set_answer([](const cv::Mat& frame, bool) {
    mrz::MRZResult m = support::specimen_passport(true);
    if (frame.cols == 900) {
      m.document_number = "X12345678";
      m.given_names = "ZOE";
    }
    return std::make_shared<scanner::ScanResult>(*reading(Shown{.mrz = m}));
  });
  scan.hold();
  win->scan_now();
  ASSERT_TRUE(wait_for([&] { return scan.count() == 1; }));
  dialogs.paths = {QString::fromStdString(picture("next", {900, 600}))};
  win->open_image();
  // Both scans are now held at once, the capture's and the image's.
  ASSERT_TRUE(wait_for([&] { return scan.count() == 2; }));
  scan.release_one();  // the capture ends first
  ASSERT_TRUE(wait_for([&] { return !win->busy; }));
  // Leaves a little time for a wrongly delivered reading to arrive before the session is checked
  // to be empty.
  support::pump(std::chrono::milliseconds(20));
  EXPECT_TRUE(win->session.empty());
  scan.release_one();
  // Waits for the session and not for the busy mark, which already ended with the capture while
  // the image's scan was still held.
  ASSERT_TRUE(wait_for([&] { return win->session.valid(); }));
  EXPECT_EQ(tile_name(), "ZOE");
  EXPECT_EQ(dialogs.beeps, 1);
}

TEST_F(ScanWindow, AScanThatThrowsReportsItsMessage) {
  // The return type is written out because a lambda that only throws would otherwise return void
  // and not fit as an answer.
  scan.set_answer([](const cv::Mat&, bool) -> std::shared_ptr<scanner::ScanResult> {
    throw std::runtime_error("el motor OCR no está disponible");
  });
  win->start_scan(cv::Mat(100, 100, CV_8UC3), true);
  ASSERT_TRUE(wait_for([&] { return !win->busy; }));
  EXPECT_EQ(last_status(), (Status{"Error al analizar: el motor OCR no está disponible", "err"}));
  // A thrown value that is no std::exception carries no message: the status keeps its prefix with
  // nothing after it, and the busy mark still ends.
  scan.set_answer([](const cv::Mat&, bool) -> std::shared_ptr<scanner::ScanResult> { throw 42; });
  win->start_scan(cv::Mat(100, 100, CV_8UC3), true);
  ASSERT_TRUE(wait_for([&] { return !win->busy; }));
  EXPECT_EQ(last_status(), (Status{"Error al analizar: ", "err"}));
}

// Two results arriving close together are handled one after the other, in order, and the
// first one clears the busy mark.
TEST_F(ScanWindow, OverlappingScansAreHandledInTheOrderTheyEnd) {
  // cv::Mat takes rows before columns, so the first scan below is 100 wide and fails, and the
  // second is 200 wide and is valid.
  scan.set_answer([](const cv::Mat& frame, bool) { return frame.cols == 100 ? passport(false) : passport(true); });
  scan.hold();
  win->start_scan(cv::Mat(100, 100, CV_8UC3), false);
  win->start_scan(cv::Mat(100, 200, CV_8UC3), false);
  ASSERT_TRUE(wait_for([&] { return scan.count() == 2; }));
  scan.release_all();
  // Each result writes one status, so two entries mean both were handled. The busy mark could not
  // tell, since the first result already clears it.
  ASSERT_TRUE(wait_for([&] { return statuses.size() == 2; }));
  EXPECT_FALSE(win->busy);
  EXPECT_TRUE(win->session.valid());
  // The failing reading is silent and the valid one after it beeps once.
  EXPECT_EQ(dialogs.beeps, 1);
}

}  // namespace
}  // namespace pellaro::gui
