/*
 * Reads the barcodes in an image and turns the payloads of two kinds of identity document into
 * named fields. Each symbol's text is first rebuilt as UTF-8, then handed to the AAMVA parser if
 * it carries that header and to the Argentine one otherwise. A symbol whose parser declines it is
 * still returned, with its text and format but no fields. The parsers work on text alone and can
 * be called without an image. AAMVA dates are rewritten as year-month-day before the expiry is
 * compared with today, so that order has to stay.
 */
#include "pellaro/fields/barcodes.h"

#include <algorithm>
#include <exception>
#include <string>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include "pellaro/base/text.h"
#include "pellaro/fields/detail/barcodes.h"

namespace pellaro::barcodes {

namespace {

constexpr std::string_view kAamvaFormat = "AAMVA PDF417";
constexpr std::string_view kAamvaDocumentType = "Permiso de conducir / ID (EE. UU./Canadá)";

// An id of another length yields none, so callers can pass the start of a line without checking
// that it has three characters.
std::optional<std::string_view> aamva_field(std::u32string_view id) {
  if (id.size() != 3) return std::nullopt;
  for (const auto& [element, key] : AAMVA_FIELDS) {
    if (std::equal(id.begin(), id.end(), element.begin(), element.end())) return key;
  }
  return std::nullopt;
}

bool is_ascii_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }

// Where the element id of the last "DL"/"ID" subfile marker followed by a known element starts
// (the markers searched left to right without overlap); none when no marker qualifies.
std::optional<std::size_t> last_subfile_element(std::u32string_view line) {
  std::optional<std::size_t> found;
  std::size_t i = 0;
  // Five characters are needed: two for the marker and three for the element id. In
  // "DL0041DLDAQ12" the first DL is followed by a digit and passed over, while the second gives
  // offset 8 if DAQ is a known element.
  while (i + 5 <= line.size()) {
    const bool marker = (line[i] == U'D' && line[i + 1] == U'L') || (line[i] == U'I' && line[i + 1] == U'D');
    if (marker && line[i + 2] == U'D' && is_ascii_upper(line[i + 3]) && is_ascii_upper(line[i + 4])) {
      if (aamva_field(line.substr(i + 2, 3))) found = i + 2;
      // The whole group is skipped even when its element is unknown, which keeps matches from
      // overlapping.
      i += 5;
    } else {
      ++i;
    }
  }
  return found;
}

// Pieces between runs of CR, LF and RS, empty ones included.
std::vector<std::u32string_view> aamva_lines(std::u32string_view text) {
  const auto is_break = [](char32_t c) { return c == U'\r' || c == U'\n' || c == U'\x1e'; };
  std::vector<std::u32string_view> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_break(text[i])) {
      ++i;
      continue;
    }
    lines.push_back(text.substr(start, i - start));
    while (i < text.size() && is_break(text[i])) ++i;
    start = i;
  }
  // Pushed even when empty, so the result has at least one piece.
  lines.push_back(text.substr(start));
  return lines;
}

