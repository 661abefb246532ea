// The zone formats, OCR damage, the dispatch by length and the search among page lines.
#include <gtest/gtest.h>

#include <random>

#include "pellaro/base/calendar.h"
#include "pellaro/mrz/checks.h"
#include "pellaro/mrz/detail.h"
#include "pellaro/mrz/parse.h"
#include "support/fixed_today.h"

using namespace pellaro;
using namespace pellaro::mrz;
using pellaro::support::FixedToday;

namespace {

// GoogleTest builds a new fixture for each test, so the pinned date is in place before the body
// runs and is released afterwards. The aliases below reuse the class under other suite names,
// which groups the tests without repeating the set-up.
class MrzParse : public ::testing::Test {
 protected:
  FixedToday today_{calendar::Date{2026, 3, 15}};
};
using MrzDamage = MrzParse;
using MrzDispatch = MrzParse;
using MrzSearch = MrzParse;

// The published specimens of the five formats (holder ERIKSSON, ANNA MARIA, of Utopia).
const std::string TD3_1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
// Reads as number L898902C3 with digit 6, nationality UTO, birth 740812 with digit 2, sex F,
// expiry 120415 with digit 9, fourteen places of personal number with digit 1, and the composite
// digit 0: 44 characters. Many damaged lines below are this one with a few characters changed.
const std::string TD3_2 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
// The number D23145890 starts at position 5 and its digit 7 follows: the weighted sum is 207. The
// remaining fifteen places are optional data.
const std::string TD1_1 = "I<UTOD231458907<<<<<<<<<<<<<<<";
const std::string TD1_2 = "7408122F1204159UTO<<<<<<<<<<<6";
const std::string TD1_3 = "ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
const std::string TD2_1 = "I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<";
const std::string TD2_2 = "D231458907UTO7408122F1204159<<<<<<<6";
const std::string MRVA_1 = "V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
// The 28 places up to the expiry digit match the passport line; the last sixteen are optional data
// with no digit of their own.
const std::string MRVA_2 = "L8988901C4XXX4009078F96121096ZE184226B<<<<<<";
const std::string MRVB_1 = "V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<";
const std::string MRVB_2 = "L8988901C4XXX4009078F9612109<<<<<<<<";

// Names and outcomes are compared separately, so a failure shows whether the set of checks or a
// result is wrong. Both helpers keep the order of the checks.
std::vector<std::string> names_of(const Checks& checks) {
  std::vector<std::string> out;
  for (const auto& c : checks) out.push_back(c.first);
  return out;
}

std::vector<bool> passes_of(const Checks& checks) {
  std::vector<bool> out;
  for (const auto& c : checks) out.push_back(c.second);
  return out;
}

// These lists fix the order in which checks are reported. Passports have five, cards lack the
// personal number, and visas lack the composite as well. The highest possible score therefore
// differs by format, which matters when find_mrz compares zones.
const std::vector<std::string> TD3_CHECKS{"document_number", "birth_date", "expiry_date", "personal_number",
                                          "composite"};
const std::vector<std::string> CARD_CHECKS{"document_number", "birth_date", "expiry_date", "composite"};
const std::vector<std::string> VISA_CHECKS{"document_number", "birth_date", "expiry_date"};

}  // namespace

