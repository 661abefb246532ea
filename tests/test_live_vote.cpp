#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pellaro/mrz/parse.h"
#include "pellaro/scan/live_vote.h"
#include "support/mrz_lines.h"

using namespace pellaro;
using pellaro::scanner::LiveAggregator;
using pellaro::support::misread_at;
namespace fx = pellaro::support;
using Lines = std::vector<std::string>;
using At = std::vector<std::pair<std::size_t, std::size_t>>;

namespace {

const Lines kPassport = fx::td3_lines({});

// Positions on the passport's second line.
constexpr std::size_t kBirth = 14, kBirthDigit = 19, kExpiry = 22, kExpiryDigit = 27, kPersonal = 33, kPersonalEnd = 40,
                      kComposite = 43;

mrz::MRZResult parse(const Lines& lines) {
  std::optional<mrz::MRZResult> r = mrz::parse_mrz(lines);
  if (!r) ADD_FAILURE() << "fixture does not parse: " << lines.at(0);
  return r.value_or(mrz::MRZResult{});
}

// A failing reading of the passport, misread on line 2 at `positions`.
mrz::MRZResult failing(const At& at, const Lines& truth = kPassport) {
  mrz::MRZResult r = parse(misread_at(truth, at));
  EXPECT_FALSE(r.valid()) << "fixture should fail its checks";
  return r;
}

At line2(std::initializer_list<std::size_t> positions) {
  At at;
  for (const std::size_t p : positions) at.emplace_back(1, p);
  return at;
}

}  // namespace

TEST(LiveVote, FixturesHoldWhatTheTestsAssume) {
  EXPECT_TRUE(parse(kPassport).valid());
  EXPECT_EQ(parse(kPassport).raw_lines, kPassport);
  EXPECT_EQ(failing(line2({kBirth})).score(), 3);      // birth date and composite fail
  EXPECT_EQ(failing(line2({kComposite})).score(), 4);  // composite alone
}

TEST(LiveVote, NoneAndValidReadingsPassUntouched) {
  LiveAggregator agg;
  EXPECT_EQ(agg.add(std::nullopt), std::nullopt);
  EXPECT_TRUE(agg.history().empty());

  const mrz::MRZResult valid = parse(kPassport);
  const std::optional<mrz::MRZResult> out = agg.add(valid);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->raw_lines, valid.raw_lines);
  EXPECT_EQ(out->checks, valid.checks);
  EXPECT_TRUE(agg.history().empty());
}

TEST(LiveVote, FirstFailingReadingIsKeptAndReturnedAsItIs) {
  LiveAggregator agg;
  const mrz::MRZResult r = failing(line2({kBirth}));
  const auto out = agg.add(r);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->raw_lines, r.raw_lines);
  ASSERT_EQ(agg.history().size(), 1u);
  EXPECT_EQ(agg.history().front(), r.raw_lines);

  agg.reset();
  EXPECT_TRUE(agg.history().empty());
  EXPECT_EQ(agg.add(r)->raw_lines, r.raw_lines);
  EXPECT_EQ(agg.history().size(), 1u);
}

// A passport read over ten frames, each failing somewhere; frames 1, 3, 5 and 8 share a
// systematic misreading of the birth date, which a tie leaves to the oldest frame.
TEST(LiveVote, PassportBecomesValidByVotingOverTenFrames) {
  struct Frame {
    std::initializer_list<std::size_t> misread;
    bool valid_after_vote;
  };
  const Frame frames[] = {
      {{kBirth}, false},              // alone
      {{kExpiry}, false},             // two readings: the older one's lines
      {{kBirth, kComposite}, false},  // birth date 2 : 1 misread
      {{kExpiryDigit}, false},        // birth date 2 : 2, the oldest wins
      {{kBirth}, false},              // 3 : 2 misread
      {{kPersonal}, false},           // 3 : 3, the oldest wins
      {{kExpiry}, true},              // 4 : 3 right; expiry 5 : 2 right
      {{kBirth, kExpiry}, false},     // eight kept, birth date 4 : 4, frame 1 wins
      {{kPersonalEnd}, true},         // frame 1 dropped: 5 : 3 right
      {{kBirthDigit}, true},
  };
  LiveAggregator agg;
  int n = 0;
  for (const Frame& f : frames) {
    ++n;
    const mrz::MRZResult reading = failing(line2(f.misread));
    const auto out = agg.add(reading);
    ASSERT_TRUE(out) << "frame " << n;
    EXPECT_EQ(out->valid(), f.valid_after_vote) << "frame " << n;
    if (f.valid_after_vote) {
      EXPECT_EQ(out->raw_lines, kPassport) << "frame " << n;
      EXPECT_EQ(out->document_number, "XK4821973");
    }
    EXPECT_EQ(agg.history().size(), std::min<std::size_t>(n, 8));
  }
}