// True for an empty string; iso_date therefore checks the length before calling it.
bool is_ascii_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Needs digits only, and few enough to fit an int; iso_date passes at most four.
int ascii_number(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// Days since 0001-01-01 (day 0) of a date in the proleptic Gregorian calendar.
long ordinal(int y, int m, int d) {
  static constexpr int before_month[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // Counts the complete years before y, whose leap days are the multiples of 4, less those of 100,
  // plus those of 400. For 2000-03-01 that is 730119, then 59 days for January and February and 1
  // for the leap day: 730179.
  const long py = y - 1;
  long days = py * 365 + py / 4 - py / 100 + py / 400 + before_month[m - 1] + (d - 1);
  if (m > 2 && calendar::is_leap(y)) ++days;
  return days;
}

std::optional<calendar::Date> from_ordinal(long n) {
  if (n < 0) return std::nullopt;
  // No year is longer than 366 days, so this guess cannot overshoot and the loop only has to
  // climb. For 730179 it starts at 1996 and stops at 2000.
  int y = static_cast<int>(n / 366) + 1;
  while (ordinal(y + 1, 1, 1) <= n) ++y;
  if (y > 9999) return std::nullopt;
  // The bound of 12 also keeps ordinal from reading past its month table.
  int m = 1;
  while (m < 12 && ordinal(y, m + 1, 1) <= n) ++m;
  return calendar::make_date(y, m, static_cast<int>(n - ordinal(y, m, 1)) + 1);
}

// Monday = 1 … Sunday = 7; 0001-01-01 was a Monday.
int iso_weekday(int y, int m, int d) { return static_cast<int>(ordinal(y, m, d) % 7) + 1; }

std::optional<calendar::Date> week_date(int year, int week, int day) {
  if (year < 1 || year > 9999 || day < 1 || day > 7 || week < 1 || week > 53) return std::nullopt;
  if (week == 53) {
    const int jan1 = iso_weekday(year, 1, 1);
    // A year has a week 53 just when it starts on a Thursday, or on a Wednesday if it is a leap
    // year.
    if (!(jan1 == 4 || (jan1 == 3 && calendar::is_leap(year)))) return std::nullopt;
  }
  // January 4 falls in ISO week 1 by definition, so stepping back to its Monday finds the start of
  // that week, possibly in the previous year. For 2020 this is 2019-12-30, and week 53 day 5 lies
  // 368 days later, on 2021-01-01.
  const long week1_monday = ordinal(year, 1, 4) - (iso_weekday(year, 1, 4) - 1);
  return from_ordinal(week1_monday + (week - 1) * 7L + (day - 1));
}

// Day/month/year at the start of an Argentine date part becomes year-month-day, unchecked.
std::string ddmmyyyy(std::string_view part) {
  const std::string s = text::trim(part);
  // Decoded so that the positions of the shape count characters and not bytes. "07/03/1990 x"
  // becomes "1990-03-07" with the rest dropped; a part of another shape comes back trimmed.
  const std::u32string cps = text::decode(s);
  static constexpr std::string_view shape = "dd/dd/dddd";
  if (cps.size() < shape.size()) return s;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool ok = shape[i] == 'd' ? text::is_decimal(cps[i]) : cps[i] == U'/';
    if (!ok) return s;
  }
  const std::u32string_view v(cps);
  return text::encode(v.substr(6, 4)) + "-" + text::encode(v.substr(3, 2)) + "-" + text::encode(v.substr(0, 2));
}

// Empty parts are kept, so n separators give n + 1 parts and a blank field does not shift the ones
// after it.
std::vector<std::string> split_at(std::string_view s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(sep, start);
    if (at == std::string_view::npos) break;
    parts.emplace_back(s.substr(start, at - start));
    start = at + 1;
  }
  parts.emplace_back(s.substr(start));
  return parts;
}

