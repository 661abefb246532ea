// Check digits, line clean-up, field repair and the assembly of a reading.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "pellaro/base/calendar.h"
#include "pellaro/base/text.h"
#include "pellaro/mrz/checks.h"
#include "pellaro/mrz/detail.h"
#include "pellaro/mrz/parse.h"
#include "support/fixed_today.h"

using namespace pellaro;
using namespace pellaro::mrz;
using pellaro::support::FixedToday;

namespace {

// Pinned so that the expected values stay fixed: birth centuries and expiry depend on the current
// date. With this one, birth year 26 is 2026 and 27 is 1927, and a document dated 260314 has
// expired while one dated 260315 has not. The tests that need it build a FixedToday first and hold
// it to their end.
constexpr calendar::Date TODAY{2026, 3, 15};

}  // namespace

// Weights run 7, 3, 1 and repeat, the weighted values are summed, and the last digit of the sum is
// the result. Digits count as themselves, A to Z as 10 to 35, fillers as 0. AB2134 gives 70 + 33 +
// 2 + 7 + 9 + 4 = 125, so "5". Lower case counts 0, which leaves 22 for ab2134, hence "2". An
// empty string sums to 0 and is no error.
TEST(CheckDigit, Values) {
  struct Case {
    const char* data;
    const char* digit;
  };
  const Case cases[] = {
      {"AB2134", "5"},    {"", "0"},       {"<<<<", "0"},
      {"ab2134", "2"},    {"\u0663", "1"},  // Arabic-Indic three counts 3, weight 7: 21
      {"L898902C3", "6"}, {"740812", "2"}, {"ZE184226B<<<<<", "1"},
      {"ÉA", "0"},  // accented letters count 0, A at weight 3 gives 30
  };
  for (const auto& c : cases) EXPECT_EQ(check_digit(c.data), c.digit) << c.data;
  EXPECT_THROW(check_digit("1\u00b2"), std::invalid_argument);  // superscript two has no decimal value
  // The argument is a code point, not a byte. Z is the top of the letter range, and its lower-case
  // form counts 0, so text has to be upper-cased before its digits are computed.
  EXPECT_EQ(detail::char_value(U'Z'), 35);
  EXPECT_EQ(detail::char_value(U'z'), 0);
}

