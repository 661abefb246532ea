/*
 * Checks how printed identity pages are read: text is normalised, captions are matched to fields,
 * dates and values are cleaned, and values are picked by their position beside or below a caption.
 * The tests climb in that order, from single helpers in the detail namespace to whole lists of
 * boxes passed to extract_visual_fields. Two fast paths, the normalisation and the date search,
 * are also compared on many inputs with slower reference forms built from regular expressions.
 * Two-digit years depend on the current day, so the tests that read dates or run whole extractions
 * use a fixture that fixes it. Random inputs come from fixed seeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>

#include "pellaro/base/calendar.h"
#include "pellaro/base/text.h"
#include "pellaro/fields/detail/visual.h"
#include "pellaro/fields/visual.h"

using namespace pellaro;
using namespace pellaro::visual;
namespace t = pellaro::text;

namespace {

// Corners come in the order left, top, right, bottom, with y growing downwards, so a value under a
// caption has the larger y0. The second member is the same 0.9 for every box built here, so no
// result in these tests can hinge on it.
TextBox box(std::string text, double x0, double y0, double x1, double y1) {
  return TextBox{std::move(text), 0.9, x0, y0, x1, y1};
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// Keeps the record's own iteration order, so comparing the result with an expected list checks the
// order of the fields as well as their values. A value that is not text turns into a marker
// string, which makes the comparison fail visibly instead of dereferencing null.
Fields items_of(const FieldRecord& r) {
  Fields out;
  for (const auto& [k, v] : r) {
    const std::string* s = as_text(v);
    out.emplace_back(k, s ? *s : std::string("<not a text>"));
  }
  return out;
}

// The normalisation as defined on whole texts, step by step, for comparison.
std::string norm_by_definition(std::string_view s) {
  // Upper-casing has to come before decomposition and the removal of marks: U+0345 is a combining
  // mark that would be dropped, but its capital is a full letter, which ends up as a space. For
  // "Dirección:" the steps give "DIRECCIÓN:", then "DIRECCION:" without the accent, then
  // "DIRECCION " once the colon is a space, and trimming leaves "DIRECCION".
  std::u32string kept;
  for (char32_t c : t::decode(t::nfkd(t::upper(s)))) {
    if (t::combining_class(c) == 0) kept.push_back(c);
  }
  // Static, so the patterns are built once although this function runs for thousands of chunks.
  // The first class admits only the plain space, so tabs and other blanks already become spaces
  // there; the second pattern then shrinks runs that arise where a replaced stretch touches an
  // existing space.
  static const t::Regex other("[^A-Z0-9/ ]+");
  static const t::Regex spaces("\\s+");
  return t::trim(spaces.replace_all(other.replace_all(t::encode(kept), " "), " "));
}

// Pins the current day to 1 March 2026, which puts the two-digit-year pivot at 46. TearDown
// installs an empty source so that a day chosen in one test does not carry over into the next.
class VisualFixedDate : public ::testing::Test {
 protected:
  void SetUp() override { today(2026, 3, 1); }
  void TearDown() override { calendar::set_today_source({}); }
  static void today(int y, int m, int d) {
    // Captures by value because the source is called long after this function has returned and its
    // parameters are gone.
    calendar::set_today_source([=] { return calendar::Date{y, m, d}; });
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Normalisation

TEST(VisualNorm, Examples) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The rows pin down what separates words and what vanishes. Combining marks vanish without a
  // gap, while a character with no A-Z, 0-9 or slash form leaves a space, so "PŁEĆ" splits into "P
  // EC". Slashes survive, even doubled, because bilingual captions use them. The invalid UTF-8 row
  // is written as two literals since a hex escape would otherwise swallow the letters "ab" as
  // further digits.
  const Case cases[] = {
      {"Apellidos / Surname", "APELLIDOS / SURNAME"},
      {"Dirección:", "DIRECCION"},
      {"  Sexo -- M  ", "SEXO M"},
      {"Straße", "STRASSE"},
      {"\uFF21\uFF11", "A1"},  // fullwidth A and 1
      {"\u00BD", "1 2"},       // the fraction slash is no "/"
      {"PŁEĆ", "P EC"},        // Ł has no decomposition
      {"N\u034FA", "N A"},     // grapheme joiner: combining class 0
      {"a\u0345b", "A B"},     // ypogegrammeni upper-cases to a capital iota
      {"\uFB01n", "FIN"},      // ligature
      {"ÉÑŻüç", "ENZUC"},
      {"e\u0301\u0327", "E"},  // stacked combining marks
      {"", ""},
      {" \t\n\u00A0\u2028\u001C ", ""},
      {"a\u2028b\u001Fc\u3000d", "A B C D"},
      {"¡¿..!!--??", ""},
      {"C/ Mayor,  12 — 3º", "C/ MAYOR 12 3"},  // º decomposes to a small o, which is no A-Z
      {"a//b", "A//B"},
      {"ØÆĐ x", "X"},
      {"\u0661\u0662 12", "12"},  // digits of other scripts become spaces
      {"\xFF\xFE"
       "ab",
       "AB"},  // invalid UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(norm(c.in), c.want) << c.in;
}

TEST(VisualNorm, AgreesWithTheWholeTextDefinitionForEveryCodePoint) {
  // Consecutive code points side by side, so that neighbours meet too.
  std::u32string chunk;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not characters of their own and have no valid UTF-8 form, so they cannot be
    // part of a comparison that goes through encode.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if ((c >= 0x30000 && c < 0xE0000) || (c >= 0xF0000)) {
      if (c % 4096 != 0) continue;  // unassigned planes: a sample is enough
    }
    chunk.push_back(c);
    // Small chunks keep a failure easy to locate, as the message gives the first code point of the
    // chunk. In the sampled planes the members lie 4096 apart, so there one chunk spans 48 * 4096
    // = 196608 code points and the reported start is only a rough hint.
    if (chunk.size() == 48) {
      const std::string s = t::encode(chunk);
      ASSERT_EQ(norm(s), norm_by_definition(s)) << "from U+" << std::hex << static_cast<int>(chunk.front());
      chunk.clear();
    }
  }
}

TEST(VisualNorm, AgreesWithTheDefinitionOnMixedTexts) {
  // The pool favours characters whose length changes on the way, such as ß to SS or ½ to three
  // characters, next to marks, blanks and letters without a decomposition. Random neighbours show
  // whether pending spaces and dropped marks are carried correctly from one character to the next.
  const std::u32string pool =
      U"aAzZ09/ .-:\t\u00A0\u0301\u0327\u0345\u034F\u00DF\uFB01\u00BD\u00C9\u0141"
      U"\u1E9E\u0130\u0131\u03A3\u03C2\u1F80\u0149\uFF21\u2460\uAC00\u00AA\u02B0";
  std::mt19937 rng(7);
  // Both ends of this distribution are inclusive, hence size() - 1; the full size would index one
  // past the last character.
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  std::uniform_int_distribution<int> len(0, 24);
  for (int i = 0; i < 3000; ++i) {
    std::u32string s;
    for (int n = len(rng); n > 0; --n) s.push_back(pool[pick(rng)]);
    const std::string u = t::encode(s);
    ASSERT_EQ(norm(u), norm_by_definition(u)) << u;
  }
}

// ---------------------------------------------------------------------------------------------
// Labels

TEST(VisualLabels, TableShape) {
  // The table has to meet conditions that the matcher relies on. A label that is not its own
  // normal form could not equal normalised input, and a label listed twice could name two fields
  // at once.
  std::size_t total = 0;
  std::set<std::string_view> seen;
  for (const auto& f : detail::LABELS) {
    for (std::string_view l : f.labels) {
      ++total;
      EXPECT_EQ(norm(l), l) << "not in normal form: " << l;
      EXPECT_TRUE(seen.insert(l).second) << "twice: " << l;
    }
  }
  // Adding or removing a label means updating this total. The checks on the first and last entries
  // below likewise fix the ends of both tables.
  EXPECT_EQ(total, 139u);
  EXPECT_EQ(detail::LABELS.front().field, "address");
  EXPECT_EQ(detail::LABELS.back().field, "document_number");

  EXPECT_EQ(detail::ALL.front().label, "NUMERO DE IDENTIFICACION");
  EXPECT_EQ(detail::ALL.front().field, "personal_number");
  EXPECT_EQ(detail::ALL.back().label, "NIE");
  EXPECT_EQ(detail::ALL.back().field, "personal_number");
  // Longer labels must come first so that a short one does not claim a text that starts with a
  // longer one: "NOMBRE" has to be tried before "NOM". Labels of equal length pass in any order,
  // since the comparison is strict.
  EXPECT_TRUE(std::is_sorted(
      detail::ALL.begin(), detail::ALL.end(),
      [](const detail::LabelPair& a, const detail::LabelPair& b) { return a.label.size() > b.label.size(); }));

  EXPECT_EQ(detail::max_lines("address"), 3);
  EXPECT_EQ(detail::max_lines("place_of_birth"), 2);
  EXPECT_EQ(detail::max_lines("surname"), 1);
  EXPECT_TRUE(detail::is_ignored("parents"));
  EXPECT_FALSE(detail::is_ignored("surname"));
}

// Distinguishes two outcomes that look alike. No result means that the box is not a caption, while
// a field with an empty value means a caption whose value must be looked for in other boxes.
TEST(VisualLabels, MatchLabel) {
  struct Case {
    const char* in;
    std::optional<std::pair<std::string_view, std::string>> want;
  };
  using P = std::pair<std::string_view, std::string>;
  // Matching works on the normal form, but the value is cut from the original text, so "GARCÍA"
  // keeps its accent. A label must end at a word boundary, which is why "DNI12345678Z" is no
  // caption while "DNI 12345678Z" is. Further labels of the same field are consumed after the
  // first: "APELLIDOS / SURNAME / NOM GARCIA" leaves just "GARCIA". The tab before "Juan" stays,
  // as trimming does not cover it.
  const Case cases[] = {
      {"Apellidos: García", P{"surname", "García"}},
      {"APELLIDOS/SURNAME", P{"surname", ""}},
      {"NOM DE FAMILLE/SURNAME", P{"surname", ""}},
      {"APELLIDOS / SURNAME / NOM GARCIA", P{"surname", "GARCIA"}},
      {"APELLIDOS / SURNAME: GARCÍA", P{"surname", "GARCÍA"}},
      {"NOMBRE / GIVEN NAMES: JUAN", P{"given_names", "JUAN"}},
      {"NOMBRE JUAN", P{"given_names", "JUAN"}},
      {"DNI NUM 12345678Z", P{"personal_number", "12345678Z"}},
      {"DNI 12345678Z", P{"personal_number", "12345678Z"}},
      {"DNI12345678Z", std::nullopt},
      {"Hijo/a de: Juan y María", P{"parents", "Juan y María"}},
      {"VALABLE JUSQU'AU 12.05.2031", P{"expiry_date", "12.05.2031"}},
      {"- Apellidos: García", P{"surname", "García"}},
      {"  Domicilio:  Calle Mayor 1  ", P{"address", "Calle Mayor 1"}},
      {"Nombre\tJuan", P{"given_names", "\tJuan"}},
      {"Sexo: SEX", P{"sex", ""}},
      {"APELLIDOSØGARCIA", P{"surname", ""}},
      {"NOMÆ: X", P{"surname", "X"}},
      {"", std::nullopt},
      {"PŁEĆ", std::nullopt},
      {"GARCÍA", std::nullopt},
      // Other languages, and the longer of two labels that share a start.
      {"Date of birth 12 MAY 1990", P{"birth_date", "12 MAY 1990"}},
      {"Expiry date: 01/02/2030", P{"expiry_date", "01/02/2030"}},
      {"Lieu de naissance : Lyon", P{"place_of_birth", "Lyon"}},
      {"Nom de famille: Dupont", P{"surname", "Dupont"}},
      {"Prénoms: Zoé", P{"given_names", "Zoé"}},
      {"Luogo di nascita ROMA", P{"place_of_birth", "ROMA"}},
      {"Cognome/Surname/Nom ROSSI", P{"surname", "ROSSI"}},
      {"Staatsangehörigkeit: DEUTSCH", P{"nationality", "DEUTSCH"}},
      {"Gültig bis 31.12.2030", P{"expiry_date", "31.12.2030"}},
      {"Geburtsort BERLIN", P{"place_of_birth", "BERLIN"}},
      {"Naturalidade: Lisboa", P{"place_of_birth", "Lisboa"}},
      {"Data de emissão 01.01.2020", P{"issue_date", "01.01.2020"}},
      {"Miejsce urodzenia WARSZAWA", P{"place_of_birth", "WARSZAWA"}},
      {"Adres zameldowania: ul. Długa 5", P{"address", "ul. Długa 5"}},
      {"Dirección de residencia: Calle 5", P{"address", "Calle 5"}},
      {"Número de identificación 1234567", P{"personal_number", "1234567"}},
      {"Geslacht/Sex: V", P{"sex", "V"}},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::match_label(c.in), c.want) << c.in;
}

TEST(VisualLabels, StripAfterLabel) {
  struct Case {
    const char* text;
    const char* lbl;
    const char* want;
  };
  // The label is passed in normal form while the text keeps its case and accents, and punctuation
  // is trimmed from both ends of what remains. An empty result can mean either that nothing
  // follows the label or that the label could not be cut off, so a caller cannot tell these apart.
  const Case cases[] = {
      {"APELLIDOS / SURNAME: GARCÍA", "APELLIDOS", "GARCÍA"},
      {"  Apellidos :. García -", "APELLIDOS", "García"},
      {"APELLIDOS", "APELLIDOS", ""},
      {"APELLIDOSX", "APELLIDOS", ""},  // the label runs on into a letter
      {"NOMBRE JUAN", "NOM", ""},       // no prefix normalises to exactly NOM here
      {"NOMBRE JUAN", "NOMBRE", "JUAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::strip_after_label(c.text, c.lbl), c.want) << c.text;
}

TEST(VisualLabels, ChainedLabelsOfAHugeTextAreEatenWithoutDeepRecursion) {
  std::string s;
  // Yields 360000 bytes of captions before the single value. Handling each chained label with a
  // nested call would need about 60000 stack frames; the last "M" must still come out as the
  // value.
  for (int i = 0; i < 60000; ++i) s += "SEX / ";
  const auto m = detail::match_label(s + "M");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->first, "sex");
  EXPECT_EQ(m->second, "M");
}

// ---------------------------------------------------------------------------------------------
// Dates and values

TEST_F(VisualFixedDate, ParseDate) {
  struct Case {
    const char* in;
    std::optional<std::string> want;
  };
  // Day comes before month, and the year decides the century: up to the pivot it is 20xx, above it
  // 19xx, so 46 gives 2046 and 47 gives 1947. A four-digit "0085" counts as 85, whereas "123"
  // stays year 123. The search is not anchored, so "123.04.2020" matches from its second digit as
  // 23 April. If the first match is an impossible date, no later one is tried. JUIN and JUIL show
  // that three letters are not enough to tell every month apart.
  const Case cases[] = {
      // numeric
      {"12.05.2031", "2031-05-12"},
      {"1/2/2003", "2003-02-01"},
      {"07-11-1999", "1999-11-07"},
      {"12 05 1980", "1980-05-12"},
      {"12\t05\u00A01980", "1980-05-12"},
      {"12 . / 05 -- 1980", "1980-05-12"},
      {"\u0661\u0662.\u0660\u0665.\u0661\u0669\u0668\u0660", "1980-05-12"},  // Arabic-Indic digits
      {"nacido el 3.4.1970 en Lugo", "1970-04-03"},
      // two-digit years about the pivot (46 in 2026)
      {"12.05.46", "2046-05-12"},
      {"12.05.47", "1947-05-12"},
      {"01.01.00", "2000-01-01"},
      {"12.05.0085", "1985-05-12"},
      {"12.05.123", "0123-05-12"},
      {"12.05.19801", "1980-05-12"},
      // month names
      {"12 ENE 2020", "2020-01-12"},
      {"12-ene-2020", "2020-01-12"},
      {"12 ENERO 2020", "2020-01-12"},
      {"5 SEPT 2001", "2001-09-05"},
      {"5 SEPTEMBER 2001", "2001-09-05"},
      {"1 DIC 1999", "1999-12-01"},
      {"3 ago 2010", "2010-08-03"},
      {"3 AUG 2010", "2010-08-03"},
      {"9 Oct 2011", "2011-10-09"},
      {"14 JUL 1995", "1995-07-14"},
      {"14 JUIL 1995", "1995-07-14"},
      {"14 JUILLET 1995", "1995-07-14"},
      {"2 JUIN 1995", "1995-06-02"},
      {"2 JUN 1995", "1995-06-02"},
      {"8 AVR 2000", "2000-04-08"},
      {"8 FEV 2000", "2000-02-08"},
      {"8 MRZ 2000", "2000-03-08"},
      {"8 OKT 2000", "2000-10-08"},
      {"8 DEZ 2000", "2000-12-08"},
      {"8 MAI 2000", "2000-05-08"},
      {"8 GEN 2000", "2000-01-08"},
      {"8 MAG 2000", "2000-05-08"},
      {"8 GIU 2000", "2000-06-08"},
      {"8 LUG 2000", "2000-07-08"},
      {"8 SET 2000", "2000-09-08"},
      {"8 OTT 2000", "2000-10-08"},
      {"8 ABR 2000", "2000-04-08"},
      // no value
      {"12 ENE/JAN 2020", std::nullopt},
      {"12 AOÛT 2020", std::nullopt},
      {"12 XYZ 2020", std::nullopt},
      {"12 OUT 2020", std::nullopt},
      {"12 MA 2020", std::nullopt},
      {"31.02.2020 01.03.2020", std::nullopt},
      {"29.02.2021", std::nullopt},
      {"29.02.2020", "2020-02-29"},
      {"00.05.2020", std::nullopt},
      {"12.00.2020", std::nullopt},
      {"12.13.2020", std::nullopt},
      {"32.01.2020", std::nullopt},
      {"", std::nullopt},
      {"2020", std::nullopt},
      {"12.05.2", std::nullopt},
      {"123.04.2020", "2020-04-23"},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::parse_date(c.in), c.want) << c.in;
}

TEST_F(VisualFixedDate, TwoDigitYearsFollowToday) {
  // Replaces the day set by the fixture. The day changes several times within this test, so the
  // pivot must be worked out afresh on each call. It lies 20 years ahead: 79 + 20 = 99 here, 98
  // for 2078 and 23 for 2003, where 24 therefore falls back to 1924.
  today(2079, 6, 1);  // the pivot is 99: every two-digit year is this century
  EXPECT_EQ(detail::parse_date("12.05.99"), "2099-05-12");
  today(2078, 6, 1);
  EXPECT_EQ(detail::parse_date("12.05.99"), "1999-05-12");
  EXPECT_EQ(detail::parse_date("12.05.98"), "2098-05-12");
  today(2003, 1, 1);
  EXPECT_EQ(detail::parse_date("12.05.24"), "1924-05-12");
  EXPECT_EQ(detail::parse_date("12.05.23"), "2023-05-12");
}

TEST(VisualDates, PatternAgreesWithTheRegularExpression) {
  // The reference for the search in DATE_RE. Both must agree on which match is found first and on
  // how many digits each group takes, not merely on whether there is a match.
  const t::Regex re("(\\d{1,2})[\\s./-]+(\\d{1,2}|[A-Za-z]{3,})[\\s./-]+(\\d{2,4})");
  // Holds few characters, so that random strings hit the pattern often. The Arabic-Indic digit and
  // the U+001C separator test the Unicode meaning of digit and blank, and É must not count as a
  // month letter.
  const std::u32string pool = U"0123456789\u0663 ./-\t\u001CaZeNE\u00C9";
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  std::uniform_int_distribution<int> len(0, 20);
  int matched = 0;
  for (int i = 0; i < 20000; ++i) {
    std::u32string s;
    for (int n = len(rng); n > 0; --n) s.push_back(pool[pick(rng)]);
    const auto want = re.search(t::encode(s));
    const auto got = detail::DATE_RE.search(s);
    ASSERT_EQ(got.has_value(), want.has_value()) << t::encode(s);
    if (!got) continue;
    ++matched;
    // One search runs over code points and the other over UTF-8, so both have to report the start
    // in the same unit. The two-byte characters in the pool would reveal a difference as soon as
    // one stands before a match.
    EXPECT_EQ(got->start, want->start) << t::encode(s);
    EXPECT_EQ(t::encode(got->day), want->str(1)) << t::encode(s);
    EXPECT_EQ(t::encode(got->month), want->str(2)) << t::encode(s);
    EXPECT_EQ(t::encode(got->year), want->str(3)) << t::encode(s);
  }
  // Guards against an empty success: if hardly any string matched, the comparisons of the groups
  // above would have checked next to nothing.
  EXPECT_GT(matched, 500);
}

TEST_F(VisualFixedDate, Clean) {
  using L = std::vector<std::string>;
  struct Case {
    const char* field;
    L lines;
    std::optional<std::string> want;
  };
  // How lines are combined depends on the field. Dates and names are joined with a space,
  // addresses and birth places with a comma, dropping blank lines but keeping repeated ones. The
  // document number comes from the first line alone. Numbers are upper-cased, reduced to A-Z and
  // 0-9, and need 5 to 20 characters for document_number: "AB12" fails with 4 and the 21-character
  // row fails too. Sex takes the first letter and accepts M, F, H or X, so "Mujer" gives M and "V"
  // gives nothing.
  const Case cases[] = {
      {"surname", {}, std::nullopt},
      {"surname", {":", " - ", " .:-. "}, std::nullopt},
      {"surname", {"\t"}, "\t"},  // only the four characters are stripped
      {"birth_date", {"12", "ENE 2020"}, "2020-01-12"},
      {"expiry_date", {": 01.02.2030 ."}, "2030-02-01"},
      {"issue_date", {"no date"}, std::nullopt},
      {"document_number", {" ab-12 345 "}, "AB12345"},
      {"document_number", {"AB12"}, std::nullopt},
      {"document_number", {"ABCDEFGHIJ0123456789"}, "ABCDEFGHIJ0123456789"},
      {"document_number", {"ABCDEFGHIJ0123456789K"}, std::nullopt},
      {"document_number", {"XY123", "ZZZZZZZ"}, "XY123"},
      {"personal_number", {"12.345.678-Z"}, "12345678Z"},
      {"personal_number", {"straße 12"}, "STRASSE12"},
      {"personal_number", {"ÑÑ1234"}, std::nullopt},  // accented letters are dropped
      {"sex", {"F/F"}, "F"},
      {"sex", {"m"}, "M"},
      {"sex", {"H"}, "H"},
      {"sex", {"X"}, "X"},
      {"sex", {"V"}, std::nullopt},
      {"sex", {"¿?"}, std::nullopt},
      {"sex", {"- Mujer"}, "M"},
      {"address", {"CALLE MAYOR 1", "MADRID"}, "CALLE MAYOR 1, MADRID"},
      {"place_of_birth", {"SEVILLA", "", "SEVILLA"}, "SEVILLA, SEVILLA"},
      {"surname", {"CALLE MAYOR 1", "MADRID"}, "CALLE MAYOR 1 MADRID"},
      {"nationality", {" ESP. "}, "ESP"},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::clean(c.field, c.lines), c.want) << c.field;
}

TEST(VisualValues, IsMrz) {
  struct Case {
    std::string in;
    bool want;
  };
  // A line counts as machine-readable when it has at least three fillers and at least 20
  // characters, spaces not included. The rows sit on both edges: 16 letters and three fillers make
  // 19 and fail, 17 make 20 and pass. Length is measured in code points, because accented letters
  // take two bytes and would otherwise reach 20 too early.
  const Case cases[] = {
      {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<", true},
      {"L898902C36UTO7408122F1204159ZE184226B<<<<<10", true},
      {"IDESPBAA000589<99999999R<<<<<", true},
      {"ABCDEFGHIJKLMNOPQR<<", false},                 // two fillers
      {"ABCDEFGHIJKLMNOP<<<", false},                  // 19 characters
      {"ABCDEFGHIJKLMNOPQ<<<", true},                  // 20
      {"A B C D E F G H I J K L M N O P <<<", false},  // spaces do not count
      {"ÁÉÍÓÚÁÉÍÓÚÁÉÍÓÚÁÉ<<<", true},
      {"ÁÉÍÓÚÁÉÍÓÚ<<<", false},  // 23 bytes but 13 code points
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::is_mrz(c.in), c.want) << c.in;
}

// ---------------------------------------------------------------------------------------------
// Page layouts

TEST_F(VisualFixedDate, WholePages) {
  struct Page {
    const char* name;
    std::vector<TextBox> boxes;
    Fields want;
  };
  // The expected lists follow the order in which the caption boxes are given, not their height on
  // the page: the passport number is printed near the top but comes last because its box is listed
  // late. Titles such as "ESPAÑA" yield no field. Repeated lines like the second "MADRID" are real
  // content and must not be merged away.
  const Page pages[] = {
      {"Spanish identity card, front",
       {
           box("ESPAÑA", 40, 10, 160, 30),
           box("DOCUMENTO NACIONAL DE IDENTIDAD", 200, 10, 600, 30),
           box("DNI 12345678Z", 40, 40, 220, 60),
           box("APELLIDOS", 300, 100, 420, 118),
           box("GARCÍA LÓPEZ", 300, 122, 460, 140),
           box("NOMBRE", 300, 150, 380, 166),
           box("MARÍA JOSÉ", 300, 170, 440, 188),
           box("SEXO", 300, 220, 350, 236),
           box("NACIONALIDAD", 400, 220, 520, 236),
           box("F", 300, 240, 315, 258),
           box("ESP", 400, 240, 450, 258),
           box("FECHA DE NACIMIENTO", 300, 270, 500, 286),
           box("VALIDO HASTA", 540, 270, 660, 286),
           box("15 03 1985", 300, 290, 420, 308),
           box("01 01 2031", 540, 290, 660, 308),
           box("NUM SOPORTE", 300, 320, 420, 336),
           box("ABC123456", 300, 340, 420, 358),
       },
       {
           {"personal_number", "12345678Z"},
           {"surname", "GARCÍA LÓPEZ"},
           {"given_names", "MARÍA JOSÉ"},
           {"sex", "F"},
           {"nationality", "ESP"},
           {"birth_date", "1985-03-15"},
           {"expiry_date", "2031-01-01"},
           {"document_number", "ABC123456"},
       }},
      {"Spanish identity card, back, with its MRZ",
       {
           box("DOMICILIO", 40, 40, 160, 58),
           box("C/ MAYOR 12, 3º B", 40, 62, 300, 80),
           box("MADRID", 40, 84, 140, 102),
           box("MADRID", 40, 106, 140, 124),
           box("LUGAR DE NACIMIENTO", 40, 134, 260, 152),
           box("SEVILLA", 40, 156, 150, 174),
           box("SEVILLA", 40, 178, 150, 196),
           box("HIJO/A DE:", 40, 206, 160, 224),
           box("JUAN / MARÍA", 40, 228, 200, 246),
           // The MRZ lies right under the parents' names: no line of it is a value.
           box("IDESPBAA000589<99999999R<<<<<<", 40, 250, 500, 270),
           box("8001014F3101010ESP<<<<<<<<<<<6", 40, 272, 500, 292),
           box("GARCIA<LOPEZ<<MARIA<JOSE<<<<<<", 40, 294, 500, 314),
       },
       {
           {"address", "C/ MAYOR 12, 3º B, MADRID, MADRID"},
           {"place_of_birth", "SEVILLA, SEVILLA"},
       }},
      {"passport data page with bilingual captions",
       {
           box("PASAPORTE / PASSPORT", 300, 40, 560, 60),
           box("Apellidos / Surname", 300, 100, 520, 118),
           box("GARCÍA MARTÍNEZ", 300, 122, 480, 142),
           box("Nombre / Given names", 300, 150, 520, 168),
           box("JOSÉ ÁNGEL", 300, 172, 440, 190),
           box("Nacionalidad / Nationality", 300, 200, 560, 218),
           box("ESPAÑOLA", 300, 222, 420, 240),
           box("Fecha de nacimiento / Date of birth", 300, 250, 620, 268),
           box("03 04 1980", 300, 272, 420, 290),
           box("Sexo / Sex", 300, 300, 400, 318),
           box("Lugar de nacimiento / Place of birth", 420, 300, 700, 318),
           box("M", 300, 322, 315, 340),
           box("MADRID", 420, 322, 520, 340),
           box("Fecha de expedición / Date of issue", 300, 350, 620, 368),
           box("10 06 2020", 300, 372, 420, 390),
           box("Fecha de caducidad / Date of expiry", 300, 400, 620, 418),
           box("10 06 2030", 300, 422, 420, 440),
           box("PASSPORT NO", 650, 100, 780, 118),
           box("PAA123456", 650, 122, 780, 140),
           box("P<ESPGARCIA<MARTINEZ<<JOSE<ANGEL<<<<<<<<<<<", 20, 500, 840, 524),
           box("PAA1234564ESP8004038M3006101<<<<<<<<<<<<<<00", 20, 528, 840, 552),
       },
       {
           {"surname", "GARCÍA MARTÍNEZ"},
           {"given_names", "JOSÉ ÁNGEL"},
           {"nationality", "ESPAÑOLA"},
           {"birth_date", "1980-04-03"},
           {"sex", "M"},
           {"place_of_birth", "MADRID"},
           {"issue_date", "2020-06-10"},
           {"expiry_date", "2030-06-10"},
           {"document_number", "PAA123456"},
       }},
  };
  for (const auto& p : pages) EXPECT_EQ(items_of(extract_visual_fields(p.boxes)), p.want) << p.name;
}

// Traces the search for a value step by step: first the rest of the caption's own box, then the
// boxes below, then those to the right. The cases move one box across a limit at a time, so a
// changed comparison shows up as one named failure.
TEST_F(VisualFixedDate, WhereAValueIsTaken) {
  using B = std::vector<TextBox>;
  struct Case {
    const char* what;
    B boxes;
    Fields want;
  };
  // The position limits are strict, except for the gap, where exactly 36 is still accepted. With a
  // caption at x0 = 50, a box at -7.5 is 57.5 away and is refused. On the right, a start at 280 is
  // 160 = 8 * 20 past the caption and fails, while 279 passes; tops 12 apart with equal heights
  // put the centres exactly 0.6 * 20 apart and fail as well. The right side is consulted only when
  // nothing below qualifies.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"no label", {box("GARCÍA", 0, 0, 100, 20), box("MADRID", 0, 30, 100, 50)}, {}},
      {"inline", {box("Apellidos: García", 0, 0, 200, 20)}, {{"surname", "García"}}},
      {"label with no value", {box("APELLIDOS", 50, 100, 200, 120)}, {}},
      // h = 20: below needs 110 < y0 < 180 and |x0 - 50| < 57.5, and a gap of at most 36.
      {"below, last gap taken",
       {box("APELLIDOS", 50, 100, 200, 120), box("GARCIA", 107, 156, 200, 176)},
       {{"surname", "GARCIA"}}},
      {"below, gap too wide", {box("APELLIDOS", 50, 100, 200, 120), box("GARCIA", 50, 157, 200, 177)}, {}},
      {"below, too far left", {box("APELLIDOS", 50, 100, 200, 120), box("GARCIA", -7.5, 125, 100, 145)}, {}},
      {"below, beside the top", {box("APELLIDOS", 50, 100, 200, 120), box("GARCIA", 50, 110, 200, 130)}, {}},
      {"below, the nearest top first",
       {box("APELLIDOS", 50, 100, 200, 120), box("SECOND", 50, 150, 200, 170), box("FIRST", 50, 124, 200, 144)},
       {{"surname", "FIRST"}}},
      {"one empty line between: the right side is searched",
       {box("SEXO", 50, 100, 120, 120), box("M", 50, 160, 70, 180), box("F", 130, 102, 145, 122)},
       {{"sex", "F"}}},
      // Right: x0 > x1 - 2, centres less than 0.6 h apart, x0 - x1 < 8 h.
      {"right, 1 px inside", {box("Sexo", 50, 100, 120, 120), box("M", 119, 100, 135, 120)}, {{"sex", "M"}}},
      {"right, 2 px inside", {box("Sexo", 50, 100, 120, 120), box("M", 118, 100, 135, 120)}, {}},
      {"right, too far", {box("Sexo", 50, 100, 120, 120), box("M", 280, 100, 295, 120)}, {}},
      {"right, within reach", {box("Sexo", 50, 100, 120, 120), box("M", 279, 100, 295, 120)}, {{"sex", "M"}}},
      {"right, off the line", {box("Sexo", 50, 100, 120, 120), box("M", 130, 112, 145, 132)}, {}},
      {"right, smaller x0 wins",
       {box("Sexo", 50, 100, 120, 120), box("X", 200, 100, 215, 120), box("F", 150, 100, 165, 120)},
       {{"sex", "F"}}},
      {"right, equal x0: input order",
       {box("Sexo", 50, 100, 120, 120), box("F", 150, 100, 165, 120), box("M", 150, 101, 165, 121)},
       {{"sex", "F"}}},
      {"a label box is never a value to the right",
       {box("Sexo", 50, 100, 120, 120), box("NACIONALIDAD", 150, 100, 300, 120)},
       {}},
      {"a single-line field with an inline value looks no further",
       {box("SEXO: ?", 50, 100, 120, 120), box("M", 50, 124, 70, 144), box("F", 130, 100, 145, 120)},
       {}},
      {"a date that is no date",
       {box("FECHA DE NACIMIENTO XX", 50, 100, 300, 120), box("01.01.1990", 50, 124, 200, 144)},
       {}},
      {"a later label box of the same field gets its turn",
       {box("FECHA DE NACIMIENTO XX", 50, 100, 300, 120), box("DATE OF BIRTH", 400, 100, 560, 120),
        box("02.02.1992", 400, 124, 520, 144)},
       {{"birth_date", "1992-02-02"}}},
      {"two labels of one field: the first that yields wins",
       {box("APELLIDOS", 50, 100, 200, 120), box("PÉREZ", 50, 124, 200, 144), box("SURNAME", 400, 100, 520, 120),
        box("PEREZ", 400, 124, 520, 144)},
       {{"surname", "PÉREZ"}}},
      {"one box, two fields",
       {box("NACIONALIDAD", 300, 100, 450, 120), box("LUGAR DE NACIMIENTO", 50, 124, 290, 144),
        box("ESPAÑOLA", 300, 124, 420, 144)},
       {{"nationality", "ESPAÑOLA"}, {"place_of_birth", "ESPAÑOLA"}}},
      {"zero-height label: h is 1",
       {box("SEXO", 50, 100, 90, 100), box("F", 95, 99.5, 100, 100.5), box("M", 50, 101, 60, 102)},
       {{"sex", "M"}}},
      {"an MRZ line under a label is no value",
       {box("APELLIDOS", 50, 100, 200, 120), box("P<ESPGARCIA<<JUAN<<<<<<<<<<<<<<<<<<<<<<<<<", 50, 124, 800, 144)},
       {}},
      {"blank boxes take no part",
       {box("APELLIDOS", 50, 100, 200, 120), box(" \t\u3000", 50, 124, 200, 144), box("GARCIA", 50, 150, 200, 170)},
       {{"surname", "GARCIA"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(items_of(extract_visual_fields(c.boxes)), c.want) << c.what;
}

TEST_F(VisualFixedDate, AddressLines) {
  const TextBox label = box("DOMICILIO", 40, 40, 160, 58);  // h = 18
  // Each line starts 4 below the end of the one before, well within the gap allowed for a height
  // of 18. There are four candidates but an address holds three lines, so "ESPAÑA" must be left
  // out even though it is close enough.
  const std::vector<TextBox> lines = {box("CALLE MAYOR 1", 40, 62, 300, 80), box("28013 MADRID", 40, 84, 200, 102),
                                      box("MADRID", 40, 106, 140, 124), box("ESPAÑA", 40, 128, 140, 146)};

  EXPECT_EQ(extract_visual_fields({label, lines[0], lines[1], lines[2], lines[3]}).text("address"),
            "CALLE MAYOR 1, 28013 MADRID, MADRID");
  // A caption right after the second line ends the address, even one whose field is never read.
  for (const char* caption : {"LUGAR DE NACIMIENTO", "HIJO/A DE"}) {
    // The caption stands exactly where the third address line would be. "HIJO/A DE" belongs to the
    // ignored field parents, so ignoring a field means its value is not reported, while its
    // caption still has to be recognised as the end of the lines above.
    EXPECT_EQ(extract_visual_fields({label, lines[0], lines[1], box(caption, 40, 106, 240, 124)}).text("address"),
              "CALLE MAYOR 1, 28013 MADRID")
        << caption;
  }
  // An inline value leaves room for two more lines.
  EXPECT_EQ(extract_visual_fields({box("DOMICILIO: C/ MAYOR 1", 40, 40, 300, 58), lines[1], lines[2], lines[3]})
                .text("address"),
            "C/ MAYOR 1, 28013 MADRID, MADRID");
}

// ---------------------------------------------------------------------------------------------
// Bad input

TEST_F(VisualFixedDate, BadBoxes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string huge(200000, 'X');
  // Mixes broken text with broken geometry in one call, since a single bad box must not spoil the
  // values of the others. The infinite box has no expectation of its own below; it only has to be
  // survived. In the first caption the literal is split so that the "a" is not read as part of the
  // hex escape.
  const std::vector<TextBox> boxes = {
      box("", 0, 0, 0, 0),
      box("Apellidos: Garc\xED"
          "a",
          0, 0, 200, 20),  // invalid UTF-8 inside the value
      box("NOMBRE " + huge, 0, 30, 200, 50),
      box("SEXO", 300, 200, 250, 180),  // inverted: h becomes 1
      box("DOMICILIO", nan, nan, nan, nan),
      box("NACIONALIDAD", -inf, -inf, inf, inf),
      box("\xC3\x28\xA0\xA1", 10, 10, 10, 10),
      box(std::string(50000, '\xCC'), 0, 60, 100, 80),
  };
  const FieldRecord r = extract_visual_fields(boxes);
  // The stray byte becomes one replacement character and the letter after it is kept, so a damaged
  // value is still reported instead of being dropped.
  EXPECT_EQ(r.text("surname"), "Garc\uFFFDa");
  // Names have no upper length, so all 200000 characters come back unshortened.
  EXPECT_EQ(r.text("given_names"), huge);
  // With its height forced to 1, the reach of this caption is tiny and no other box falls within
  // it. The address caption has NaN coordinates, and as comparisons with NaN are false, no box can
  // satisfy its position tests. Both fields are therefore absent, not stored as empty.
  EXPECT_FALSE(r.contains("sex"));
  EXPECT_FALSE(r.contains("address"));
}

// Runs a crowded random page and checks properties that must hold for any layout, because exact
// values would depend on how the standard library turns the generator's output into coordinates.
TEST_F(VisualFixedDate, ManyBoxesOfEveryKind) {
  const char* const texts[] = {
      "APELLIDOS",
      "NOMBRE",
      "SEXO",
      "DOMICILIO",
      "LUGAR DE NACIMIENTO",
      "FECHA DE NACIMIENTO",
      "DNI",
      "HIJO/A DE",
      "GARCÍA",
      "M",
      "12.05.1980",
      "12345678Z",
      "CALLE MAYOR 1",
      "",
      " ",
      "\xFF\xFE",
      "IDESPBAA000589<99999999R<<<<<<",
      "Sexo: F",
      "Apellidos / Surname",
      "12 ENE 2020",
      "ÅÄÖ ½ ﬁ",
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::mt19937 rng(3);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(texts) - 1);
  std::uniform_real_distribution<double> pos(0, 1000);
  // Negative sizes are wanted: about a quarter of the boxes get a bottom above their top, and the
  // same share get a right edge left of their start.
  std::uniform_real_distribution<double> size(-20, 60);
  std::uniform_int_distribution<int> odd(0, 49);
  std::vector<TextBox> boxes;
  for (int i = 0; i < 2000; ++i) {
    const double x0 = pos(rng), y0 = pos(rng);
    TextBox b = box(texts[pick(rng)], x0, y0, x0 + 4 * size(rng), y0 + size(rng));
    // Each of the two defects hits about one box in 50. They are drawn separately, so one box can
    // have a NaN bottom and zero width together.
    if (odd(rng) == 0) b.y1 = nan;
    if (odd(rng) == 1) b.x1 = b.x0;
    boxes.push_back(std::move(b));
  }
  const FieldRecord r = extract_visual_fields(boxes);

  // The complete set of fields that may be reported. The name parents is missing on purpose: its
  // caption "HIJO/A DE" is among the random texts, yet it must not appear in the record.
  const std::set<std::string> allowed = {"address",    "place_of_birth",  "surname",        "given_names",
                                         "birth_date", "expiry_date",     "issue_date",     "nationality",
                                         "sex",        "personal_number", "document_number"};
  // Without this the loop below could pass on an empty record. Texts such as "Sexo: F" carry their
  // value inside the box, so some fields are found wherever the boxes land.
  EXPECT_FALSE(r.empty());
  for (const auto& [k, v] : r) {
    EXPECT_TRUE(allowed.count(k)) << k;
    const std::string* s = as_text(v);
    // Has to abort the test rather than just note the failure, because the following checks
    // dereference the pointer.
    ASSERT_NE(s, nullptr) << k;
    EXPECT_FALSE(s->empty()) << k;
    // Sanitising a stored value again must change nothing, which shows that the invalid bytes
    // among the inputs were dealt with before the value was stored.
    EXPECT_EQ(t::sanitize(*s), *s) << k;
  }
}