TEST_F(MrzParse, PublishedSpecimensOfAllFiveFormats) {
  struct Case {
    std::vector<std::string> lines;
    const char* format;
    const char* type;
    const char* code;
    const char* number;
    const char* nationality;
    const char* nationality_name;
    const char* birth;
    const char* expiry;
    const char* optional;
    const char* personal;
    std::vector<std::string> checks;
  };
  // The field after the expiry digit lands in different places: a passport's ZE184226B becomes the
  // personal number and leaves the optional data empty, while the visa's 6ZE184226B becomes
  // optional data and leaves the personal number empty. The visas also show the birth century at
  // work, since 40 is later than 26 and so gives 1940.
  const Case cases[] = {
      {{TD3_1, TD3_2},
       "TD3",
       "Pasaporte",
       "P",
       "L898902C3",
       "UTO",
       "UTO",
       "1974-08-12",
       "2012-04-15",
       "",
       "ZE184226B",
       TD3_CHECKS},
      {{TD1_1, TD1_2, TD1_3},
       "TD1",
       "Documento de identidad",
       "I",
       "D23145890",
       "UTO",
       "UTO",
       "1974-08-12",
       "2012-04-15",
       "",
       "",
       CARD_CHECKS},
      {{TD2_1, TD2_2},
       "TD2",
       "Documento de identidad",
       "I",
       "D23145890",
       "UTO",
       "UTO",
       "1974-08-12",
       "2012-04-15",
       "",
       "",
       CARD_CHECKS},
      {{MRVA_1, MRVA_2},
       "MRV-A",
       "Visado",
       "V",
       "L8988901C",
       "XXX",
       "Nacionalidad no especificada",
       "1940-09-07",
       "1996-12-10",
       "6ZE184226B",
       "",
       VISA_CHECKS},
      {{MRVB_1, MRVB_2},
       "MRV-B",
       "Visado",
       "V",
       "L8988901C",
       "XXX",
       "Nacionalidad no especificada",
       "1940-09-07",
       "1996-12-10",
       "",
       "",
       VISA_CHECKS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const auto r = parse_mrz(c.lines);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->format, c.format);
    EXPECT_EQ(r->document_type, c.type);
    EXPECT_EQ(r->document_code, c.code);
    EXPECT_EQ(r->issuing_country, "UTO");
    EXPECT_EQ(r->issuing_country_name, "UTO");
    EXPECT_EQ(r->surname, "ERIKSSON");
    EXPECT_EQ(r->given_names, "ANNA MARIA");
    EXPECT_EQ(r->document_number, c.number);
    EXPECT_EQ(r->nationality, c.nationality);
    EXPECT_EQ(r->nationality_name, c.nationality_name);
    EXPECT_EQ(r->birth_date, c.birth);
    EXPECT_EQ(r->sex, "F");
    EXPECT_EQ(r->expiry_date, c.expiry);
    // Comparing the optional with true also fails when it is unset, so this proves that the expiry
    // date was parsed.
    EXPECT_EQ(r->expired, true);
    EXPECT_EQ(r->optional_data, c.optional);
    EXPECT_EQ(r->personal_number, c.personal);
    EXPECT_EQ(names_of(r->checks), c.checks);
    EXPECT_TRUE(r->valid());
    EXPECT_EQ(r->score(), static_cast<int>(c.checks.size()));
    // Clean specimens pass through normalising and fitting unchanged.
    EXPECT_EQ(r->raw_lines, c.lines);
  }
}