TEST(CheckDigit, IsValid) {
  struct Case {
    const char* data;
    const char* digit;
    bool valid;
  };
  // The digit has to be exactly one character, so "05" and "" fail, and a look-alike such as "S"
  // is not translated here; fix_field does that. A filler may stand for 0 only when the data is
  // blank too. "<<A<" sums to 10 and its digit is 0, yet "<" is refused for it because the A makes
  // the field non-blank.
  const Case cases[] = {
      {"AB2134", "5", true}, {"AB2134", "S", false}, {"AB2134", "05", false},
      {"AB2134", "", false}, {"AB2134", "<", false}, {"<<<<", "<", true},
      {"", "<", true},       {"<<<<", "0", true},    {"<<A<", "<", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid(c.data, c.digit), c.valid) << c.data << " / " << c.digit;
}

// Cleaning drops spaces, turns tabs and characters outside the zone alphabet into fillers, and
// upper-cases, which can lengthen the text: ß becomes SS and the ligature becomes FI. A double
// guillemet stands for two fillers, a single one or an angle bracket for one.
TEST(NormalizeLine, Examples) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The later rows fix when K, C or E is taken for a filler. After two fillers a final K goes,
  // after a single one it stays. A lone K between single fillers goes, but KK there stays. CE
  // between longer filler runs goes as a whole, while WEC stays because the W cannot be a misread
  // filler. Letters at the start of the line are kept.
  const Case cases[] = {
      {"a b\tc", "AB<C"},
      {"12 34", "1234"},
      {"straße", "STRASSE"},
      {"p<d éx", "P<D<X"},
      {"AB‹CD〈E", "AB<CD<E"},
      {"«K«", "<<<<<"},
      {"   ", ""},
      {"", ""},
      {"ﬁ<ı<ſ", "FI<I<S"},
      // K, C and E as misread fillers
      {"ABC<K", "ABC<K"},
      {"ABC<<K", "ABC<<<"},
      {"K<<", "K<<"},
      {"XYZ<<WEC<<<<<", "XYZ<<WEC<<<<<"},
      {"ABD<<CE<<<<<", "ABD<<<<<<<<<"},
      {"<<<<<<<<<<K<<<<E", "<<<<<<<<<<<<<<<<"},
      {"<K<K<X", "<<<<<X"},
      {"<KK<X", "<KK<X"},
      {"ERIKSSON<<ANNA<MARIA<C<<<E<<", "ERIKSSON<<ANNA<MARIA<<<<<<<<"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_line(c.in), c.out) << c.in;
}

TEST(NormalizeLine, AnyBytesGiveMrzAlphabet) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> byte(0, 255), len(0, 80), pick(0, 9);
  // Multi-byte pieces alternate with random bytes, so whole characters meet broken sequences on
  // both sides. The fixed seed repeats the same input from run to run, which makes a failure
  // reproducible.
  const std::string pieces[] = {"<", "«", "‹", "〈", " ", "K", "ß", "\xff", "A1", "\t"};
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    const int n = len(rng);
    for (int j = 0; j < n; ++j) {
      if (j % 2)
        s += pieces[pick(rng)];
      else
        s += static_cast<char>(byte(rng));
    }
    const std::string out = normalize_line(s);
    // The empty result needs its own branch because contains() is false for an empty string.
    EXPECT_TRUE(out.empty() || detail::MRZ_CHARS().contains(out)) << out;
    // A second pass must change nothing. Replacing a K by a filler can lengthen the run beside the
    // next letter, so the clean-up has to follow such chains to their end in one pass. The two
    // calls after this only have to return; their answers are ignored.
    EXPECT_EQ(normalize_line(out), out);
    (void)looks_like_mrz(s);
    (void)looks_like_line2(s);
  }
  // Each stray continuation byte becomes one filler, so the length is kept. The run of k below has
  // no filler beside it and is merely upper-cased.
  const std::string huge(10000, '\x80');
  EXPECT_EQ(normalize_line(huge), std::string(10000, '<'));
  EXPECT_EQ(normalize_line(std::string(10000, 'k')), std::string(10000, 'K'));
}

TEST(FitLength, Examples) {
  struct Case {
    const char* in;
    std::size_t len;
    const char* out;
  };
  // Short input is padded with fillers at the end. Long input first gives up fillers from runs
  // longer than two, and whatever still exceeds the length is cut off at the end. "A<<<B<<<C" to 5
  // shrinks to "A<<B<<C" and is then cut to "A<<B<". Runs of two are left alone because they part
  // surname from given names. In the row to 9, the later run falls from four to two and the
  // earlier from five to four.
  const Case cases[] = {
      {"ABC", 6, "ABC<<<"},
      {"", 3, "<<<"},
      {"ABC<<<<", 5, "ABC<<"},
      {"A<<<B<<<C", 7, "A<<B<<C"},
      {"A<<<B<<<C", 5, "A<<B<"},
      {"A<<<B<<C", 6, "A<<B<<"},
      {"A<<<<B", 4, "A<<B"},
      {"AB<<CD", 4, "AB<<"},
      {"ABC", 0, ""},
      {"ABC", 3, "ABC"},
      {"A<<<<<B<<<<C", 9, "A<<<<B<<C"},
      {"Ñ<<<<B", 4, "Ñ<<B"},  // counts characters, not bytes
  };
  for (const auto& c : cases) EXPECT_EQ(fit_length(c.in, c.len), c.out) << c.in << " to " << c.len;
  // One huge run takes the whole loss, so the X after it survives in the last of the 44 places.
  EXPECT_EQ(fit_length(std::string(10000, '<') + "X", 44), std::string(43, '<') + "X");
}

