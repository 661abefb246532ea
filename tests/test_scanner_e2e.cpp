// Whole scans with the real OCR engine on generated documents. The engine is made once for the
// process and every document is drawn once.
#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "pellaro/mrz/checks.h"
#include "pellaro/ocr/engine.h"
#include "pellaro/scan/detail/scanner.h"
#include "pellaro/scan/ocr_steps.h"
#include "pellaro/scan/scanner.h"
#include "support/scan_documents.h"
#include "support/scripted_engine.h"

namespace pellaro::scanner {
namespace {

using scan_fixtures::Specimen;

std::shared_ptr<const ocr::Engine> real_engine() {
  static const std::shared_ptr<const ocr::Engine> engine = [] {
    set_ocr_factory({});
    return get_ocr();
  }();
  return engine;
}

// Every document drawn once, on first use.
struct Documents {
  Specimen card = scan_fixtures::id_card();
  Specimen passport = scan_fixtures::passport_page();
  Specimen visa = scan_fixtures::visa();
  Specimen barcode_page = scan_fixtures::pdf417_page();
};
const Documents& documents() {
  static const Documents d;
  return d;
}
const Specimen& card() { return documents().card; }
const Specimen& passport() { return documents().passport; }
const Specimen& visa() { return documents().visa; }
const Specimen& barcode_page() { return documents().barcode_page; }

// Every scan of this file goes through `engine`, the real one unless a test says otherwise.
class ScanEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { use(real_engine()); }
  void TearDown() override { use(real_engine()); }
  static void use(std::shared_ptr<const ocr::Engine> engine) {
    set_ocr_factory([engine] { return engine; });
  }
};

// The real engine with the items of its detection calls edited first; `call` counts them.
std::shared_ptr<fakes::ScriptedEngine> tampered(
    std::function<void(std::vector<ocr::OcrItem>&, int call)> edit,
    std::function<void(std::string&)> edit_line = [](std::string&) {}) {
  auto calls = std::make_shared<int>(0);
  return std::make_shared<fakes::ScriptedEngine>(
      [edit, calls](const cv::Mat& img) {
        auto items = real_engine()->detect_and_recognize(img);
        edit(items, (*calls)++);
        return items;
      },
      [edit_line](const cv::Mat& img) {
        auto line = real_engine()->recognize_line(img);
        edit_line(line.first);
        return line;
      });
}

// The zone as read matches the printed one. The recogniser reads OCR-B's letter O before digits
// as a zero ("UTO7408…" as "UT07408…"); the raw lines keep that, the fields are repaired.
::testing::AssertionResult same_zone(const std::vector<std::string>& read, const std::vector<std::string>& printed) {
  bool same = read.size() == printed.size();
  for (std::size_t i = 0; same && i < read.size(); ++i) {
    same = read[i].size() == printed[i].size();
    for (std::size_t j = 0; same && j < read[i].size(); ++j) {
      same = read[i][j] == printed[i][j] || (printed[i][j] == 'O' && read[i][j] == '0');
    }
  }
  if (same) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "read:";
  for (const std::string& l : read) failure << " " << l;
  return failure;
}

void expect_mrz(const ScanResult& r, const Specimen& s, const std::string& what) {
  ASSERT_TRUE(r.mrz.has_value()) << what;
  EXPECT_TRUE(r.mrz->valid()) << what;
  EXPECT_TRUE(r.valid()) << what;
  EXPECT_TRUE(same_zone(r.mrz->raw_lines, s.mrz)) << what;
}

TEST_F(ScanEndToEnd, EachKindOfDocumentReadsIntoItsFields) {
  struct Case {
    const char* name;
    const Specimen& specimen;
    std::vector<std::pair<const char*, std::string>> fields;
    std::string document_id;
  };
  // The recogniser drops most word spaces of small print, so two-word captions such as
  // "LUGAR DE NACIMIENTO" are not found as labels; one-word captions are.
  const std::vector<Case> cases = {
      {"ID-1 card with a Spanish visual zone",
       card(),
       {{"format", "TD1"},
        {"surname", "GARCIA LOPEZ"},
        {"given_names", "ANA MARIA"},
        {"birth_date", "1974-08-12"},
        {"expiry_date", "2030-04-15"},
        {"nationality", "ITA"},
        {"personal_number", "Y2345678Z"},
        {"address", "CALLE MAYOR 1, MADRID"}},
       "ESP:CAL734947"},
      {"passport page",
       passport(),
       {{"format", "TD3"},
        {"surname", "ERIKSSON"},
        {"given_names", "ANNA MARIA"},
        {"nationality", "UTO"},
        {"birth_date", "1974-08-12"},
        {"sex", "F"},
        {"personal_number", "ZE184226B"}},
       "UTO:L898902C3"},
      {"visa",
       visa(),
       {{"format", "MRV-A"}, {"surname", "OKAFOR"}, {"given_names", "DANIEL PAUL"}, {"expiry_date", "2027-06-30"}},
       "ESP:VB4793734"},
      {"page with only a PDF417",
       barcode_page(),
       {{"source", "Código de barras"}, {"surname", "GARCIA"}, {"given_names", "JUAN"}, {"birth_date", "1974-08-12"}},
       "ARG:12345678"},
  };
  for (const Case& c : cases) {
    const auto r = scan_image(c.specimen.image);
    if (!c.specimen.mrz.empty()) expect_mrz(*r, c.specimen, c.name);
    EXPECT_TRUE(r->valid()) << c.name;
    EXPECT_EQ(r->document_id(), c.document_id) << c.name;
    const FieldRecord f = r->fields();
    for (const auto& [key, value] : c.fields) EXPECT_EQ(f.text(key), value) << c.name << ": " << key;
    EXPECT_TRUE(r->extra.empty()) << c.name;
    EXPECT_EQ(r->face != nullptr, &c.specimen == &passport()) << c.name;
  }
}

TEST_F(ScanEndToEnd, ThePassportPortraitIsCutFromThePhotoArea) {
  const auto r = scan_image(passport().image);
  ASSERT_TRUE(r->face);
  // The face is drawn 160 pixels wide, centred at (210, 290) of the page, inside the photo area
  // (60, 120)-(360, 510); the portrait widens the detected box by 35 % on each side.
  cv::Mat located;
  cv::matchTemplate(passport().image, *r->face, located, cv::TM_SQDIFF);
  cv::Point at;
  cv::minMaxLoc(located, nullptr, nullptr, &at);
  const cv::Point centre = at + cv::Point(r->face->cols / 2, r->face->rows / 2);
  EXPECT_NEAR(centre.x, 210, 30);
  EXPECT_NEAR(centre.y, 290, 40);
  EXPECT_GT(r->face->cols, 1.7 * 120);
  EXPECT_LT(r->face->cols, 1.7 * 220);
}

TEST_F(ScanEndToEnd, ThePassportPageReadsFromItsPngFile) {
  const std::string path = ::testing::TempDir() + "passport_page.png";
  ASSERT_TRUE(scan_fixtures::write_passport_page_png(path));
  const cv::Mat page = cv::imread(path, cv::IMREAD_COLOR);
  std::remove(path.c_str());
  ASSERT_EQ(page.size(), passport().image.size());
  const auto r = scan_frame(page, std::nullopt, false);
  expect_mrz(*r, passport(), "passport page as a file");
  EXPECT_TRUE(r->face);
}

// The document turned by `turn`, lying square on a desk with a margin round it.
cv::Mat turned_on_desk(const cv::Mat& doc, cv::RotateFlags turn) {
  cv::Mat img;
  cv::rotate(doc, img, turn);
  const float w = static_cast<float>(img.cols), h = static_cast<float>(img.rows), m = 60;
  return scan_fixtures::on_desk(
      img, cv::Size(img.cols + 120, img.rows + 120),
      {cv::Point2f(m, m), cv::Point2f(m + w - 1, m), cv::Point2f(m + w - 1, m + h - 1), cv::Point2f(m, m + h - 1)});
}

TEST_F(ScanEndToEnd, TurnedDocumentsAreReadInTheFullScan) {
  const std::vector<cv::RotateFlags> all = {cv::ROTATE_90_CLOCKWISE, cv::ROTATE_180, cv::ROTATE_90_COUNTERCLOCKWISE};
  // The quarter turns of a 44-character zone are the passport's; the visa's cost ten seconds
  // more, spent on zoomed crops of the zone read sideways in the upright orientation.
  const std::vector<std::pair<const Specimen*, std::vector<cv::RotateFlags>>> cases = {
      {&card(), all}, {&passport(), all}, {&visa(), {cv::ROTATE_180}}, {&barcode_page(), all}};
  for (const auto& [s, turns] : cases) {
    for (const cv::RotateFlags turn : turns) {
      const std::string what = (s->mrz.empty() ? std::string("PDF417") : s->mrz.front().substr(0, 5)) + " turned " +
                               std::to_string(static_cast<int>(turn));
      const auto r = scan_frame(turned_on_desk(s->image, turn), std::nullopt, false, false);
      EXPECT_TRUE(r->valid()) << what;
      if (s->mrz.empty()) {
        EXPECT_EQ(r->document_id(), "ARG:12345678") << what;
        continue;
      }
      expect_mrz(*r, *s, what);
      EXPECT_TRUE(r->quad.has_value()) << what;
      // The result's image is the document turned back upright.
      EXPECT_GT(r->image.cols, r->image.rows) << what;
    }
  }
}

TEST_F(ScanEndToEnd, PhotoOfACardOnADesk) {
  const cv::Mat photo = scan_fixtures::on_desk(
      card().image, {1600, 1200},
      {cv::Point2f(420, 300), cv::Point2f(1250, 360), cv::Point2f(1180, 900), cv::Point2f(360, 820)});
  const auto r = scan_frame(photo, std::nullopt, false, false);
  expect_mrz(*r, card(), "photo");
  ASSERT_TRUE(r->quad.has_value());
  EXPECT_NEAR((*r->quad)[0].x, 420, 25);
  EXPECT_NEAR((*r->quad)[0].y, 300, 25);
  EXPECT_NEAR((*r->quad)[2].x, 1180, 25);
  EXPECT_NEAR((*r->quad)[2].y, 900, 25);

  // A live frame of the same scene at camera size.
  cv::Mat frame;
  cv::resize(photo, frame, cv::Size(1280, 960), 0, 0, cv::INTER_AREA);
  const auto live = scan_frame(frame(cv::Rect(0, 120, 1280, 720)).clone(), std::nullopt, true, false);
  expect_mrz(*live, card(), "live");
  EXPECT_TRUE(live->quad.has_value());
}

// The first detection misses the last line of the card's zone: the strip one line pitch below
// the rows found reads it.
TEST_F(ScanEndToEnd, AMissedMrzLineIsRecoveredFromStrips) {
  const std::string last = card().mrz.back();
  auto engine = tampered([&](std::vector<ocr::OcrItem>& items, int call) {
    if (call == 0) std::erase_if(items, [&](const ocr::OcrItem& i) { return mrz::normalize_line(i.text) == last; });
  });
  use(engine);
  const auto r = scan_image(card().image, {.want_face = false});
  expect_mrz(*r, card(), "strips");
  EXPECT_EQ(engine->detect_calls, 1) << "no zoomed crop after a valid strip reading";
  // Two rows: two strips above them, one on each, one below; the second one below would reach
  // outside the card.
  EXPECT_EQ(engine->line_calls, 5);
}

// A misread birth date that the strips cannot repair (they read nothing here) is read again
// from the zoomed crop.
TEST_F(ScanEndToEnd, AMrzTheStripsCannotReadIsRecoveredFromTheZoomedCrop) {
  std::string misread = passport().mrz[1];
  misread[17] = misread[17] == '1' ? '4' : '1';
  auto engine = tampered(
      [&](std::vector<ocr::OcrItem>& items, int call) {
        for (ocr::OcrItem& i : items) {
          if (call == 0 && i.text.starts_with("L898902C3")) i.text = misread;
        }
      },
      [](std::string& text) { text.clear(); });
  use(engine);
  const auto r = scan_image(passport().image, {.want_face = false});
  expect_mrz(*r, passport(), "crop");
  EXPECT_EQ(engine->detect_calls, 2) << "the plain crop reads it; the enhanced one is not read";
  EXPECT_EQ(engine->line_calls, 4);
}

// A photo of the passport page whose found outline is its block of printed text: the block
// straightened yields words but no zone. A still picture is then read whole as well and keeps
// the zone; a live frame keeps the straightened block.
TEST_F(ScanEndToEnd, AnOutlineAroundATextBlockDoesNotHideTheZone) {
  const cv::Mat photo = turned_on_desk(passport().image, cv::ROTATE_180);
  cv::Mat upright;
  cv::rotate(photo, upright, cv::ROTATE_180);
  // The page lies 60 pixels in; its printed fields span (400, 110)-(1320, 480).
  const Quad text_block = {cv::Point2f(460, 170), cv::Point2f(1380, 170), cv::Point2f(1380, 540),
                           cv::Point2f(460, 540)};
  detail::FrameScanSteps steps = detail::real_frame_scan_steps();
  int finds = 0;
  steps.find_document = [&](const cv::Mat&) {
    ++finds;
    return std::optional<Quad>(text_block);
  };

  const auto still = detail::scan_frame(steps, upright, std::nullopt, false, false);
  expect_mrz(*still, passport(), "still picture");
  ASSERT_TRUE(still->quad.has_value());
  EXPECT_EQ((*still->quad)[0], text_block[0]);
  EXPECT_EQ(still->image.size(), upright.size()) << "the whole picture gave the result";

  const auto live = detail::scan_frame(steps, upright, std::nullopt, true, false);
  EXPECT_FALSE(live->mrz.has_value() && live->mrz->valid());
  EXPECT_FALSE(live->text_lines.empty());
  EXPECT_LT(live->image.cols, upright.cols) << "the straightened block gave the result";
  EXPECT_EQ(finds, 2);
}

// The engine in the reference order of work: crops read in batches on one session, every
// reading of a scan one after another.
std::shared_ptr<const ocr::Engine> one_by_one_engine() {
  static const std::shared_ptr<const ocr::Engine> engine = [] {
    ocr::EngineConfig config = ocr::default_config();
    config.rec_workers = 0;
    config.parallel_reads = 1;
    return ocr::make_engine(config);
  }();
  return engine;
}

// `engine` behind the seam, the first detection's MRZ second line misread when `misread`.
std::shared_ptr<fakes::ScriptedEngine> through(std::shared_ptr<const ocr::Engine> engine, const std::string& misread) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto scripted = std::make_shared<fakes::ScriptedEngine>(
      [engine, misread, calls](const cv::Mat& img) {
        auto items = engine->detect_and_recognize(img);
        if ((*calls)++ == 0 && !misread.empty()) {
          for (ocr::OcrItem& i : items) {
            if (i.text.starts_with("L898902C3")) i.text = misread;
          }
        }
        return items;
      },
      [engine, misread](const cv::Mat& img) {
        auto line = engine->recognize_line(img);
        if (!misread.empty()) line.first.clear();
        return line;
      });
  scripted->reads_at_once = engine->parallel_reads();
  return scripted;
}