std::string format_name(ZXing::BarcodeFormat format) {
  // A qualified name is cut after its last dot; one without a dot is used whole.
  const std::string name = ZXing::ToString(format);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

// One ECI segment's bytes as UTF-8, each bad sequence replaced; none for a character set
// decoded only by the library.
std::optional<std::string> decode_segment(int eci, std::string_view bytes) {
  switch (eci) {
    case 26:  // UTF-8
      return text::sanitize(bytes);
    case 1:
    case 3:  // ISO-8859-1
    {
      std::string out;
      out.reserve(bytes.size());
      // ISO-8859-1 byte values equal their code points. The step through unsigned char matters
      // where char is signed, as 0xE9 would otherwise become a huge code point instead of U+00E9.
      for (const char c : bytes) out += text::encode(static_cast<char32_t>(static_cast<unsigned char>(c)));
      return out;
    }
    case 27:
    case 170:  // ASCII
    {
      std::string out;
      for (const char c : bytes)
        out += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : text::encode(U'\uFFFD');
      return out;
    }
    default:
      return std::nullopt;
  }
}

// The text of a symbol that declares its character sets (ECI), decoded from the symbol's own
// bytes: the library's conversion stops at the first invalid byte and drops the rest. The
// bytes come in the ECI protocol: a symbology prefix "]Xm", then "\nnnnnn" before each
// segment, a literal backslash doubled.
std::optional<std::string> eci_text(const ZXing::ByteArray& protocol) {
  std::string_view in(reinterpret_cast<const char*>(protocol.data()), protocol.size());
  if (in.size() >= 3 && in.front() == ']') in.remove_prefix(3);
  // A designator takes seven characters, the backslash and six digits; a lone backslash with
  // anything else after it is ordinary data.
  const auto designator = [&](std::size_t at) {
    if (at + 7 > in.size() || in[at] != '\\') return false;
    return std::all_of(in.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                       in.begin() + static_cast<std::ptrdiff_t>(at) + 7, [](char c) { return c >= '0' && c <= '9'; });
  };
  std::string out;
  std::string segment;
  int eci = 3;  // the protocol's default before any designator
  // Decodes the collected bytes under the character set in force and empties the buffer, reporting
  // false for a set that decode_segment does not handle.
  const auto flush = [&]() {
    const auto decoded = decode_segment(eci, segment);
    segment.clear();
    if (decoded) out += *decoded;
    return decoded.has_value();
  };
  std::size_t i = 0;
  while (i < in.size()) {
    // Tested before the designator, so a doubled backslash followed by six digits stays a literal
    // backslash and digits.
    if (in[i] == '\\' && i + 1 < in.size() && in[i + 1] == '\\') {
      segment += '\\';
      i += 2;
    } else if (designator(i)) {
      // The flush has to come before eci changes, because the collected bytes belong to the
      // previous set. A designator at the very start flushes an empty segment, which adds nothing.
      // One unsupported set gives up the whole symbol, and nothing decoded so far is used.
      if (!flush()) return std::nullopt;
      eci = std::stoi(std::string(in.substr(i + 1, 6)));
      i += 7;
    } else {
      segment += in[i++];
    }
  }
  if (!flush()) return std::nullopt;
  return out;
}

std::string symbol_text(const ZXing::Result& result) {
  if (result.hasECI()) {
    if (auto own = eci_text(result.bytesECI())) return *own;
  }
  // Reached for symbols without ECI and for those eci_text gave up on; here the library's own
  // conversion is used.
  return text::sanitize(result.text());
}

std::optional<ZXing::ImageFormat> pixel_format(const cv::Mat& image) {
  // The image view describes plain rows of 8-bit samples, so other depths and matrices with more
  // than two dimensions are turned away.
  if (image.depth() != CV_8U || image.dims != 2) return std::nullopt;
  switch (image.channels()) {
    case 1:
      return ZXing::ImageFormat::Lum;
    case 3:
      return ZXing::ImageFormat::BGR;
    case 4:
      // The fourth channel is present in memory but ignored.
      return ZXing::ImageFormat::BGRX;
    default:
      return std::nullopt;
  }
}

}  // namespace

// A record that exists but holds no field does not count as understood.
bool is_understood(const BarcodeRecord& record) { return record.parsed && !record.parsed->empty(); }

std::vector<BarcodeRecord> read_barcodes(const cv::Mat& image) {
  std::vector<BarcodeRecord> out;
  const auto format = pixel_format(image);
  if (!format || image.empty()) return out;
  ZXing::Results results;
  // An exception from the library is treated like an image without barcodes: out is still empty at
  // this point.
  try {
    // The view borrows the image's pixels. Passing the row step lets a cropped matrix, whose rows
    // are not adjacent in memory, be read correctly.
    const ZXing::ImageView view(image.data, image.cols, image.rows, *format, static_cast<int>(image.step[0]));
    results = ZXing::ReadBarcodes(view, ZXing::DecodeHints{});
  } catch (...) {
    return out;
  }
  out.reserve(results.size());
  for (const auto& result : results) {
    BarcodeRecord record;
    record.text = symbol_text(result);
    // A text with the AAMVA header is never offered to the Argentine reader.
    record.parsed = detail::has_aamva_header(record.text) ? parse_aamva(record.text) : parse_argentina_dni(record.text);
    record.format = format_name(result.format());
    out.push_back(std::move(record));
  }
  return out;
}