// The two tables are not inverses. D, O, Q and U all become 0, but 0 turns back into O alone; 3
// and 9 have no letter and pass through alpha() unchanged. Fillers, lower case and accented
// letters are left as they are.
TEST(Translation, NumericAndAlpha) {
  EXPECT_EQ(detail::numeric("DOB<1Q"), "008<10");
  EXPECT_EQ(detail::numeric("ULTZA"), "01724");
  EXPECT_EQ(detail::numeric("abc"), "abc");
  EXPECT_EQ(detail::numeric("SGB"), "568");
  EXPECT_EQ(detail::alpha("0123456789<"), "OIZ3ASGTB9<");
  EXPECT_EQ(detail::alpha("É1"), "ÉI");
}

TEST(Translation, MrzChars) {
  // contains() asks whether the whole string lies in the alphabet, and it answers false for an
  // empty one.
  EXPECT_TRUE(detail::MRZ_CHARS().contains("P<UTO123"));
  for (const char* s : {"", "P<uTO", "P< UTO", "P<UTÖ"}) EXPECT_FALSE(detail::MRZ_CHARS().contains(s)) << s;
}

TEST(FixField, Repairs) {
  struct Case {
    const char* value;
    const char* digit;
    bool numeric;
    const char* out;
    const char* out_digit;
    bool ok;
  };
  const Case cases[] = {
      {"ABZ134", "5", false, "AB2134", "5", true},
      {"AB2I34", "5", false, "A82I34", "5", true},  // the first swap in order wins
      {"AB2134", "S", false, "AB2134", "5", true},
      {"<<<<<<", "O", false, "<<<<<<", "0", true},
      {"AB2134", "<", false, "AB2134", "<", false},
      {"AB2134", "X", false, "AB2134", "X", false},
      {"XKXKXK", "4", false, "XKXKXK", "4", false},
      {"", "0", false, "", "0", true},
      {"", "<", false, "", "<", true},
      {"", "7", false, "", "7", false},
      {"74O8I2", "Z", true, "740812", "2", true},
      {"74O8I2", "3", true, "740812", "3", false},
      {"740832", "2", true, "740832", "2", false},
      {"L898902C3", "6", false, "L898902C3", "6", true},
      {"L8989O2C3", "6", false, "L898902C3", "6", true},
      {"H5JSMOT2T", "1", false, "HSJ5M0T2T", "1", true},   // three swaps
      {"lb98902c3", "6", false, "lb98902c3", "6", false},  // lower case is never swapped
  };
  for (const auto& c : cases) {
    const detail::FixedField f = detail::fix_field(c.value, c.digit, c.numeric);
    EXPECT_EQ(f.value, c.out) << c.value;
    EXPECT_EQ(f.digit, c.out_digit) << c.value;
    EXPECT_EQ(f.ok, c.ok) << c.value;
  }
}

TEST(FixField, LimitsOfTheSearch) {
  // "3ZW2V5Y1A" read with four look-alikes: three swaps at most, so never found.
  EXPECT_EQ(check_digit("3ZW2V5Y1A"), "1");
  EXPECT_FALSE(detail::fix_field("32WZVSYIA", "1").ok);
  // The last argument caps the candidates tried for each number of swaps; zero turns the search
  // off.
  EXPECT_FALSE(detail::fix_field("L8989O2C3", "6", false, 0).ok);
  // A field that passes as read is kept as read, although a swap would pass too.
  EXPECT_EQ(detail::fix_field("A82I34", "5").value, "A82I34");
  // One candidate per number of swaps: B alone fails, B with Z fails, B, Z and 1 together pass.
  const detail::FixedField capped = detail::fix_field("ABZ134", "5", false, 1);
  EXPECT_EQ(capped.value, "A82I34");
  EXPECT_TRUE(capped.ok);
  // With two candidates for each count, Z as 2 gets its turn among the single swaps: 125 passes
  // before any pair is tried.
  EXPECT_EQ(detail::fix_field("ABZ134", "5", false, 2).value, "AB2134");
}