void expect_same_result(const ScanResult& a, const ScanResult& b, const std::string& what) {
  ASSERT_EQ(a.mrz.has_value(), b.mrz.has_value()) << what;
  if (a.mrz) {
    EXPECT_EQ(a.mrz->raw_lines, b.mrz->raw_lines) << what;
    EXPECT_TRUE(a.mrz->to_dict() == b.mrz->to_dict()) << what;
  }
  EXPECT_EQ(a.text_lines, b.text_lines) << what;
  EXPECT_TRUE(a.visual == b.visual) << what;
  EXPECT_TRUE(a.extra == b.extra) << what;
  EXPECT_TRUE(a.fields() == b.fields()) << what;
  EXPECT_EQ(a.barcodes.size(), b.barcodes.size()) << what;
  ASSERT_EQ(a.image.size(), b.image.size()) << what;
  EXPECT_EQ(cv::norm(a.image, b.image, cv::NORM_INF), 0.0) << what;
  ASSERT_EQ(a.quad.has_value(), b.quad.has_value()) << what;
  if (a.quad) {
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ((*a.quad)[i], (*b.quad)[i]) << what;
  }
  ASSERT_EQ(a.face != nullptr, b.face != nullptr) << what;
  if (a.face) {
    EXPECT_EQ(cv::norm(*a.face, *b.face, cv::NORM_INF), 0.0) << what;
  }
}