TEST_F(MrzDamage, RepairedAsFarAsTheCheckDigitsAllow) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    // Outcomes in the order of TD3_CHECKS: number, birth, expiry, personal number, composite.
    std::vector<bool> passes;
    const char* number;
    const char* birth;
    const char* expiry;
    const char* personal;
  };
  // A damaged line is normalised, fitted to 44, cut into fields and then repaired field by field;
  // the composite passes in the repaired rows too. With extra fillers, the run of seven shrinks to
  // five and the final 10 returns to its place. With fillers missing inside the line, padding goes
  // to the end instead, so "10" slides into the personal number, which reads ZE184226B10, and both
  // last digits become fillers and fail. A wrong number or birth digit also fails the composite,
  // which covers those fields.
  const Case cases[] = {
      {"O for 0 in the number",
       {TD3_1, "L8989O2C36UTO7408122F1204159ZE184226B<<<<<10"},
       {true, true, true, true, true},
       "L898902C3",
       "1974-08-12",
       "2012-04-15",
       "ZE184226B"},
      {"D for 0 in the number",
       {TD3_1, "L8989D2C36UTO7408122F1204159ZE184226B<<<<<10"},
       {true, true, true, true, true},
       "L898902C3",
       "1974-08-12",
       "2012-04-15",
       "ZE184226B"},
      {"letters in the dates and their digits",
       {TD3_1, "L898902C36UTO74O8I2ZF12O4IS9ZE184226B<<<<<10"},
       {true, true, true, true, true},
       "L898902C3",
       "1974-08-12",
       "2012-04-15",
       "ZE184226B"},
      {"number check digit read as G",
       {TD3_1, "L898902C3GUTO7408122F1204159ZE184226B<<<<<10"},
       {true, true, true, true, true},
       "L898902C3",
       "1974-08-12",
       "2012-04-15",
       "ZE184226B"},
      {"birth check digit 0 read as O",
       {TD3_1, "L898902C36UTO740810OF1204159ZE184226B<<<<<10"},
       {true, true, true, true, true},
       "L898902C3",
       "1974-08-10",
       "2012-04-15",
       "ZE184226B"},
      {"guillemets for fillers",
       {"P<UTOERIKSSON«ANNA<MARIA«««««««««««", "L898902C36UTO7408122F1204159ZE184226B««<10"},
       {true, true, true, true, true},
       "L898902C3",
       "1974-08-12",
       "2012-04-15",
       "ZE184226B"},
      {"single quotes for fillers",
       {"P‹UTOERIKSSON‹‹ANNA‹MARIA‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹", "L898902C36UTO7408122F1204159ZE184226B‹‹‹‹‹10"},
       {true, true, true, true, true},
       "L898902C3",
       "1974-08-12",
       "2012-04-15",
       "ZE184226B"},
      {"K, C and E between fillers",
       {"P<UTOERIKSSON<<ANNA<MARIA<<K<<<C<<E<<<<<K<<<<", "L898902C36UTO7408122F1204159ZE184226B<K<E<10"},
       {true, true, true, true, true},
       "L898902C3",
       "1974-08-12",
       "2012-04-15",
       "ZE184226B"},
      {"spaces",
       {"P<UTO ERIKSSON << ANNA < MARIA <<<<<<<<<<<<<<<<<<<",
        "L898902C3 6 UTO 740812 2 F 120415 9 ZE184226B <<<<< 1 0"},
       {true, true, true, true, true},
       "L898902C3",
       "1974-08-12",
       "2012-04-15",
       "ZE184226B"},
      {"extra fillers",
       {TD3_1 + "<<<<", "L898902C36UTO7408122F1204159ZE184226B<<<<<<<10"},
       {true, true, true, true, true},
       "L898902C3",
       "1974-08-12",
       "2012-04-15",
       "ZE184226B"},
      {"fillers missing at the end of line 1",
       {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<", TD3_2},
       {true, true, true, true, true},
       "L898902C3",
       "1974-08-12",
       "2012-04-15",
       "ZE184226B"},
      {"lower case",
       {"p<utoeriksson<<anna<maria<<<<<<<<<<<<<<<<<<<", "l898902c36uto7408122f1204159ze184226b<<<<<10"},
       {true, true, true, true, true},
       "L898902C3",
       "1974-08-12",
       "2012-04-15",
       "ZE184226B"},
      // What the digits cannot repair stays, flagged.
      {"fillers missing inside line 2",
       {TD3_1, "L898902C36UTO7408122F1204159ZE184226B<<<10"},
       {true, true, true, false, false},
       "L898902C3",
       "1974-08-12",
       "2012-04-15",
       "ZE184226B10"},
      {"line 2 cut after position 41",
       {TD3_1, "L898902C36UTO7408122F1204159ZE184226B<<<<<"},
       {true, true, true, false, false},
       "L898902C3",
       "1974-08-12",
       "2012-04-15",
       "ZE184226B"},
      {"a letter no swap explains",
       {TD3_1, "L898902X36UTO7408122F1204159ZE184226B<<<<<10"},
       {false, true, true, true, false},
       "L898902X3",
       "1974-08-12",
       "2012-04-15",
       "ZE184226B"},
      {"wrong birth check digit",
       {TD3_1, "L898902C36UTO7408123F1204159ZE184226B<<<<<10"},
       {true, false, true, true, false},
       "L898902C3",
       "1974-08-12",
       "2012-04-15",
       "ZE184226B"},
      // A filler counts 0 like the digit it stands for, so the digits agree; the date is
      // passed on as read.
      {"filler in a date",
       {TD3_1, "L898902C36UTO74<8122F1204159ZE184226B<<<<<10"},
       {true, true, true, true, true},
       "L898902C3",
       "74<812",
       "2012-04-15",
       "ZE184226B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = parse_mrz(c.lines);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->format, "TD3");
    EXPECT_EQ(names_of(r->checks), TD3_CHECKS);
    // Comparing the whole vector also pins which checks fail, so a repair that moved a fault from
    // one field to another would show up.
    EXPECT_EQ(passes_of(r->checks), c.passes);
    EXPECT_EQ(r->document_number, c.number);
    EXPECT_EQ(r->birth_date, c.birth);
    EXPECT_EQ(r->expiry_date, c.expiry);
    EXPECT_EQ(r->surname, "ERIKSSON");
    EXPECT_EQ(r->given_names, "ANNA MARIA");
    EXPECT_EQ(r->personal_number, c.personal);
    // The lines are kept as read (normalised and fitted), without the repairs.
    ASSERT_EQ(r->raw_lines.size(), 2u);
    EXPECT_EQ(r->raw_lines[1], fit_length(normalize_line(c.lines[1]), 44));
  }
}

TEST_F(MrzParse, Td3OptionalDataAndItsDigit) {
  struct Case {
    const char* line2;
    std::vector<bool> passes;
  };
  // A blank field accepts "<" or 0 as its digit. The composite sum over the rest of the specimen
  // is 478, hence 8. The O adds 24 at weight 1 and makes 502, hence 2; a digit of 1 makes 479,
  // hence 9, although it fails against its own blank field. In the last row the number sums to
  // 345, so its digit would be 5, and a filler cannot stand in for that.
  const Case cases[] = {
      {"L898902C36UTO7408122F1204159<<<<<<<<<<<<<<<8", {true, true, true, true, true}},
      {"L898902C36UTO7408122F1204159<<<<<<<<<<<<<<08", {true, true, true, true, true}},
      // The letter O is read as 0 for the field's own check, but counts as O in the composite.
      {"L898902C36UTO7408122F1204159<<<<<<<<<<<<<<O2", {true, true, true, true, true}},
      {"L898902C36UTO7408122F1204159<<<<<<<<<<<<<<19", {true, true, true, false, true}},
      // A filler at position 9 is no long number here: nine characters against the digit "<".
      {"X12345678<UTO7408122F1204159<<<<<<<<<<<<<<<5", {false, true, true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line2);
    const auto r = parse_mrz({TD3_1, c.line2});
    ASSERT_TRUE(r);
    EXPECT_EQ(passes_of(r->checks), c.passes);
    EXPECT_EQ(r->personal_number, "");
  }
  // The number is still handed over when its check failed; the caller learns of the doubt from the
  // checks.
  EXPECT_EQ(parse_mrz({TD3_1, "X12345678<UTO7408122F1204159<<<<<<<<<<<<<<<5"})->document_number, "X12345678");
}

TEST_F(MrzParse, VisaLinesWhateverTheirEnd) {
  // Position 43 of a type A visa is optional data, never a composite digit.
  const auto a = parse_mrz({MRVA_1, "L8988901C4XXX4009078F96121096ZE184226B<<<<<7"});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->format, "MRV-A");
  EXPECT_EQ(names_of(a->checks), VISA_CHECKS);
  EXPECT_TRUE(a->valid());
  // Inner fillers become blanks, so the last character keeps its distance from the rest.
  EXPECT_EQ(a->optional_data, "6ZE184226B     7");
  EXPECT_EQ(a->personal_number, "");
}

TEST_F(MrzParse, Td2AndVisaBLongDocumentNumber) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    const char* format;
    std::vector<bool> passes;
    const char* number;
    const char* optional;
  };
  // A filler in the digit's place says that the number goes on in the optional field, whose last
  // character before the next filler is the check digit. ABC123456 with DEF sums to 328, which
  // matches the 8; the filler itself is left out of the sum. The continuation also stays in the
  // optional data. If nothing follows, the nine characters are kept and their check fails, yet the
  // composite can still pass, because there the filler simply counts 0.
  const Case cases[] = {
      {"long number",
       {TD2_1, "ABC123456<UTO7408122F1204159DEF8<<<4"},
       "TD2",
       {true, true, true, true},
       "ABC123456DEF",
       "DEF8"},
      {"wrong digit of the long number",
       {TD2_1, "ABC123456<UTO7408122F1204159DEF9<<<4"},
       "TD2",
       {false, true, true, false},
       "ABC123456DEF",
       "DEF9"},
      {"no continuation",
       {TD2_1, "ABC123456<UTO7408122F1204159<<<<<<<0"},
       "TD2",
       {false, true, true, true},
       "ABC123456",
       ""},
      {"visa with a long number",
       {MRVB_1, "ABC123456<UTO7408122F1204159DEF8<<<<"},
       "MRV-B",
       {true, true, true},
       "ABC123456DEF",
       "DEF8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = parse_mrz(c.lines);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->format, c.format);
    EXPECT_EQ(passes_of(r->checks), c.passes);
    // The joined number is reported under the usual name and still comes first, so callers need no
    // special case for it.
    EXPECT_EQ(r->checks.front().first, "document_number");
    EXPECT_EQ(r->document_number, c.number);
    EXPECT_EQ(r->optional_data, c.optional);
  }
}