TEST(ParseDate, BirthAndExpiryCenturies) {
  const FixedToday today(TODAY);
  struct Case {
    const char* yymmdd;
    detail::DateKind kind;
    const char* iso;
  };
  // Births compare the two-digit year alone with the current one, so 261231 becomes 2026 although
  // that day is still ahead. Expiry years split between 69 and 70 instead. The calendar is checked
  // after the century is chosen: 29 February exists in 2000 but not in 2001.
  const Case cases[] = {
      {"740812", detail::DateKind::birth, "1974-08-12"},
      {"261231", detail::DateKind::birth, "2026-12-31"},
      {"270101", detail::DateKind::birth, "1927-01-01"},
      {"000229", detail::DateKind::birth, "2000-02-29"},
      {"010229", detail::DateKind::birth, nullptr},
      {"741312", detail::DateKind::birth, nullptr},
      {"740800", detail::DateKind::birth, nullptr},
      {"74081<", detail::DateKind::birth, nullptr},
      {"7408A2", detail::DateKind::birth, nullptr},
      {"", detail::DateKind::birth, nullptr},
      {"690101", detail::DateKind::expiry, "2069-01-01"},
      {"700101", detail::DateKind::expiry, "1970-01-01"},
      {"\u0667\u0664\u0660\u0668\u0661\u0662", detail::DateKind::birth, nullptr},  // only ASCII digits
  };
  for (const auto& c : cases) {
    const auto d = detail::parse_date(c.yymmdd, c.kind);
    // A null iso marks input that must be refused. The ASSERT stops the test before an empty
    // optional is dereferenced.
    if (c.iso) {
      ASSERT_TRUE(d) << c.yymmdd;
      EXPECT_EQ(d->iso(), c.iso);
    } else {
      EXPECT_FALSE(d) << c.yymmdd;
    }
  }
}

TEST(Names, Splitting) {
  struct Case {
    const char* field;
    const char* surname;
    const char* given;
  };
  // The first double filler ends the surname; single fillers inside a part become blanks. Digits
  // are turned into letters, so A0B reads AOB, but case is left alone. A field that opens with
  // fillers has an empty surname, and one without a double filler has no given names.
  const Case cases[] = {
      {"AB<<CD<EF<<<<", "AB", "CD EF"},
      {"AB<CD<EF<<GH", "AB CD EF", "GH"},
      {"AB<<<CD", "AB", "CD"},
      {"AB<<CD<<EF", "AB", "CD"},
      {"AB", "AB", ""},
      {"<<CD", "", "CD"},
      {"<<<<<<", "", ""},
      {"A0B<<C1D", "AOB", "CID"},
      {"ab<<cd", "ab", "cd"},
      {"AB <CD<<E F", "AB  CD", "E F"},  // a blank already there stays beside the filler's
      // Two fillers in a row end the given names; letters read in the filler run after them are noise.
      {"DUPONT<<ALBERTINE<<<S<K<K<<K", "DUPONT", "ALBERTINE"},
      {"AB<<ALBERTINE<<<S<K", "AB", "ALBERTINE"},
      {"AB<<CD<EF<<G<<<<", "AB", "CD EF"},
      {"AB<CD<<EF<GH<<<<<<I", "AB CD", "EF GH"},
      {"AB<<<<CD<<E", "AB", "CD"},  // fillers before the first given name only lead up to it
  };
  for (const auto& c : cases) {
    const auto [surname, given] = detail::names(c.field);
    EXPECT_EQ(surname, c.surname) << c.field;
    EXPECT_EQ(given, c.given) << c.field;
  }
}

TEST(Sex, Mapping) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A single capital M or F is kept and H and N count as M. Whatever else comes, including lower
  // case, an empty field or more than one character, gives X.
  const Case cases[] = {{"M", "M"}, {"F", "F"}, {"H", "M"}, {"N", "M"}, {"X", "X"},
                        {"<", "X"}, {"", "X"},  {"m", "X"}, {"MF", "X"}};
  for (const auto& c : cases) EXPECT_EQ(detail::sex(c.in), c.out) << c.in;
}