bool detail::has_aamva_header(std::string_view text) {
  // Only the first 40 characters are searched, so the same words deep inside another payload do
  // not count as a header.
  const std::string head = text::slice(text, 0, 40);
  return head.find("ANSI") != std::string::npos || head.find("AAMVA") != std::string::npos;
}

std::string detail::aamva_date(std::string_view s, std::string_view country) {
  std::string t = text::trim(s);
  if (text::length(t) != 8 || !text::is_all_digits(t)) return t;
  // Canadian dates run year, month, day and the others month, day, year: "19900307" with CAN and
  // "03071990" with USA both give 1990-03-07. Text that forms no real date, such as "13401990"
  // with USA, is returned trimmed but otherwise unchanged.
  const bool canadian = country == "CAN";
  const std::string year = text::slice(t, canadian ? 0 : 4, canadian ? 4 : 8);
  const std::string month = text::slice(t, canadian ? 4 : 0, canadian ? 6 : 2);
  const std::string day = text::slice(t, canadian ? 6 : 2, canadian ? 8 : 4);
  const auto y = text::to_int(year);
  const auto m = text::to_int(month);
  const auto d = text::to_int(day);
  if (!y || !m || !d) return t;
  const auto date = calendar::make_date(static_cast<int>(*y), static_cast<int>(*m), static_cast<int>(*d));
  return date ? date->iso() : t;
}

// Takes calendar dates and ISO week dates, each with or without dashes: 2024-03-07, 20240307,
// 2024-W10-4 and 2024W104 all name the same day. Anything before or after the date makes it fail.
std::optional<calendar::Date> detail::iso_date(std::string_view s) {
  const auto digits = [&](std::size_t at, std::size_t n) {
    return at + n <= s.size() && is_ascii_digits(s.substr(at, n));
  };
  // Seven is the shortest accepted form, as in "2024W10"; the check also makes reading s[4] valid.
  if (s.size() < 7 || !digits(0, 4)) return std::nullopt;
  const int year = ascii_number(s.substr(0, 4));
  const bool dashed = s[4] == '-';
  const std::size_t pos = dashed ? 5 : 4;
  if (pos < s.size() && s[pos] == 'W') {
    if (!digits(pos + 1, 2)) return std::nullopt;
    const int week = ascii_number(s.substr(pos + 1, 2));
    const std::size_t rest = pos + 3;
    // A week without a day stands for its Monday.
    if (s.size() == rest) return week_date(year, week, 1);
    // Dashes must be used throughout or not at all, so "2024-W104" and "2024W10-4" are both
    // refused.
    const std::size_t day_at = dashed ? rest + 1 : rest;
    if (s.size() != day_at + 1 || (dashed && s[rest] != '-') || !digits(day_at, 1)) return std::nullopt;
    return week_date(year, week, s[day_at] - '0');
  }
  const bool calendar_shape =
      dashed ? s.size() == 10 && digits(5, 2) && s[7] == '-' && digits(8, 2) : s.size() == 8 && digits(4, 4);
  if (!calendar_shape) return std::nullopt;
  const std::size_t day_at = dashed ? 8 : 6;
  return calendar::make_date(year, ascii_number(s.substr(pos, 2)), ascii_number(s.substr(day_at, 2)));
}