TEST_F(MrzParse, Td1NumbersAndOptionalData) {
  struct Case {
    const char* what;
    std::string l1;
    std::string l2;
    std::vector<bool> passes;
    const char* number;
    const char* personal;
    const char* optional;
    const char* raw1;
  };
  const Case cases[] = {
      {"long number",
       "I<UTOD23145890<ABC2<<<<<<<<<<<",
       "7408122F1204159UTO<<<<<<<<<<<8",
       {true, true, true, true},
       "D23145890ABC",
       "",
       "",
       "I<UTOD23145890ABC2<<<<<<<<<<<<"},
      {"long number and a personal number",
       "I<UTOD23145890<ABC2<X1234<<<<<",
       "7408122F1204159UTO<<<<<<<<<<<7",
       {true, true, true, true},
       "D23145890ABC",
       "X1234",
       "X1234",
       "I<UTOD23145890ABC2<X1234<<<<<<"},
      {"O for 0 in the number",
       "I<UTOD2314589O7<<<<<<<<<<<<<<<",
       TD1_2,
       {true, true, true, true},
       "D23145890",
       "",
       "",
       TD1_1.c_str()},
      // A swap that happens to agree with both digits is taken; the digits cannot tell.
      {"coincidental repair",
       "I<UTOD23145B907<<<<<<<<<<<<<<<",
       TD1_2,
       {true, true, true, true},
       "023145B90",
       "",
       "",
       "I<UTO023145B907<<<<<<<<<<<<<<<"},
      {"filler digit, no continuation",
       "I<UTOD23145890<<<<<<<<<<<<<<<<",
       "7408122F1204159UTO<<<<<<<<<<<7",
       {false, true, true, true},
       "D23145890",
       "",
       "",
       "I<UTOD23145890<<<<<<<<<<<<<<<<"},
      {"continuation too late",
       "I<UTOD23145890<<<<X1234<<<<<<<",
       "7408122F1204159UTO<<<<<<<<<<<4",
       {false, true, true, true},
       "D23145890",
       "X1234",
       "X1234",
       "I<UTOD23145890<<<<X1234<<<<<<<"},
      {"personal number",
       "I<UTOD231458907X1234<<<<<<<<<<",
       "7408122F1204159UTO<<<<<<<<<<<3",
       {true, true, true, true},
       "D23145890",
       "X1234",
       "X1234",
       "I<UTOD231458907X1234<<<<<<<<<<"},
      {"two optional fields",
       "I<UTOD231458907AB<<<<<<<<<<<<<",
       "7408122F1204159UTOCD<<<<<<<<<0",
       {true, true, true, true},
       "D23145890",
       "AB",
       "AB              CD",
       "I<UTOD231458907AB<<<<<<<<<<<<<"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = parse_mrz({c.l1, c.l2, TD1_3});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->format, "TD1");
    EXPECT_EQ(names_of(r->checks), CARD_CHECKS);
    EXPECT_EQ(passes_of(r->checks), c.passes);
    EXPECT_EQ(r->document_number, c.number);
    EXPECT_EQ(r->personal_number, c.personal);
    EXPECT_EQ(r->optional_data, c.optional);
    EXPECT_EQ(r->raw_lines, (std::vector<std::string>{c.raw1, c.l2, TD1_3}));
  }
  // No visa test for cards.
  const auto v = parse_mrz({"V" + TD1_1.substr(1), TD1_2, TD1_3});
  // A leading V changes nothing for three lines: the format stays TD1 and the composite is still
  // checked, giving four checks.
  ASSERT_TRUE(v);
  EXPECT_EQ(v->format, "TD1");
  EXPECT_EQ(v->checks.size(), 4u);
}