// Reading orientations, zoomed variants, strips and crops side by side gives what reading them
// one after another in the reference order gives, to the last bit.
TEST_F(ScanEndToEnd, ReadingSideBySideGivesTheOneByOneResult) {
  ASSERT_GT(real_engine()->parallel_reads(), 1) << "this machine reads one by one";
  struct Case {
    std::string what;
    cv::Mat picture;
    std::string misread;  // of the passport's second line, in the first detection
    bool live = false;
  };
  std::vector<Case> cases;
  for (const auto& [name, s] : {std::pair{"card", &card()}, std::pair{"passport", &passport()}}) {
    const float w = static_cast<float>(s->image.cols), h = static_cast<float>(s->image.rows), m = 60;
    cases.push_back({std::string(name) + " upright",
                     scan_fixtures::on_desk(s->image, cv::Size(s->image.cols + 120, s->image.rows + 120),
                                            {cv::Point2f(m, m), cv::Point2f(m + w - 1, m),
                                             cv::Point2f(m + w - 1, m + h - 1), cv::Point2f(m, m + h - 1)}),
                     ""});
    // Live, one orientation: the portrait and the codes are found while the text is read.
    cases.push_back({std::string(name) + " upright, live", cases.back().picture, "", true});
    for (const cv::RotateFlags turn : {cv::ROTATE_90_CLOCKWISE, cv::ROTATE_180, cv::ROTATE_90_COUNTERCLOCKWISE}) {
      cases.push_back({std::string(name) + " turned " + std::to_string(static_cast<int>(turn)),
                       turned_on_desk(s->image, turn), ""});
    }
  }
  std::string misread = passport().mrz[1];
  misread[17] = misread[17] == '1' ? '4' : '1';
  cases.push_back({"passport page, zone recovered by the zoom", passport().image, misread});

  for (const Case& c : cases) {
    const auto read = [&c] {
      return c.misread.empty() ? scan_frame(c.picture, std::nullopt, c.live, true) : scan_image(c.picture);
    };
    use(through(one_by_one_engine(), c.misread));
    const auto one_by_one = read();
    use(through(real_engine(), c.misread));
    const auto side_by_side = read();
    EXPECT_TRUE(one_by_one->valid()) << c.what;
    if (c.what == "passport upright, live") {
      EXPECT_TRUE(one_by_one->face) << c.what;
    }
    expect_same_result(*side_by_side, *one_by_one, c.what);
  }
}

}  // namespace
}  // namespace pellaro::scanner