TEST(Build, CodesTypesAndCleaning) {
  const FixedToday today(TODAY);
  struct Case {
    const char* code;
    const char* issuer;
    const char* nat;
    const char* doc_code;
    const char* doc_type;
    const char* issuing;
    const char* issuing_name;
    const char* nationality;
    const char* nationality_name;
  };
  // Codes and countries have digits turned into letters and trailing fillers removed: 1D reads ID
  // and UT0 reads UTO. A country without a known name is shown by its code. A blank issuer keeps
  // its three fillers while a blank nationality becomes empty, though both are named
  // "Desconocido". Unrecognised document codes fall back to "Documento de viaje".
  const Case cases[] = {
      {"P<", "D<<", "D<<", "P", "Pasaporte", "D", "Alemania", "D", "Alemania"},
      {"I<", "ESP", "ESP", "I", "Documento de identidad", "ESP", "España", "ESP", "España"},
      {"ID", "UTO", "UT0", "ID", "Documento de identidad", "UTO", "UTO", "UTO", "UTO"},
      {"1D", "<<<", "<<<", "ID", "Documento de identidad", "<<<", "Desconocido", "", "Desconocido"},
      {"<<", "FRA", "XXA", "", "Documento de viaje", "FRA", "Francia", "XXA", "Apátrida"},
      {"AC", "GBD", "GBR", "AC", "Documento de identidad", "GBD", "Reino Unido (territorio dependiente)", "GBR",
       "Reino Unido"},
      {"V<", "USA", "MEX", "V", "Visado", "USA", "Estados Unidos", "MEX", "México"},
      {"R<", "CHE", "DEU", "R", "Permiso de residencia", "CHE", "Suiza", "DEU", "Alemania"},
      {"DL", "ITA", "ITA", "DL", "Permiso de conducir", "ITA", "Italia", "ITA", "Italia"},
      {"XP", "ITA", "ITA", "XP", "Documento de viaje", "ITA", "Italia", "ITA", "Italia"},
      {"p<", "ITA", "ITA", "p", "Documento de viaje", "ITA", "Italia", "ITA", "Italia"},
  };
  for (const auto& c : cases) {
    const MRZResult r = detail::build({.fmt = "TD3", .code = c.code, .issuer = c.issuer, .nat = c.nat});
    EXPECT_EQ(r.document_code, c.doc_code) << c.code;
    EXPECT_EQ(r.document_type, c.doc_type) << c.code;
    EXPECT_EQ(r.issuing_country, c.issuing) << c.issuer;
    EXPECT_EQ(r.issuing_country_name, c.issuing_name) << c.issuer;
    EXPECT_EQ(r.nationality, c.nationality) << c.nat;
    EXPECT_EQ(r.nationality_name, c.nationality_name) << c.nat;
  }
  // Fillers are treated differently in each field: trimmed at the end of the document number,
  // turned into blanks inside the optional data, and dropped everywhere in the personal number, so
  // "<12<34<" gives 1234.
  const MRZResult r = detail::build({.number = "AB123<<<", .optional = "ABC<<<DEF<<<", .personal = "<<<<<"});
  EXPECT_EQ(r.document_number, "AB123");
  EXPECT_EQ(r.optional_data, "ABC   DEF");
  EXPECT_EQ(r.personal_number, "");
  EXPECT_EQ(detail::build({.personal = "<12<34<"}).personal_number, "1234");
}

TEST(Build, DatesAndExpiry) {
  const FixedToday today(TODAY);
  struct Case {
    const char* exp;
    const char* expiry_date;
    std::optional<bool> expired;
  };
  // A document is still good on its expiry day. When the date cannot be parsed, the text is passed
  // on as read and expired stays unset, which differs from false. build() repairs nothing itself,
  // so "2603I5" has to go through fix_field beforehand to become a date.
  const Case cases[] = {
      {"260315", "2026-03-15", false},    {"260314", "2026-03-14", true},  {"260316", "2026-03-16", false},
      {"120415", "2012-04-15", true},     {"691231", "2069-12-31", false}, {"2603I5", "2603I5", std::nullopt},
      {"261301", "261301", std::nullopt},
  };
  for (const auto& c : cases) {
    const MRZResult r = detail::build({.dob = "740812", .exp = c.exp});
    EXPECT_EQ(r.expiry_date, c.expiry_date) << c.exp;
    EXPECT_EQ(r.expired, c.expired) << c.exp;
    EXPECT_EQ(r.birth_date, "1974-08-12");
  }
  EXPECT_EQ(detail::build({.dob = "7408<2"}).birth_date, "7408<2");
}