TEST_F(MrzDispatch, ByLineCountAndAverageLength) {
  struct Case {
    std::vector<std::size_t> lengths;
    const char* format;
    std::size_t fitted;
  };
  // The mean is compared without rounding. Three lines need 26 to 34, so 34, 34, 35 with a mean of
  // 34.33 is refused, as is 25, 26, 26 with 25.67. Two lines are TD3 from 40 to 48 and TD2 from 32
  // up to just below 40, so 39 and 40 with a mean of 39.5 go to TD2. Other line counts are
  // refused, even four that would make two passports.
  const Case cases[] = {
      {{30, 30, 30}, "TD1", 30},
      {{26, 26, 26}, "TD1", 30},
      {{34, 34, 34}, "TD1", 30},
      {{34, 34, 35}, nullptr, 0},
      {{25, 26, 26}, nullptr, 0},
      {{44, 44}, "TD3", 44},
      {{40, 40}, "TD3", 44},
      {{48, 48}, "TD3", 44},
      {{39, 40}, "TD2", 36},
      {{32, 32}, "TD2", 36},
      {{31, 32}, nullptr, 0},
      {{48, 49}, nullptr, 0},
      {{44}, nullptr, 0},
      {{}, nullptr, 0},
      {{30, 30, 30, 30}, nullptr, 0},
      {{44, 44, 44, 44}, nullptr, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    // Lines of nothing but fillers show that count and length decide here; failing or blank fields
    // do not stop a result from being returned.
    for (std::size_t n : c.lengths) lines.push_back(std::string(n, '<'));
    const auto r = parse_mrz(lines);
    SCOPED_TRACE(::testing::PrintToString(c.lengths));
    // A null format marks lengths that must give no result, and the loop moves on before the
    // optional is dereferenced.
    if (!c.format) {
      EXPECT_FALSE(r);
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(r->format, c.format);
    for (const auto& l : r->raw_lines) EXPECT_EQ(l.size(), c.fitted);
  }
}

TEST_F(MrzDispatch, BlankElementsAndLowerCase) {
  // Blank elements are removed before the lines are counted. The tab in the third one would
  // otherwise become a filler, and four lines would be refused.
  const auto r = parse_mrz({"", TD3_1, " \t\u3000", TD3_2});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->format, "TD3");
  EXPECT_TRUE(r->valid());
  // A leading tab becomes a filler and counts towards the length.
  EXPECT_EQ(parse_mrz({"\t" + TD3_1, TD3_2})->raw_lines[0], "<" + TD3_1.substr(0, 43));
  // Short elements that are not blank do count, so these four are refused although the first two
  // form a passport.
  EXPECT_FALSE(parse_mrz({TD3_1, TD3_2, "X", "Y"}));
}

// Two separate tests pick the candidates on a page. The first relies on fillers and a low share of
// junk; the second catches a data line whose fillers were lost or read as letters, and goes by its
// length and number of digits.
TEST_F(MrzSearch, LineTests) {
  struct Case {
    std::string text;
    bool looks;
    bool line2;
  };
  // The rows sit in pairs on either side of a limit: 20 characters after cleaning pass and 19
  // fail, two fillers pass and one fails, 3 junk characters in 20 pass while 4 in 21 fail. Junk is
  // judged on the text as given, before cleaning turns it into fillers; otherwise tabs and angle
  // brackets would go unnoticed.
  const Case cases[] = {
      {TD3_1, true, false},
      {TD3_2, true, true},
      {"ABCDEFGHIJKLMNOPQ<<", false, false},                          // 19 characters once clean
      {"ABCDEFGHIJKLMNOPQR<<", true, false},                          // 20 with two fillers
      {"ABCDEFGHIJKLMNOPQRS<T", false, false},                        // one filler only
      {"ABCDEFGHIJKLMNOPQR«", true, false},                           // one guillemet counts as two
      {"ABCDEFGHIJKLMNO<<.,;", true, false},                          // 3 junk in 20
      {"ABCDEFGHIJKLMN<<.,;:", false, false},                         // 4 junk in 20
      {"abcdefghijklmnopqr<<", true, false},                          // lower case is not junk
      {"ABCDEFGHIJKLMNO<<\t\t\t", true, false},                       // tabs are junk: 3 in 20
      {"ABCDEFGHIJKLMNO<<\t\t\t\t", false, false},                    // 4 in 21
      {"AB CD EF GH IJ KL MN OP QR << ... ", true, false},            // spaces are not counted
      {"ABCDEFGHIJKLMNOP<<〈〈〈〈", false, false},                   // the angle bracket is junk
      {"ABCDEFGHIJKLMNOP<<‹‹‹‹", true, false},                        // the single quote is not
      {"L898902C36UTO7408122F1204159ZE184226B10", false, true},       // line 2 without fillers
      {"L898902C36UTO7408122F1204159ZE184226BKKCKE10", false, true},  // fillers read as letters
      {"LABCDEFCXXUTOABCDEFGHIJKLMN123456789<<<<<10", true, false},   // 11 digits
      {"L898902C36UTO7408122F120415", false, false},                  // 27 characters
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(looks_like_mrz(c.text), c.looks) << c.text;
    EXPECT_EQ(looks_like_line2(c.text), c.line2) << c.text;
  }
}

TEST_F(MrzSearch, RunOrderAndBestResult) {
  const std::string bad_td3_2 = "L898902C36UTO7408123F1204159ZE184226B<<<<<10";  // birth digit wrong: score 3
  // Repair turns the O into 0, so this line scores the same 3 as the one above. Its raw text stays
  // different, which lets the test see which of two equal windows was chosen.
  const std::string other_td3_2 = "L8989O2C36UTO7408123F1204159ZE184226B<<<<<10";
  // Four passes are more than the three a visa can reach, so this line shows that a valid zone is
  // preferred to a higher score.
  const std::string td3_score4 = "L898902C36UTO7408122F1204159ZE184226B<<<<<11";  // only the composite fails
  struct Case {
    const char* what;
    std::vector<std::string> page;
    const char* format;
    const char* raw2;
    bool valid;
  };
  // Windows run over the candidate lines, so a heading between two of them does no harm. Groups of
  // three are tried before pairs. In the third row the windows that mix formats have means of
  // 39.33 and 34.67 and are refused, then the card at 30 is accepted ahead of the passport above
  // it. Among valid zones of one size the topmost wins; if none is valid, the best score is
  // returned, and the earlier window on a tie.
  const Case cases[] = {
      {"passport among visual lines",
       {"PASAPORTE", "UTOPIA", "Apellidos / Surname", "ERIKSSON", "12 ABR 2012", TD3_1, TD3_2, "firma"},
       "TD3",
       TD3_2.c_str(),
       true},
      {"a heading between the two lines", {TD3_1, "ERIKSSON ANNA", TD3_2}, "TD3", TD3_2.c_str(), true},
      {"three-line windows first", {TD3_1, TD3_2, "noise", TD1_1, TD1_2, TD1_3}, "TD1", TD1_2.c_str(), true},
      {"the first valid zone from the top", {TD2_1, TD2_2, MRVB_1, MRVB_2}, "TD2", TD2_2.c_str(), true},
      {"a valid visa beats an earlier higher score",
       {TD3_1, td3_score4, MRVA_1, MRVA_2},
       "MRV-A",
       MRVA_2.c_str(),
       true},
      {"equal scores: the earlier window", {TD3_1, bad_td3_2, TD3_1, other_td3_2}, "TD3", bad_td3_2.c_str(), false},
      {"a damaged zone is still returned", {"heading", TD3_1, bad_td3_2}, "TD3", bad_td3_2.c_str(), false},
      {"no zone", {"PASAPORTE", "ERIKSSON", "ANNA MARIA"}, nullptr, nullptr, false},
      {"one candidate", {"PASAPORTE", TD3_1}, nullptr, nullptr, false},
      {"nothing", {}, nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = find_mrz(c.page);
    if (!c.format) {
      EXPECT_FALSE(r);
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(r->format, c.format);
    // The second raw line identifies the window that won, since the first line can be the same in
    // two of them.
    EXPECT_EQ(r->raw_lines.at(1), c.raw2);
    EXPECT_EQ(r->valid(), c.valid);
  }
}

// Each page has up to six lines of three kinds: raw bytes, slightly damaged specimens and random
// text in the zone alphabet. Raw bytes alone would seldom pass the candidate tests, so the other
// kinds are there to carry the input deeper into parsing and repair.
TEST_F(MrzSearch, AnyInputNeverThrows) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 5), len(0, 60), count(0, 6);
  // The repeated filler makes it more likely to be drawn than any other character, so that random
  // lines can reach the two fillers a candidate needs.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<<<<<<<<";
  const std::string specimens[] = {TD3_1, TD3_2, TD1_1, TD1_2, TD1_3, MRVB_2};
  for (int i = 0; i < 1500; ++i) {
    std::vector<std::string> page;
    for (int j = count(rng); j > 0; --j) {
      std::string line;
      switch (pick(rng)) {
        case 0:
          for (int k = len(rng); k > 0; --k) line += static_cast<char>(byte(rng));
          break;
        case 1: {
          // A specimen line with a few characters changed.
          line = specimens[static_cast<std::size_t>(byte(rng)) % 6];
          // Up to five places are overwritten, some perhaps twice or with the same character. Both
          // texts are plain ASCII, so the line keeps its length and its fields stay in position.
          for (int k = pick(rng); k > 0; --k)
            line[static_cast<std::size_t>(byte(rng)) % line.size()] =
                alphabet[static_cast<std::size_t>(byte(rng)) % alphabet.size()];
          break;
        }
        default:
          // Lengths from 26 to 49 span the accepted ranges for two and three lines and go just
          // past the upper end.
          for (int k = 26 + len(rng) % 24; k > 0; --k)
            line += alphabet[static_cast<std::size_t>(byte(rng)) % alphabet.size()];
      }
      page.push_back(line);
    }
    EXPECT_NO_THROW({
      (void)find_mrz(page);
      (void)parse_mrz(page);
    });
  }
  std::vector<std::string> many(1000, TD3_1);
  // The data line lands at index 500, so the pair starting at 499 is the one valid zone among a
  // thousand windows. Groups of three have a mean of 44 and are refused, and the valid pair must
  // win over the earlier ones that fail their checks.
  many.insert(many.begin() + 500, TD3_2);
  const auto r = find_mrz(many);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->valid());
  // Three lines of 20000 bytes each, half fillers and half stray lead bytes, are far beyond the
  // accepted lengths. They have to give an empty result and not an error.
  const std::vector<std::string> huge(3, std::string(10000, '<') + std::string(10000, '\xc3'));
  EXPECT_NO_THROW({
    EXPECT_FALSE(find_mrz(huge));
    EXPECT_FALSE(parse_mrz(huge));
  });
  // The alphabet is fine here and the line count fits, so length alone leads to the refusal.
  EXPECT_FALSE(parse_mrz({std::string(10000, 'A'), std::string(10000, '1')}));
}