TEST(LiveVote, TwoReadingsVoteTheOlderLinesAgainstTheNewerReading) {
  const mrz::MRZResult one_bad = failing(line2({kComposite}));                  // score 4
  const mrz::MRZResult two_bad = failing(line2({kBirth, kExpiry, kPersonal}));  // score 1
  {
    LiveAggregator agg;
    agg.add(one_bad);
    EXPECT_EQ(agg.add(two_bad)->raw_lines, one_bad.raw_lines);  // the older parse passes more
  }
  {
    LiveAggregator agg;
    agg.add(two_bad);
    EXPECT_EQ(agg.add(one_bad)->raw_lines, one_bad.raw_lines);  // the newer reading stays
    EXPECT_EQ(agg.history().size(), 2u);
  }
  {
    // Equal scores: the voted result, here a different one from the reading given.
    LiveAggregator agg;
    const mrz::MRZResult birth = failing(line2({kBirth}));
    const mrz::MRZResult expiry = failing(line2({kExpiry}));
    ASSERT_EQ(birth.score(), expiry.score());
    agg.add(birth);
    const auto out = agg.add(expiry);
    EXPECT_EQ(out->raw_lines, birth.raw_lines);
    EXPECT_EQ(out->checks, birth.checks);
  }
}

// One position of the holder's name (no check digit covers it) read differently from frame to
// frame; every frame fails the composite alone, so each vote scores as well as its reading.
TEST(LiveVote, MajorityPerCharacterWithTiesToTheOldestReading) {
  constexpr std::size_t kPos = 7;  // a letter of the surname on line 1
  struct Case {
    std::string letters;  // one per frame, oldest first
    char voted;
  };
  const Case cases[] = {
      {"XYY", 'Y'},  {"XYZ", 'X'},  {"XXY", 'X'},  {"XY", 'X'},    {"YX", 'Y'},     {"XYXY", 'X'},
      {"XYYX", 'X'}, {"YXXY", 'Y'}, {"XYZZ", 'Z'}, {"ZYYXX", 'Y'}, {"XYZXYZ", 'X'},
  };
  for (const Case& c : cases) {
    LiveAggregator agg;
    std::optional<mrz::MRZResult> out;
    for (const char letter : c.letters) {
      Lines lines = misread_at(kPassport, line2({kComposite}));
      lines[0][kPos] = letter;
      out = agg.add(failing({}, lines));
    }
    ASSERT_TRUE(out) << c.letters;
    EXPECT_EQ(out->raw_lines.at(0)[kPos], c.voted) << c.letters;
  }
}

TEST(LiveVote, TheSameFrameTwiceCountsTwice) {
  LiveAggregator agg;
  const mrz::MRZResult a = failing(line2({kBirth}));
  const mrz::MRZResult b = failing(line2({kExpiry, kComposite}));
  agg.add(a);
  agg.add(b);
  // Counted once, B would tie with A and A's lines would win.
  EXPECT_EQ(agg.add(b)->raw_lines, b.raw_lines);
  EXPECT_EQ(agg.history().size(), 3u);
}

TEST(LiveVote, OnlyReadingsOfTheSameShapeVoteTogether) {
  const Lines card3 = fx::td1_lines({});
  const Lines card2 = fx::td2_lines({});
  ASSERT_TRUE(parse(card3).valid());
  ASSERT_TRUE(parse(card2).valid());
  const mrz::MRZResult p1 = failing(line2({kBirth}));
  const mrz::MRZResult p2 = failing(line2({kExpiry}));
  const mrz::MRZResult c3 = failing({{1, 3}}, card3);
  const mrz::MRZResult c2 = failing({{1, 15}}, card2);
  // A shorter first line is another shape, even with the same number of lines.
  Lines odd = misread_at(kPassport, line2({kExpiry}));
  odd[0].pop_back();

  LiveAggregator agg;
  agg.add(p1);
  EXPECT_EQ(agg.add(c3)->raw_lines, c3.raw_lines);  // alone in its shape
  EXPECT_EQ(agg.add(c2)->raw_lines, c2.raw_lines);  // 36 characters never meet 44
  EXPECT_EQ(agg.history().size(), 3u);
  EXPECT_EQ(agg.add(p2)->raw_lines, p1.raw_lines);  // meets p1 only

  // Shapes are the lines as the result carries them: one character short is another shape.
  mrz::MRZResult hand = p2;
  hand.raw_lines = odd;
  EXPECT_EQ(agg.add(hand)->raw_lines, odd);
  EXPECT_EQ(agg.history().size(), 5u);
}