TEST(Build, EverythingEmpty) {
  const MRZResult r = detail::build({});
  for (const std::string* s :
       {&r.format, &r.document_code, &r.issuing_country, &r.surname, &r.given_names, &r.document_number, &r.nationality,
        &r.birth_date, &r.expiry_date, &r.optional_data, &r.personal_number})
    EXPECT_EQ(*s, "");
  EXPECT_EQ(r.document_type, "Documento de viaje");
  EXPECT_EQ(r.issuing_country_name, "Desconocido");
  EXPECT_EQ(r.nationality_name, "Desconocido");
  EXPECT_EQ(r.sex, "X");
  // This tests that the optional holds no value, so expiry is unknown here and not denied.
  EXPECT_FALSE(r.expired);
  // A reading without checks is not valid: nothing failed, but nothing was confirmed either.
  EXPECT_FALSE(r.valid());
  EXPECT_EQ(r.score(), 0);
}

TEST(Result, ValidScoreAndDict) {
  struct Case {
    Checks checks;
    bool valid;
    int score;
  };
  // The score counts the checks that passed; validity needs at least one check and no failure.
  const Case cases[] = {
      {{}, false, 0},
      {{{"document_number", true},
        {"birth_date", true},
        {"expiry_date", true},
        {"personal_number", true},
        {"composite", true}},
       true,
       5},
      {{{"document_number", true},
        {"birth_date", false},
        {"expiry_date", true},
        {"personal_number", true},
        {"composite", true}},
       false,
       4},
      {{{"document_number", false}}, false, 0},
  };
  for (const auto& c : cases) {
    MRZResult r;
    r.checks = c.checks;
    EXPECT_EQ(r.valid(), c.valid);
    EXPECT_EQ(r.score(), c.score);
  }

  const FixedToday today(TODAY);
  MRZResult r = detail::build({.fmt = "TD3",
                               .code = "P<",
                               .issuer = "UTO",
                               .names_field = "ERIKSSON<<ANNA<MARIA",
                               .number = "L898902C3",
                               .nat = "UTO",
                               .dob = "740812",
                               .sex = "F",
                               .exp = "120415",
                               .checks = {{"document_number", true}, {"composite", true}},
                               .lines = {"LINE1", "LINE2"}});
  FieldRecord d = r.to_dict();
  std::vector<std::string> keys;
  for (const auto& [k, v] : d) keys.push_back(k);
  // Order matters as well as content, since the vectors are compared element by element. A new or
  // moved key in to_dict() must be matched here.
  const std::vector<std::string> want{"format",
                                      "document_type",
                                      "document_code",
                                      "issuing_country",
                                      "issuing_country_name",
                                      "surname",
                                      "given_names",
                                      "document_number",
                                      "nationality",
                                      "nationality_name",
                                      "birth_date",
                                      "sex",
                                      "expiry_date",
                                      "optional_data",
                                      "personal_number",
                                      "expired",
                                      "checks",
                                      "raw_lines",
                                      "valid"};
  EXPECT_EQ(keys, want);
  EXPECT_EQ(d.text("surname"), "ERIKSSON");
  EXPECT_EQ(d.text("given_names"), "ANNA MARIA");
  EXPECT_EQ(*d.find("expired"), FieldValue(true));
  EXPECT_EQ(*d.find("valid"), FieldValue(true));
  EXPECT_EQ(*d.find("checks"), FieldValue(r.checks));
  EXPECT_EQ(*d.find("raw_lines"), FieldValue(std::vector<std::string>{"LINE1", "LINE2"}));

  // The dict is a copy.
  std::get<Checks>(*d.find("checks"))[0].second = false;
  std::get<std::vector<std::string>>(*d.find("raw_lines")).clear();
  // Changes made through the dict must not reach the result it came from, so both the checks and
  // the lines are looked at again.
  EXPECT_TRUE(r.checks[0].second);
  EXPECT_EQ(r.raw_lines.size(), 2u);

  r.expired.reset();
  // An unknown expiry keeps its key with a none value; find() is dereferenced here, so the key
  // must not be left out.
  EXPECT_TRUE(is_none(*r.to_dict().find("expired")));
}
