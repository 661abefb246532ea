/*
 * Checks the base helpers for text, field records and dates, mostly with tables of inputs and
 * expected results. The text functions take UTF-8 but count in code points, so many inputs hold
 * characters of several bytes, where a count of bytes would give another answer. The regex class
 * is held to the same white space set as the trimming and splitting functions. The date test
 * replaces a today source shared by the whole program and has to put it back before it ends.
 */
#include <gtest/gtest.h>

#include <random>

#include "pellaro/base/calendar.h"
#include "pellaro/base/record.h"
#include "pellaro/base/text.h"

using namespace pellaro;
namespace t = pellaro::text;

TEST(Text, WhiteSpaceSetHas29CodePoints) {
  int n = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) n += t::is_space(c);
  EXPECT_EQ(n, 29);
  for (char32_t c : {U'\x1c', U'\x1f', U'\x85', U'\u2028', U'\u2029', U'\u00a0', U'\u3000', U'\v', U'\f'})
    EXPECT_TRUE(t::is_space(c)) << static_cast<int>(c);
  // The zero width space is not white space here, despite its name.
  EXPECT_FALSE(t::is_space(U'\u200b'));
  // The regex class must agree with is_space.
  const t::Regex ws("^\\s$");
  // The range ends just past U+3000, the ideographic space, so it takes in the white space
  // characters tested above.
  for (char32_t c = 0; c < 0x3100; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    EXPECT_EQ(ws.contains(t::encode(c)), t::is_space(c)) << static_cast<int>(c);
  }
}

TEST(Text, CaseAndNormalisation) {
  // Upper-casing can lengthen a text: ß becomes SS and the single character ŉ becomes two.
  // Positions found before the call may not fit its result.
  EXPECT_EQ(t::upper("straße"), "STRASSE");
  EXPECT_EQ(t::upper("ﬁn"), "FIN");
  EXPECT_EQ(t::upper("ı ſ"), "I S");
  EXPECT_EQ(t::length(t::upper("ŉ")), 2u);
  // The accent splits off as U+0301, bytes CC 81. Its combining class is not zero, while a base
  // letter has class 0, which is how accents can be told apart and dropped.
  EXPECT_EQ(t::nfkd("é"), "e\xcc\x81");
  EXPECT_EQ(t::combining_class(0x301), 230);
  EXPECT_EQ(t::combining_class('e'), 0);
}