std::optional<FieldRecord> parse_aamva(std::string_view text) {
  if (!detail::has_aamva_header(text)) return std::nullopt;
  FieldRecord record{{"format", std::string(kAamvaFormat)}, {"document_type", std::string(kAamvaDocumentType)}};
  const std::u32string cps = text::decode(text);
  bool any_element = false;
  for (std::u32string_view line : aamva_lines(cps)) {
    line = text::trim(line);
    // A line that opens with a known id is taken as it is. Otherwise its first element may follow
    // a subfile marker, as on the header line, and the line is cut to start there.
    if (!aamva_field(line.substr(0, 3))) {
      if (const auto at = last_subfile_element(line)) line = line.substr(*at);
    }
    const auto key = aamva_field(line.substr(0, 3));
    // The first non-empty value of a key wins. An empty one is skipped without being stored, so a
    // later line can still supply it.
    if (!key || record.contains(*key)) continue;
    const std::u32string_view value = text::trim(line.substr(3));
    if (value.empty()) continue;
    record.set(*key, text::encode(value));
    any_element = true;
  }
  // A header without any data must not pass for a reading.
  if (!any_element) return std::nullopt;

  // Only non-empty values were kept, so a nationality present is a country.
  const std::string country = record.contains("nationality") ? record.text("nationality") : std::string("USA");
  // Done after the loop because the country decides the date layout and its line may come after
  // the dates.
  for (const std::string_view key : {"birth_date", "expiry_date", "issue_date"}) {
    if (record.contains(key)) record.set(key, detail::aamva_date(record.text(key), country));
  }
  if (record.contains("sex")) {
    // Codes 1 and 2 become letters; another value is left as it was read.
    const std::string sex = record.text("sex");
    if (sex == "1") record.set("sex", std::string("M"));
    if (sex == "2") record.set("sex", std::string("F"));
  }
  record.set("issuing_country", country);
  if (record.contains("expiry_date")) {
    // The field is set only when the expiry reads as a date, so its absence means unknown. The
    // comparison is strict: a document is not yet expired on its last day.
    if (const auto expiry = detail::iso_date(record.text("expiry_date")))
      record.set("expired", *expiry < calendar::today());
  }
  return record;
}

std::optional<FieldRecord> parse_argentina_dni(std::string_view text) {
  const std::vector<std::string> parts = split_at(text, '@');
  if (parts.size() < 8) return std::nullopt;
  const auto trimmed = [&](std::size_t i) -> FieldValue { return text::trim(parts[i]); };
  const auto date = [&](std::size_t i) -> FieldValue { return ddmmyyyy(parts[i]); };

  // The two layouts are told apart by their first part. This test has to come first, because a
  // text with a numeric first part can also have 15 parts or more and would then be read with the
  // wrong positions.
  if (parts.size() >= 9 && text::is_all_digits(text::trim(parts[0]))) {
    return FieldRecord{
        {"format", std::string("PDF417 DNI Argentina")},
        {"document_type", std::string("DNI (Argentina)")},
        {"issuing_country", std::string("ARG")},
        {"procedure_number", trimmed(0)},
        {"surname", trimmed(1)},
        {"given_names", trimmed(2)},
        {"sex", trimmed(3)},
        {"document_number", trimmed(4)},
        {"copy", trimmed(5)},
        {"birth_date", date(6)},
        {"issue_date", date(7)},
    };
  }
  // The other layout keeps the document number in part 1 and the surname in part 4, and has a
  // nationality but no procedure number or copy.
  if (parts.size() >= 15) {
    return FieldRecord{
        {"format", std::string("PDF417 DNI Argentina (antiguo)")},
        {"document_type", std::string("DNI (Argentina)")},
        {"issuing_country", std::string("ARG")},
        {"document_number", trimmed(1)},
        {"surname", trimmed(4)},
        {"given_names", trimmed(5)},
        {"nationality", trimmed(6)},
        {"birth_date", date(7)},
        {"sex", trimmed(8)},
        {"issue_date", date(9)},
    };
  }
  return std::nullopt;
}

}  // namespace pellaro::barcodes