TEST(LiveVote, TheVoteCoversOnlyTheLastEightReadings) {
  constexpr std::size_t kPos = 7;
  // Frame 1 would tip the vote to X; once it has dropped out the tie goes to frame 2's Y.
  const std::string letters = "XYXYXYXYX";
  LiveAggregator agg;
  std::optional<mrz::MRZResult> out;
  Lines second;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    Lines lines = misread_at(kPassport, line2({kComposite}));
    lines[0][kPos] = letters[i];
    if (i == 1) second = lines;
    out = agg.add(failing({}, lines));
  }
  EXPECT_EQ(agg.history().size(), 8u);
  EXPECT_EQ(agg.history().front(), second);
  EXPECT_EQ(out->raw_lines.at(0)[kPos], 'Y');

  LiveAggregator small(2);
  for (const char letter : std::string("YYXZ")) {
    Lines lines = misread_at(kPassport, line2({kComposite}));
    lines[0][kPos] = letter;
    out = small.add(failing({}, lines));
  }
  EXPECT_EQ(small.history().size(), 2u);
  EXPECT_EQ(out->raw_lines.at(0)[kPos], 'X');  // X, Z kept: the older one

  LiveAggregator none(0);
  const mrz::MRZResult r = failing(line2({kBirth}));
  EXPECT_EQ(none.add(r)->raw_lines, r.raw_lines);
  EXPECT_EQ(none.add(r)->raw_lines, r.raw_lines);
  EXPECT_TRUE(none.history().empty());
}

// Two passports of the same shape read in turns, every frame misread once: no vote may
// come back valid with lines that belong to neither.
TEST(LiveVote, TwoDocumentsNeverMergeIntoOneValidReading) {
  const Lines kOther = fx::td3_lines(fx::other_td3());
  ASSERT_TRUE(parse(kOther).valid());

  const std::size_t spots[] = {kBirth, kBirthDigit, kExpiry, kExpiryDigit, kPersonal, kComposite, 15, 24};
  const char* orders[] = {"ABABABABABAB", "AAABBBAAABBB", "ABBABBABBABB", "AABBBBBAAA", "BAAAAB"};
  int repaired = 0;
  for (const char* order : orders) {
    LiveAggregator agg;
    std::size_t k = 0;
    for (const char* c = order; *c; ++c, ++k) {
      const Lines& truth = *c == 'A' ? kPassport : kOther;
      const mrz::MRZResult reading = failing(line2({spots[(k * 3) % 8]}), truth);
      const auto out = agg.add(reading);
      ASSERT_TRUE(out);
      if (out->valid()) {
        ++repaired;
        EXPECT_TRUE(out->raw_lines == kPassport || out->raw_lines == kOther) << order << " at " << k;
      }
    }
  }
  EXPECT_GT(repaired, 0);

  // The vote does not know documents: a first failing frame of B after three of A comes back
  // as A's reading, repaired. The caller's reset on a new document is what separates them.
  LiveAggregator agg;
  for (const std::size_t spot : {kBirth, kExpiry, kComposite}) agg.add(failing(line2({spot})));
  EXPECT_EQ(agg.add(failing(line2({kBirth}), kOther))->raw_lines, kPassport);
}

TEST(LiveVote, OddReadingsAndLongRunsStayBounded) {
  LiveAggregator agg;
  // Results made by hand: no lines, empty lines, non-ASCII lines, one absurdly long line.
  mrz::MRZResult none_lines;
  none_lines.checks = {{"composite", false}};
  EXPECT_TRUE(agg.add(none_lines)->raw_lines.empty());
  EXPECT_TRUE(agg.add(none_lines)->raw_lines.empty());  // two empty shapes vote nothing

  mrz::MRZResult blank = none_lines;
  blank.raw_lines = {"", ""};
  EXPECT_EQ(agg.add(blank)->raw_lines, blank.raw_lines);
  EXPECT_EQ(agg.add(blank)->raw_lines, blank.raw_lines);

  mrz::MRZResult accented = none_lines;
  accented.raw_lines = {"ÁÉÍ<<", "ÑÖÜ<<"};
  agg.add(accented);
  EXPECT_EQ(agg.add(accented)->raw_lines, accented.raw_lines);

  mrz::MRZResult huge = none_lines;
  huge.raw_lines = {std::string(200000, 'A'), std::string(200000, '<')};
  agg.add(huge);
  EXPECT_EQ(agg.add(huge)->raw_lines, huge.raw_lines);
  EXPECT_EQ(agg.history().size(), 8u);

  // Ten thousand failing frames of three shapes.
  const mrz::MRZResult shapes[] = {failing(line2({kBirth})), failing({{1, 3}}, fx::td1_lines({})),
                                   failing({{1, 15}}, fx::td2_lines({}))};
  for (int i = 0; i < 10000; ++i) {
    const auto out = agg.add(shapes[i % 3]);
    ASSERT_TRUE(out);
    ASSERT_LE(agg.history().size(), 8u);
  }
  EXPECT_EQ(agg.history().size(), 8u);
  EXPECT_EQ(agg.history().back(), shapes[9999 % 3].raw_lines);
}