TEST(Text, SlicesClampAndCountFromTheEnd) {
  struct Case {
    const char* s;
    std::ptrdiff_t a;
    std::optional<std::ptrdiff_t> b;
    const char* want;
  };
  // ÁBCD has four code points in five bytes. A start of -2 counts from the end and gives CD,
  // bounds past the end are clamped, and a start after the stop gives empty text.
  const Case cases[] = {
      {"ÁBCD", 0, 2, "ÁB"}, {"ÁBCD", 2, std::nullopt, "CD"},  {"ÁBCD", 3, 100, "D"},
      {"ÁBCD", 10, 20, ""}, {"ÁBCD", -2, std::nullopt, "CD"}, {"ÁBCD", 3, 1, ""},
      {"", 0, 5, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(t::slice(c.s, c.a, c.b), c.want) << c.s << " " << c.a;
}

TEST(Text, DigitsAndLetters) {
  EXPECT_TRUE(t::is_all_digits("123"));
  // is_all_digits accepts the superscript two, but digit_value and to_int do not. A text that
  // passes the first test can therefore still give no number.
  EXPECT_TRUE(t::is_all_digits("²"));
  EXPECT_FALSE(t::is_all_digits(""));
  EXPECT_FALSE(t::is_all_digits("½"));
  EXPECT_EQ(t::digit_value(0x663), 3);
  EXPECT_EQ(t::digit_value(0xB2), -1);
  EXPECT_TRUE(t::is_alnum(0xBD));
  EXPECT_TRUE(t::is_alnum(U'ñ'));
  EXPECT_FALSE(t::is_alnum(U'_'));
  EXPECT_EQ(t::to_int("\u0661\u0662"), 12);
  EXPECT_EQ(t::to_int("1a"), std::nullopt);
  EXPECT_EQ(t::to_int("²"), std::nullopt);
}

TEST(Text, TrimAndSplitUseTheWhiteSpaceSet) {
  EXPECT_EQ(t::trim("\x1c\u00a0 a b \u2029"), "a b");
  EXPECT_EQ(t::split_ws(" a\x1f b  c "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(t::strip("<<a<b<", U"<"), "a<b");
}

TEST(Text, RegexCountsCodePointsAndExpandsSpaces) {
  const t::Regex re("(\\d+)\\s*([A-Z])?");
  const auto m = re.search(
      "ÑÑ 12\x1c"
      "X");
  ASSERT_TRUE(m);
  // Two Ñ and a space come before the match, so it starts at 3; in bytes that would be 5.
  EXPECT_EQ(m->start, 3u);
  EXPECT_EQ(m->str(1), "12");
  EXPECT_EQ(m->str(2), "X");
  EXPECT_FALSE(re.search("12")->matched(2));
  // The lookarounds do not consume the "<" signs, so both K can use the middle one and both are
  // replaced.
  EXPECT_EQ(t::Regex("(?<=<)[KCE](?=<)").replace_all("<K<K<", "<"), "<<<<<");
  EXPECT_EQ(t::Regex("[^A-Z]").replace("aBç", [](const t::Match&) { return "<"; }), "<B<");
  // The literal is split because A is a hex digit: written together, it would be read as part of
  // the \x escape.
  EXPECT_TRUE(t::Regex("^[\\sA]+$")
                  .contains("A\x1e"
                            "A"));
}

TEST(Text, RegexLineEndsAreLineFeedsOnly) {
  // "." stops only at a line feed; "$" matches at the end or before one final line feed.
  const t::Regex dot("^.$");
  for (const char* s : {"\r", "\v", "\f", "\u0085", "\u2028", "\u2029"}) EXPECT_TRUE(dot.contains(s)) << s;
  EXPECT_FALSE(dot.contains("\n"));
  const t::Regex end("^A$");
  EXPECT_TRUE(end.contains("A\n"));
  // In the second text the dollar could stand before the line feed, but the carriage return is
  // still in the way. In the last there is one line feed too many.
  for (const char* s : {"A\r", "A\r\n", "A\u2028", "A\n\n"}) EXPECT_FALSE(end.contains(s)) << s;
}

TEST(Text, FixedPointRoundsHalvesToEven) {
  struct Case {
    double v;
    int decimals;
    const char* want;
  };
  // 29.5 and 30.5 are exact ties and both go to the even 30. The double nearest to 2.675 lies
  // slightly below it, so 2.67 is no tie. A negative value that rounds to zero keeps its sign.
  const Case cases[] = {{29.5, 0, "30"},
                        {30.5, 0, "30"},
                        {28.33, 0, "28"},
                        {0.0, 0, "0"},
                        {-0.4, 0, "-0"},
                        {2.675, 2, "2.67"},
                        {1e20, 0, "100000000000000000000"}};
  for (const Case& c : cases) EXPECT_EQ(t::format_fixed(c.v, c.decimals), c.want) << c.v;
}

TEST(Text, AnyBytesNeverCrash) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated. Length 0 is
  // possible, which covers empty input.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255), len(0, 64);
  const t::Regex re("\\s+|[^A-Z0-9<]");
  for (int i = 0; i < 3000; ++i) {
    std::string s(static_cast<std::size_t>(len(rng)), '\0');
    for (char& c : s) c = static_cast<char>(byte(rng));
    const std::string clean = t::sanitize(s);
    // Sanitising twice must give the same as once.
    EXPECT_EQ(t::sanitize(clean), clean);
    (void)t::upper(s);
    (void)t::nfkd(s);
    (void)t::trim(s);
    (void)t::split_ws(s);
    (void)t::slice(s, 1, -1);
    (void)t::to_int(s);
    (void)re.replace_all(s, "<");
  }
  const std::string big(10000, '\xff');
  // The byte FF cannot occur in valid UTF-8, and each one counts as one code point.
  EXPECT_EQ(t::length(big), 10000u);
}

TEST(Record, KeepsPlacesAndComparesAsMap) {
  FieldRecord a{{"x", std::string("1")}, {"y", true}};
  a.set("x", std::string("2"));
  a.set("z", FieldValue{});
  // Setting an existing key changes its value but not its place.
  ASSERT_EQ(a.items()[0].first, "x");
  EXPECT_EQ(a.text("x"), "2");
  FieldRecord b{{"z", FieldValue{}}, {"y", true}, {"x", std::string("2")}};
  EXPECT_EQ(a, b);
  b.set("y", false);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a.erase("y"));
  EXPECT_FALSE(a.contains("y"));
}

TEST(Record, EmptinessTests) {
  struct Case {
    FieldValue v;
    bool display, fill, truthy;
  };
  // The three tests are not opposites of one another. false is empty for filling but not for
  // display, and an empty list is empty for neither, yet not truthy.
  const Case cases[] = {
      {FieldValue{}, true, true, false},
      {std::string(), true, true, false},
      {false, false, true, false},
      {true, false, false, true},
      {std::vector<std::string>{}, false, false, false},
      {std::string("a"), false, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_display_empty(c.v), c.display);
    EXPECT_EQ(is_fill_empty(c.v), c.fill);
    EXPECT_EQ(is_truthy(c.v), c.truthy);
  }
}

TEST(Calendar, DatesAndToday) {
  EXPECT_TRUE(calendar::make_date(2000, 2, 29));
  EXPECT_FALSE(calendar::make_date(2001, 2, 29));
  // 1900 is divisible by 100 but not by 400, so it has no 29 February; 2000 has one.
  EXPECT_FALSE(calendar::make_date(1900, 2, 29));
  EXPECT_FALSE(calendar::make_date(2024, 13, 1));
  EXPECT_EQ(calendar::Date({1974, 8, 12}).iso(), "1974-08-12");
  calendar::set_today_source([] { return calendar::Date{2030, 1, 2}; });
  EXPECT_EQ(calendar::today(), (calendar::Date{2030, 1, 2}));
  // An empty source restores the real date. Without this, later tests in the same run would still
  // see 2030.
  calendar::set_today_source({});
  EXPECT_GT(calendar::today().year, 2000);
}

TEST(Text, FindAllCountsPositionsOnLongTexts) {
  std::string s;
  for (int i = 0; i < 20000; ++i) s += "Ñ<";
  const auto all = t::Regex("<").find_all(s);
  ASSERT_EQ(all.size(), 20000u);
  // The text has 40,000 code points in 60,000 bytes, and the last match is at index 39,999. What
  // remains after the replacement is 20,000 Ñ of two bytes each.
  EXPECT_EQ(all.back().start, 39999u);
  EXPECT_EQ(t::Regex("<").replace_all(s, "").size(), 40000u);
}
