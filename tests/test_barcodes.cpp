/*
 * Checks barcode reading at two levels. Image tests draw a symbol from a known payload, or load a
 * stored one, and pass it to read_barcodes to compare the raw text and the parsed record. Text
 * tests call parse_aamva, parse_argentina_dni and the detail helpers directly, mostly from tables
 * of cases that pin down each format's limits. Results that depend on the current date run in a
 * fixture that fixes it, and the last test feeds random, cut and very large texts to both parsers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "pellaro/base/calendar.h"
#include "pellaro/fields/barcodes.h"
#include "pellaro/fields/detail/barcodes.h"
#include "support/barcode_images.h"
#include "support/record_print.h"

using namespace pellaro;
using barcodes::parse_aamva;
using barcodes::parse_argentina_dni;
using barcodes::read_barcodes;
using pellaro::support::barcode_image;
using pellaro::support::on_canvas;

namespace {

// Header, file header and the first subfile's designator, with the first element on the same line.
const std::string kHeader = "@\n\x1e\rANSI 636014080102DL00410288ZA03290015DL";

// The header already ends in the subfile designator, so the first element follows it with no
// separator, and a carriage return closes the subfile. For example, {"DAQX1", "DCSDOE"} gives the
// header, then "DAQX1\nDCSDOE\r".
std::string aamva(const std::vector<std::string>& elements, const std::string& sep = "\n") {
  std::string out = kHeader;
  for (std::size_t i = 0; i < elements.size(); ++i) out += (i ? sep : "") + elements[i];
  return out + "\r";
}

// The record's "format" names the payload's standard, while the code's own format field names the
// symbology, "PDF417".
const std::string kAamvaName = "AAMVA PDF417";
const std::string kAamvaType = "Permiso de conducir / ID (EE. UU./Canadá)";

// Puts the two fields shared by every AAMVA record first. Callers then list the rest in the order
// the payload's elements appear, with issuing_country and expired, which are derived, at the end.
FieldRecord aamva_record(std::initializer_list<FieldRecord::Item> items) {
  FieldRecord r{{"format", kAamvaName}, {"document_type", kAamvaType}};
  for (const auto& [k, v] : items) r.set(k, v);
  return r;
}

// Fixes today at 2024-06-15 so that "expired" does not change with the day the tests run. An
// expiry of 2030-07-04 then gives false and one of 2020-01-31 gives true.
class Barcodes : public ::testing::Test {
 protected:
  void SetUp() override {
    calendar::set_today_source([] { return calendar::Date{2024, 6, 15}; });
  }
  // The date source is shared state outside the fixture, so it is reset here to keep the fixed
  // date from reaching later tests.
  void TearDown() override { calendar::set_today_source({}); }
};

// A record's value can be text or a bool, and a bare const char* also converts to bool. Passing a
// std::string leaves only one reading.
std::string s(const char* t) { return t; }

// Repeats a whole piece, which std::string's fill constructor cannot do for a character of several
// bytes: "É" takes two in UTF-8, so 36 of them are 72 bytes.
std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

}  // namespace

// ---- read_barcodes on generated images -------------------------------------------------------

TEST_F(Barcodes, AamvaSymbolReadsIntoItsFields) {
  // The dates are month first, so 07041985 is 4 July 1985. The postal code ends in spaces that
  // must be trimmed, and DZZ is an unknown element that must leave no field behind.
  const std::string us = aamva({"DAQD1234562", "DCSSAMPLE", "DACALEX", "DADJ", "DBB07041985", "DBA07042030",
                                "DBD01022022", "DBC1", "DAG123 MAIN ST", "DAIANYTOWN", "DAJCA", "DAK958110000  ",
                                "DAU070 in", "DAYBRO", "DCFDOC00123", "DCGUSA", "DZZignored"});
  const FieldRecord want_us = aamva_record({{"document_number", s("D1234562")},
                                            {"surname", s("SAMPLE")},
                                            {"given_names", s("ALEX")},
                                            {"middle_name", s("J")},
                                            {"birth_date", s("1985-07-04")},
                                            {"expiry_date", s("2030-07-04")},
                                            {"issue_date", s("2022-01-02")},
                                            {"sex", s("M")},
                                            {"address", s("123 MAIN ST")},
                                            {"city", s("ANYTOWN")},
                                            {"state", s("CA")},
                                            {"postal_code", s("958110000")},
                                            {"height", s("070 in")},
                                            {"eye_color", s("BRO")},
                                            {"document_discriminator", s("DOC00123")},
                                            {"nationality", s("USA")},
                                            {"issuing_country", s("USA")},
                                            {"expired", false}});
  // A Canadian card writes its dates year first; elements end at record separators here.
  const std::string ca = aamva(
      {"DAQ987654", "DCSTREMBLAY", "DCTÉLODIE", "DBB19900131", "DBA20200131", "DBC2", "DAJQC", "DCGCAN"}, "\x1e\r\n");
  // DCG comes after both dates in this payload, yet they are expected year first. The order of the
  // digits therefore depends on the country wherever it stands, and a parser that converted dates
  // as it met them would fail here.
  const FieldRecord want_ca = aamva_record({{"document_number", s("987654")},
                                            {"surname", s("TREMBLAY")},
                                            {"given_names", s("ÉLODIE")},
                                            {"birth_date", s("1990-01-31")},
                                            {"expiry_date", s("2020-01-31")},
                                            {"sex", s("F")},
                                            {"state", s("QC")},
                                            {"nationality", s("CAN")},
                                            {"issuing_country", s("CAN")},
                                            {"expired", true}});
  for (const auto& [payload, want] : {std::pair{us, want_us}, std::pair{ca, want_ca}}) {
    // The symbol is placed inside a larger picture, so the reader has to locate it and does not
    // get an image cropped to the code.
    const auto codes = read_barcodes(on_canvas(barcode_image("PDF417", payload, 700, 240), 1200, 800, 200, 250));
    // This must be an ASSERT, because the lines below index codes[0]; an EXPECT would carry on
    // into an empty list.
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].format, "PDF417");
    // Comparing the whole payload shows that control characters such as the record separator and
    // the final carriage return survive encoding and decoding.
    EXPECT_EQ(codes[0].text, payload);
    ASSERT_TRUE(codes[0].parsed);
    EXPECT_EQ(codes[0].parsed->items(), want.items());
    EXPECT_TRUE(barcodes::is_understood(codes[0]));
  }
}

// Both layouts separate their parts with '@' and write dates day first, so 01/02/1990 is 1
// February. The last part of the current layout, "239", is expected in no field.
TEST_F(Barcodes, ArgentineSymbolsOfBothLayoutsRead) {
  const std::string current = "00123456789@GONZÁLEZ@MARÍA JOSÉ@F@12345678@A@01/02/1990@15/06/2015@239";
  const FieldRecord want_current{{"format", s("PDF417 DNI Argentina")},
                                 {"document_type", s("DNI (Argentina)")},
                                 {"issuing_country", s("ARG")},
                                 {"procedure_number", s("00123456789")},
                                 {"surname", s("GONZÁLEZ")},
                                 {"given_names", s("MARÍA JOSÉ")},
                                 {"sex", s("F")},
                                 {"document_number", s("12345678")},
                                 {"copy", s("A")},
                                 {"birth_date", s("1990-02-01")},
                                 {"issue_date", s("2015-06-15")}};
  // The leading '@' makes part 0 empty, and the five at the end bring the total to 15 parts, the
  // number from which LayoutsFromText accepts this layout. The "A" and "1" after the document
  // number go to no field.
  const std::string old = "@20123456    @A@1@MUÑOZ@JUAN CARLOS@ARGENTINA@05/03/1970@M@10/10/2010@@@@@";
  const FieldRecord want_old{{"format", s("PDF417 DNI Argentina (antiguo)")},
                             {"document_type", s("DNI (Argentina)")},
                             {"issuing_country", s("ARG")},
                             {"document_number", s("20123456")},
                             {"surname", s("MUÑOZ")},
                             {"given_names", s("JUAN CARLOS")},
                             {"nationality", s("ARGENTINA")},
                             {"birth_date", s("1970-03-05")},
                             {"sex", s("M")},
                             {"issue_date", s("2010-10-10")}};
  for (const auto& [payload, want] : {std::pair{current, want_current}, std::pair{old, want_old}}) {
    const auto codes = read_barcodes(barcode_image("PDF417", payload, 700, 240));
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].text, payload);
    ASSERT_TRUE(codes[0].parsed);
    EXPECT_EQ(codes[0].parsed->items(), want.items());
  }
}

TEST_F(Barcodes, OtherCodesComeBackRawAndUnparsed) {
  struct Case {
    const char* format;
    std::string content;
    int w, h;
    const char* name;
  };
  // The PDF417 text splits at '@' into 16 parts, one more than the old Argentine layout needs.
  // Were the header not checked first, it would come back as an Argentine record.
  const Case cases[] = {
      {"QRCode", "https://example.org/reserva?id=42", 300, 300, "QRCode"},
      {"Code128", "HAB-0412", 400, 120, "Code128"},
      // The AAMVA header decides: such a text never reaches the Argentine reader, and with no
      // known element it is not understood.
      {"PDF417", "ANSI 6360@1@2@3@4@5@6@7@8@9@10@11@12@13@14@15", 700, 240, "PDF417"},
  };
  for (const auto& c : cases) {
    const auto codes = read_barcodes(barcode_image(c.format, c.content, c.w, c.h));
    ASSERT_EQ(codes.size(), 1u) << c.format;
    EXPECT_EQ(codes[0].format, c.name);
    EXPECT_EQ(codes[0].text, c.content);
    EXPECT_FALSE(codes[0].parsed) << c.format;
    EXPECT_FALSE(barcodes::is_understood(codes[0]));
  }
}

TEST_F(Barcodes, AnInvalidByteUnderUtf8EciCostsOneCharacterNotTheRest) {
  // zint's PDF417 declaring UTF-8 (ECI 26), the surname holding a lone 0xFF byte.
  const cv::Mat symbol =
      cv::imread(PELLARO_SOURCE_DIR "/tests/fixtures/barcodes/aamva-utf8-bad-byte.png", cv::IMREAD_GRAYSCALE);
  // imread reports a file it cannot read by returning an empty image, not by throwing, so this
  // separates a missing fixture from a decoding failure.
  ASSERT_FALSE(symbol.empty());
  // The extra 80 pixels in each direction and the offset of 40 leave a blank margin on every side
  // of the symbol.
  const auto codes = read_barcodes(on_canvas(symbol, symbol.cols + 80, symbol.rows + 80, 40, 40));
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].format, "PDF417");
  // The lone 0xFF becomes U+FFFD, and the valid accented letters on both sides of it, É in the
  // surname and in JOSÉ, must stay intact.
  EXPECT_NE(codes[0].text.find("DCSPÉR\uFFFDEZ\nDACJOSÉ\n"), std::string::npos) << codes[0].text;
  // A line feed, the 11 characters of the element and a carriage return make 13. Matching the very
  // end of the text shows that nothing after the bad byte was cut off.
  EXPECT_EQ(codes[0].text.substr(codes[0].text.size() - 13), "\nDAQD1234562\r");
  ASSERT_TRUE(codes[0].parsed);
  const FieldRecord& f = *codes[0].parsed;
  EXPECT_EQ(f.text("surname"), "PÉR\uFFFDEZ");
  EXPECT_EQ(f.text("given_names"), "JOSÉ");
  EXPECT_EQ(f.text("birth_date"), "1985-07-04");
  EXPECT_EQ(f.text("expiry_date"), "2030-07-04");
  EXPECT_EQ(f.text("document_number"), "D1234562");
}

TEST_F(Barcodes, EveryCodeInTheImageIsListed) {
  cv::Mat canvas = on_canvas(barcode_image("PDF417", aamva({"DAQX1", "DCSDOE"}), 600, 200), 1400, 900, 40, 40);
  const cv::Mat qr_grey = barcode_image("QRCode", "hola", 260, 260);
  // Copying into a region of the canvas works in place only when both sides have the same size and
  // type, so the QR symbol first goes through on_canvas to get the canvas's type.
  const cv::Mat qr = on_canvas(qr_grey, qr_grey.cols, qr_grey.rows, 0, 0);
  qr.copyTo(canvas(cv::Rect(1000, 550, qr.cols, qr.rows)));
  const auto codes = read_barcodes(canvas);
  ASSERT_EQ(codes.size(), 2u);
  std::vector<std::string> formats{codes[0].format, codes[1].format};
  // The test does not rely on the order in which the codes are found, so the names are sorted
  // before the comparison.
  std::sort(formats.begin(), formats.end());
  EXPECT_EQ(formats, (std::vector<std::string>{"PDF417", "QRCode"}));
  for (const auto& c : codes) EXPECT_EQ(barcodes::is_understood(c), c.format == "PDF417");
}

TEST_F(Barcodes, ImageLayoutsTheDecoderTakes) {
  const cv::Mat grey = barcode_image("PDF417", aamva({"DAQX1"}), 600, 200);
  const cv::Mat bgr = on_canvas(grey, 900, 500, 150, 150);
  cv::Mat bgra;
  // Four channels: the grey image three times and a fully opaque alpha channel.
  cv::merge(std::vector<cv::Mat>{grey, grey, grey, cv::Mat(grey.size(), CV_8UC1, cv::Scalar(255))}, bgra);
  // A row of this view holds 700 pixels but the next one starts 900 pixels later, so a reader that
  // took the rows as packed would see a skewed symbol. The view starts at 100 and the symbol at
  // 150, which leaves a margin of 50 pixels.
  const cv::Mat roi = bgr(cv::Rect(100, 100, 700, 300));  // rows not contiguous
  ASSERT_FALSE(roi.isContinuous());
  for (const cv::Mat& image : {grey, bgr, bgra, roi}) {
    const auto codes = read_barcodes(image);
    ASSERT_EQ(codes.size(), 1u) << image.channels();
    EXPECT_EQ(codes[0].parsed->text("document_number"), "X1");
  }
}

TEST_F(Barcodes, ImagesWithNothingOrNothingReadableGiveAList) {
  // The filled images have a single flat value, so there is nothing to find in them. The last
  // three also use a depth or a channel count that is not among the layouts of the previous test,
  // and they must give an empty list too.
  const cv::Mat cases[] = {
      cv::Mat(),
      cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(0)),
      cv::Mat(1, 1, CV_8UC1, cv::Scalar::all(255)),
      cv::Mat(10000, 10000, CV_8UC1, cv::Scalar::all(255)),
      cv::Mat(40, 40, CV_16UC1, cv::Scalar::all(7)),
      cv::Mat(40, 40, CV_32FC3, cv::Scalar::all(0.5)),
      cv::Mat(40, 40, CV_8UC2, cv::Scalar::all(9)),
  };
  for (const auto& image : cases) EXPECT_TRUE(read_barcodes(image).empty()) << image.rows << "x" << image.cols;
  cv::Mat noise(600, 900, CV_8UC3);
  // The upper bound is exclusive, so the values run from 0 to 255. Noise could look like a code by
  // chance, so the test asks only that reading it does not throw.
  cv::randu(noise, 0, 256);
  EXPECT_NO_THROW(read_barcodes(noise));
}

// ---- the AAMVA reader from text --------------------------------------------------------------

TEST_F(Barcodes, AamvaHeaderMustEndWithinFortyCharacters) {
  struct Case {
    std::string text;
    bool header;
  };
  // The limit applies to the end of the word: 36 + 4 = 40 passes for ANSI and 37 + 4 = 41 fails,
  // while the longer AAMVA may follow only 35 characters. In the lower-case row "ansi" ends at
  // character 36, so only its case rules it out.
  const Case cases[] = {
      {std::string(36, 'x') + "ANSI", true},
      {std::string(37, 'x') + "ANSI", false},
      {std::string(35, 'x') + "AAMVA", true},
      {std::string(36, 'x') + "AAMVA", false},
      {"@\n" + std::string(30, ' ') + "ansi aamva", false},
      // Characters, not bytes.
      {repeat("É", 36) + "ANSI", true},
      {repeat("É", 37) + "ANSI", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(barcodes::detail::has_aamva_header(c.text), c.header) << c.text;
    // The added DAQ1 is a known element, so whether a record comes back depends on the header
    // alone.
    EXPECT_EQ(parse_aamva(c.text + "\nDAQ1").has_value(), c.header) << c.text;
  }
  // Text without the header goes to the Argentine reader.
  const std::string late = std::string(37, 'x') + "ANSI@@@@@@@@@@@@@@@";
  // ANSI ends at character 41 here, so it is no header. Part 0 holds letters, which excludes the
  // current Argentine layout and leaves the old one.
  const auto codes = read_barcodes(barcode_image("PDF417", late, 700, 240));
  ASSERT_EQ(codes.size(), 1u);
  ASSERT_TRUE(codes[0].parsed);
  EXPECT_EQ(codes[0].parsed->text("format"), "PDF417 DNI Argentina (antiguo)");
}

TEST_F(Barcodes, AamvaElementsFromText) {
  struct Case {
    const char* what;
    std::string text;
    // Empty when the text must be refused, either for want of a header or because no known element
    // has a value: a bare "DAQ" does not count.
    std::optional<FieldRecord> want;
  };
  // A line is read from its last DL or ID marker that stands before a known element. In
  // "ZZDLDAQ111IDDCSZED" that is the ID before DCS, so DAQ111 is skipped and the next line can
  // still set the number to 222. In "XXDLDCSLEE DLDZZQ" the second DL stands before the unknown
  // DZZ and stays part of the surname. DAC and DCT both fill given_names, and the first that is
  // not blank wins. Without DCG the issuing country is USA.
  const Case cases[] = {
      {"no header", "DAQ123\nDCSDOE", std::nullopt},
      {"header but no known element", aamva({"DCADM", "DZZX", "DAQ"}), std::nullopt},
      {"header line with an unknown first element", kHeader + "DCAD\nDCSDOE",
       aamva_record({{"surname", s("DOE")}, {"issuing_country", s("USA")}})},
      {"first value of a key wins", aamva({"DAQ111", "DAQ222", "DACANA", "DCTBEA"}),
       aamva_record({{"document_number", s("111")}, {"given_names", s("ANA")}, {"issuing_country", s("USA")}})},
      {"an empty value does not block a later one", aamva({"DAQ1", "DAC   ", "DCTBEA"}),
       aamva_record({{"document_number", s("1")}, {"given_names", s("BEA")}, {"issuing_country", s("USA")}})},
      {"sex codes", aamva({"DAQ1", "DBC9"}),
       aamva_record({{"document_number", s("1")}, {"sex", s("9")}, {"issuing_country", s("USA")}})},
      {"last subfile marker of a line", aamva({"ZZDLDAQ111IDDCSZED", "IDDAQ222"}),
       aamva_record({{"surname", s("ZED")}, {"document_number", s("222")}, {"issuing_country", s("USA")}})},
      {"a marker before an unknown element is passed over", aamva({"DAQ1", "XXDLDCSLEE DLDZZQ"}),
       aamva_record({{"document_number", s("1")}, {"surname", s("LEE DLDZZQ")}, {"issuing_country", s("USA")}})},
      {"any mix of line ends, group separator trimmed", kHeader + "DAQ1\r\n\x1e\x1e\rDCSSMITH\x1d\n\n\x1e",
       aamva_record({{"document_number", s("1")}, {"surname", s("SMITH")}, {"issuing_country", s("USA")}})},
      {"white space around lines and values", aamva({"DAQ1", "  DCS \t ROE\u00a0 ", "\tDAI  X "}),
       aamva_record(
           {{"document_number", s("1")}, {"surname", s("ROE")}, {"city", s("X")}, {"issuing_country", s("USA")}})},
      {"other nationality, US date order", aamva({"DCGMEX", "DBB07041985"}),
       aamva_record({{"nationality", s("MEX")}, {"birth_date", s("1985-07-04")}, {"issuing_country", s("MEX")}})},
  };
  for (const auto& c : cases) {
    const auto got = parse_aamva(c.text);
    // Stops the test when only one side has a record, so that c.want can be dereferenced below.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(got->items(), c.want->items()) << c.what;
    }
  }
}

TEST_F(Barcodes, AamvaDatesAndExpiry) {
  // Today is 2024-06-15.
  struct Case {
    const char* what;
    std::vector<std::string> elements;
    std::string birth, expiry;
    // Empty means the record must have no "expired" field at all, which is not the same as false:
    // the expiry date was missing or could not be read.
    std::optional<bool> expired;
  };
  // A document is still valid on its expiry day and expired from the day after. A date that does
  // not fit the country's order keeps its original text, but a year-first expiry still decides
  // "expired": 20300704 has no month 20 in US order, yet it gives false. 02302030 is a date in
  // neither order, so the field is absent.
  const Case cases[] = {
      {"US order", {"DBB07041985", "DBA07042030"}, "1985-07-04", "2030-07-04", false},
      {"expires today", {"DBA06152024"}, "", "2024-06-15", false},
      {"expired yesterday", {"DBA06142024"}, "", "2024-06-14", true},
      {"Canadian digits without nationality", {"DBB19850704"}, "19850704", "", std::nullopt},
      {"Canadian order with USA", {"DCGUSA", "DBB19850704"}, "19850704", "", std::nullopt},
      {"Canadian order", {"DCGCAN", "DBB19850704", "DBA20240614"}, "1985-07-04", "2024-06-14", true},
      {"no such day", {"DBA02302030"}, "", "02302030", std::nullopt},
      {"year first in US order still tells expiry", {"DBA20300704"}, "", "20300704", false},
      {"year first in US order, past", {"DBA20200704"}, "", "20200704", true},
      {"not eight digits", {"DBB7/4/1985", "DBA0704203"}, "7/4/1985", "0704203", std::nullopt},
      {"Nd digits of another script",
       {"DBB\u0660\u0667\u0660\u0664\u0661\u0669\u0668\u0665"},
       "1985-07-04",
       "",
       std::nullopt},
      {"a digit without decimal value", {"DBB0704198\u00b2"}, "0704198\u00b2", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_aamva(aamva(c.elements));
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->text("birth_date"), c.birth) << c.what;
    EXPECT_EQ(got->text("expiry_date"), c.expiry) << c.what;
    const FieldValue* expired = got->find("expired");
    EXPECT_EQ(expired != nullptr, c.expired.has_value()) << c.what;
    // The check above does not stop the test, so both sides are tested again before they are
    // dereferenced.
    if (expired && c.expired) {
      EXPECT_EQ(*expired, FieldValue(*c.expired)) << c.what;
    }
  }
}

TEST(AamvaDate, ConversionTable) {
  struct Case {
    const char* in;
    const char* country;
    const char* want;
  };
  // Only the exact "CAN" selects year first; "can" and an empty country use month first. Text that
  // is no real date comes back unchanged: 02292024 converts because 2024 is a leap year, while
  // 02292023 stays as it is. Year 1 is accepted and year 0 is not.
  const Case cases[] = {
      {"07041985", "USA", "1985-07-04"},
      {"07041985", "", "1985-07-04"},
      {"19850704", "CAN", "1985-07-04"},
      {"19850704", "USA", "19850704"},
      {"19850704", "can", "19850704"},
      {" 02292024 ", "USA", "2024-02-29"},
      {"02292023", "USA", "02292023"},
      {"00000000", "USA", "00000000"},
      {"00010101", "CAN", "0001-01-01"},
      {"00000101", "CAN", "00000101"},
      {"0229202", "USA", "0229202"},
      {"", "USA", ""},
      {"  \t", "USA", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(barcodes::detail::aamva_date(c.in, c.country), c.want) << c.in << " " << c.country;
}

// Unlike the AAMVA dates, this form allows no surrounding spaces and no digits of another script.
TEST(IsoDate, TheFormsThatReadAsADate) {
  struct Case {
    const char* in;
    std::optional<calendar::Date> want;
  };
  using D = calendar::Date;
  // A week without a day means its Monday, so 2024-W24 is 10 June and day 6 of it is 15 June. Week
  // 1 can begin in the year before, as 2020-W01-1 does on 2019-12-30. 2021 has no week 53, and
  // 9999-W52-7 would fall in the year 10000. Hyphens must be used throughout or not at all.
  const Case cases[] = {
      {"2024-06-15", D{2024, 6, 15}},  {"20240615", D{2024, 6, 15}},
      {"2024-W24-6", D{2024, 6, 15}},  {"2024W246", D{2024, 6, 15}},
      {"2024-W24", D{2024, 6, 10}},    {"2024W24", D{2024, 6, 10}},
      {"2020-W53-1", D{2020, 12, 28}}, {"2020-W01-1", D{2019, 12, 30}},
      {"9999-W52-5", D{9999, 12, 31}}, {"0001-W01-1", D{1, 1, 1}},
      {"2024-02-29", D{2024, 2, 29}},  {"2021-W53", std::nullopt},
      {"9999-W52-7", std::nullopt},    {"2024-W00", std::nullopt},
      {"2024-W24-0", std::nullopt},    {"2024-W24-8", std::nullopt},
      {"2024-W241", std::nullopt},     {"2024W24-1", std::nullopt},
      {"2023-02-29", std::nullopt},    {"2024-13-01", std::nullopt},
      {"0000-01-01", std::nullopt},    {"20201231xx", std::nullopt},
      {"2020-1231", std::nullopt},     {"202012-31", std::nullopt},
      {"2024-6-15", std::nullopt},     {" 2024-06-15", std::nullopt},
      {"2024-06-15 ", std::nullopt},   {"", std::nullopt},
      {"2024", std::nullopt},          {"\u0662\u0660\u0662\u0664-06-15", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(barcodes::detail::iso_date(c.in), c.want) << c.in;
}

// ---- the Argentine reader from text ----------------------------------------------------------

TEST(ArgentinaDni, LayoutsFromText) {
  // Exactly nine parts, the fewest the current layout accepts; the second case drops "@239" to get
  // eight.
  const std::string current = "00123456789@GARCIA@ANA@F@12345678@A@01/02/1990@15/06/2015@239";
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> format;
  };
  // Part 0 made of digits and at least 9 parts select the current layout; any other part 0 needs
  // at least 15 parts and selects the old one. A run of n separators adds n parts, so "0012A" with
  // 13 of them has 14 parts and is refused. Superscript digits count here, although an AAMVA date
  // does not accept them.
  const Case cases[] = {
      {"current, 9 parts", current, "PDF417 DNI Argentina"},
      {"current cut to 8 parts", current.substr(0, current.rfind('@')), std::nullopt},
      {"current with many parts", current + "@@@@@@@@@@@@", "PDF417 DNI Argentina"},
      {"part 0 with a letter, 9 parts", "0012A@B@C@F@1@A@x@y@z", std::nullopt},
      {"part 0 with a letter, 14 parts", "0012A" + std::string(13, '@'), std::nullopt},
      {"part 0 with a letter, 15 parts", "0012A" + std::string(14, '@'), "PDF417 DNI Argentina (antiguo)"},
      {"empty part 0, 9 parts", "@B@C@F@1@A@x@y@z", std::nullopt},
      {"spaces only in part 0, 15 parts", "  " + std::string(14, '@'), "PDF417 DNI Argentina (antiguo)"},
      {"superscript digits count as digits", "\u00b2\u00b3@B@C@F@1@A@x@y@z", "PDF417 DNI Argentina"},
      {"no separator", "12345678", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_argentina_dni(c.text);
    ASSERT_EQ(got.has_value(), c.format.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(got->text("format"), *c.format) << c.what;
    }
  }
}

TEST(ArgentinaDni, ValuesAndDates) {
  struct Case {
    const char* what;
    std::string text;
    FieldRecord want;
  };
  // Adds the three fields every record of the current layout starts with, so a case lists only
  // what its text supplies.
  const auto current = [](std::initializer_list<FieldRecord::Item> items) {
    FieldRecord r{
        {"format", s("PDF417 DNI Argentina")}, {"document_type", s("DNI (Argentina)")}, {"issuing_country", s("ARG")}};
    for (const auto& [k, v] : items) r.set(k, v);
    return r;
  };
  // Dates are rearranged by position with no calendar check: 31/02/2001 becomes 2001-02-31, and
  // 1/2/2001 stays as it is because its day and month have one digit. Text after the date is
  // dropped, and digits of another script are moved but not converted. An empty copy part is kept
  // as an empty field. The old layout takes its values from parts 1 and 4 to 9, counting from 0.
  const Case cases[] = {
      {"trimmed values, empty copy, unchecked dates", " 00123 @ PEREZ @\tLUIS\n@M@ 20123456 @@31/02/2001@1/2/2001@",
       current({{"procedure_number", s("00123")},
                {"surname", s("PEREZ")},
                {"given_names", s("LUIS")},
                {"sex", s("M")},
                {"document_number", s("20123456")},
                {"copy", s("")},
                {"birth_date", s("2001-02-31")},
                {"issue_date", s("1/2/2001")}})},
      {"date followed by more text, digits of another script",
       "1@A@B@X@2@C@ 01/02/2001 resto@\u0660\u0661/\u0660\u0662/\u0662\u0660\u0660\u0661@",
       current({{"procedure_number", s("1")},
                {"surname", s("A")},
                {"given_names", s("B")},
                {"sex", s("X")},
                {"document_number", s("2")},
                {"copy", s("C")},
                {"birth_date", s("2001-02-01")},
                {"issue_date", s("\u0662\u0660\u0660\u0661-\u0660\u0662-\u0660\u0661")}})},
      {"old layout read from its own parts", "@ 12345678 @x@y@ROSSI@ANA@ARGENTINA@02/03/1960@F@04/05/2000@q@r@s@t@u",
       FieldRecord{{"format", s("PDF417 DNI Argentina (antiguo)")},
                   {"document_type", s("DNI (Argentina)")},
                   {"issuing_country", s("ARG")},
                   {"document_number", s("12345678")},
                   {"surname", s("ROSSI")},
                   {"given_names", s("ANA")},
                   {"nationality", s("ARGENTINA")},
                   {"birth_date", s("1960-03-02")},
                   {"sex", s("F")},
                   {"issue_date", s("2000-05-04")}}},
  };
  for (const auto& c : cases) {
    const auto got = parse_argentina_dni(c.text);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->items(), c.want.items()) << c.what;
  }
}

// ---- hostile payloads ------------------------------------------------------------------------

TEST_F(Barcodes, HostilePayloadsNeverBreakTheReaders) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  // The distribution works on int because the standard does not allow character types here; each
  // value is cast to char afterwards.
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::string> texts;
  for (int n = 0; n < 300; ++n) {
    std::string t(static_cast<std::size_t>(n * 3), '\0');
    for (char& ch : t) ch = static_cast<char>(byte(rng));
    // Each random text is tried behind a valid header, so that it gets as far as the element
    // parser, and also alone. The lengths run from 0 to 897 bytes in steps of 3.
    texts.push_back(kHeader + t);
    texts.push_back(t);
  }
  // Every prefix of a real payload: truncated headers and elements.
  const std::string full = aamva({"DAQD1234562", "DCSSAMPLE", "DBB07041985", "DBA07042030", "DCGCAN"});
  // The bounds include both the empty text and the complete payload.
  for (std::size_t n = 0; n <= full.size(); ++n) texts.push_back(full.substr(0, n));
  // About a megabyte each: random text, endless markers, endless separators.
  std::string big(1 << 20, '\0');
  for (char& ch : big) ch = static_cast<char>(byte(rng));
  // The short prefix is enough to pass the header check, so the parser has to work through the
  // whole megabyte.
  texts.push_back("ANSI " + big);
  std::string markers = "ANSI ";
  while (markers.size() < (1u << 20)) markers += "DLDAQ1IDDCSX";
  texts.push_back(markers);
  texts.push_back("ANSI " + std::string(1 << 20, '\n'));
  // A digit in part 0 leads to the current layout, and the next text, whose part 0 is empty, to
  // the old one. Each has over a million parts.
  texts.push_back("1" + std::string(1 << 20, '@'));
  texts.push_back(std::string(1 << 20, '@'));

  for (const auto& t : texts) {
    std::optional<FieldRecord> a;
    std::optional<FieldRecord> b;
    ASSERT_NO_THROW(a = parse_aamva(t));
    ASSERT_NO_THROW(b = parse_argentina_dni(t));
    // Whatever is read is never an empty record.
    if (a) {
      // The format, the document type and the issuing country are present in any AAMVA record, so
      // a fourth field proves that some element was really read.
      EXPECT_GT(a->size(), 3u);
    }
    if (b) {
      EXPECT_FALSE(b->empty());
    }
  }
  // The whole text is a single line that ends in "IDDCSX". Only what follows that last marker is
  // read, which gives the surname X and none of the many DAQ1 elements before it.
  const auto endless = parse_aamva(markers);
  ASSERT_TRUE(endless);
  EXPECT_EQ(endless->text("surname"), "X");
  EXPECT_FALSE(endless->contains("document_number"));
}
