/*
 * Feeds readings one by one to a DocumentSession and checks how it merges them into one record per
 * document. Tests describe a reading with Shown or MRZ lines, build it through make or
 * mrz_reading, pass it to add, then compare the returned events and the session's state. A
 * relevant reading may become the main one, which supplies the base fields, while its visual
 * fields are tallied and the winners laid over that base. The order of calls matters: tied votes,
 * the places of keys and the NEW event depend on what was added before. Readings and portraits are
 * told apart by pointer, so tests keep the objects they add.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pellaro/fields/barcodes.h"
#include "pellaro/mrz/parse.h"
#include "pellaro/scan/detail/session.h"
#include "pellaro/scan/live_vote.h"
#include "pellaro/scan/result.h"
#include "pellaro/scan/session.h"
#include "support/mrz_lines.h"
#include "support/record_print.h"

using namespace pellaro;
using namespace pellaro::session;
namespace fx = pellaro::support;
using Lines = std::vector<std::string>;

namespace pellaro::session {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// Events. It makes a failed comparison show the event names.
void PrintTo(const Events& e, std::ostream* os) {
  *os << "{";
  for (const std::string_view n : e.names()) *os << " " << n;
  *os << " }";
}
}  // namespace pellaro::session

namespace {

const Lines kPassport = fx::td3_lines({});
const Lines kCard = fx::td1_lines({});

Lines other_passport() { return fx::td3_lines(fx::other_td3()); }

// Positions on the passport's second line.
constexpr std::size_t kBirth = 14, kBirthDigit = 19, kExpiry = 22, kExpiryDigit = 27, kPersonal = 33, kPersonalEnd = 40,
                      kComposite = 43;

// Positions count from 0, and the 1 in each pair picks the second line. One misread can fail two
// checks: position 14 lies in the birth date, which has its own check digit and is also covered by
// the composite one.
Lines misread2(std::initializer_list<std::size_t> positions, const Lines& truth = kPassport) {
  std::vector<std::pair<std::size_t, std::size_t>> at;
  for (const std::size_t p : positions) at.emplace_back(1, p);
  return fx::misread_at(truth, at);
}

// Each call allocates a new image with the same pixels, so two portraits differ only by pointer.
// Tests rely on that to see which one the session kept.
Portrait portrait() { return std::make_shared<const cv::Mat>(4, 4, CV_8UC3, cv::Scalar(1, 2, 3)); }

// What a reading shows.
struct Shown {
  // Designated initialisers must follow the order of these members, so moving one breaks the calls
  // below. The default values let a test name only what its reading shows.
  std::optional<Lines> mrz{};
  FieldRecord visual{};
  bool quad = false;
  Portrait face{};
  FieldRecord extra{};
  std::vector<barcodes::BarcodeRecord> barcodes{};
};

// Builds a reading without any image processing. Lines with wrong check digits still have to
// parse, because many tests need a failing MRZ rather than a missing one.
std::shared_ptr<scanner::ScanResult> make(const Shown& s) {
  auto r = std::make_shared<scanner::ScanResult>();
  if (s.mrz) {
    r->mrz = mrz::parse_mrz(*s.mrz);
    // ASSERT macros need a function that returns void, so a parse failure is recorded here and the
    // reading is still returned, without its MRZ.
    if (!r->mrz) ADD_FAILURE() << "fixture does not parse";
  }
  r->visual = s.visual;
  if (s.quad) r->quad = Quad{cv::Point2f(0, 0), cv::Point2f(10, 0), cv::Point2f(10, 6), cv::Point2f(0, 6)};
  r->face = s.face;
  r->extra = s.extra;
  r->barcodes = s.barcodes;
  return r;
}

std::shared_ptr<scanner::ScanResult> mrz_reading(const Lines& lines, FieldRecord visual = {}) {
  return make({.mrz = lines, .visual = std::move(visual)});
}

// A FieldValue can also hold a bool, and a char pointer converts to bool, so the std::string is
// built first to make the value text.
FieldValue txt(const char* s) { return std::string(s); }

// Keeps the record's own order. FieldRecord equality ignores order, so tests that care about the
// places of keys compare this list instead.
std::vector<std::string> keys(const FieldRecord& r) {
  std::vector<std::string> out;
  for (const auto& [k, v] : r) out.push_back(k);
  return out;
}

std::vector<std::string> tail(const std::vector<std::string>& v, std::size_t n) {
  // The min keeps the start inside the vector when fewer than n elements exist.
  return {v.end() - static_cast<std::ptrdiff_t>(std::min(n, v.size())), v.end()};
}

// A session's visible state, to tell that an ignored reading changed nothing.
struct Snapshot {
  // The defaulted comparison goes member by member. The readings and the portrait match only if
  // they are the same objects, so replacing one by an equal copy would show as a change.
  Reading main, last;
  std::optional<std::string> doc_id;
  Votes votes;
  FieldRecord extra;
  Portrait face;
  explicit Snapshot(const DocumentSession& s)
      : main(s.main()), last(s.last()), doc_id(s.doc_id()), votes(s.votes()), extra(s.extra()), face(s.face()) {}
  bool operator==(const Snapshot&) const = default;
};

}  // namespace

TEST(SessionEvents, NamesAndSets) {
  const std::pair<Event, const char*> names[] = {
      {NEW, "new"}, {VALID, "valid"}, {UPDATED, "updated"}, {UNCHANGED, "unchanged"}, {IGNORED, "ignored"}};
  for (const auto& [e, n] : names) EXPECT_EQ(name(e), n);

  // NEW is given twice but counts once, and names come out in a fixed order, not in the order of
  // insertion.
  Events set{UPDATED, NEW, VALID, NEW};
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.contains(NEW));
  EXPECT_FALSE(set.contains(IGNORED));
  EXPECT_EQ(set.names(), (std::vector<std::string_view>{"new", "valid", "updated"}));
  EXPECT_EQ(set, (Events{VALID, NEW, UPDATED}));
  EXPECT_TRUE(Events{}.empty());
}

TEST(Session, NewSessionIsEmpty) {
  const DocumentSession s;
  EXPECT_TRUE(s.empty());
  // An empty session has no bad fields and yet is not valid, so an empty bad_fields() alone does
  // not mean that a document was validated.
  EXPECT_FALSE(s.valid());
  EXPECT_TRUE(s.bad_fields().empty());
  EXPECT_TRUE(s.fields().empty());
  EXPECT_FALSE(s.main());
  EXPECT_FALSE(s.last());
  EXPECT_FALSE(s.face());
  EXPECT_FALSE(s.doc_id());
}

TEST(Session, Relevance) {
  const barcodes::BarcodeRecord understood{"PDF417", "x", FieldRecord{{"document_number", txt("12345678")}}};
  const barcodes::BarcodeRecord raw{"QR_CODE", "x", std::nullopt};
  const barcodes::BarcodeRecord empty_parse{"PDF417", "x", FieldRecord{}};
  const FieldRecord one{{"address", txt("CALLE MAYOR 1")}};
  const FieldRecord two{{"address", txt("CALLE MAYOR 1")}, {"city", txt("")}};
  struct Case {
    const char* what;
    Shown shown;
    bool relevant;
  };
  // An MRZ is enough even when its checks fail. A barcode counts only if it was parsed into at
  // least one field. Visual fields need two keys, or one key plus a framed document, and a key
  // with empty text still counts. Extra fields and portraits add nothing.
  const Case cases[] = {
      {"nothing", {}, false},
      {"failing MRZ", {.mrz = misread2({kBirth})}, true},
      {"understood barcode", {.barcodes = {raw, understood}}, true},
      {"raw and unparsed barcodes", {.barcodes = {raw, empty_parse}}, false},
      {"one visual field", {.visual = one}, false},
      {"one visual field, document framed", {.visual = one, .quad = true}, true},
      {"framed, no visual field", {.quad = true}, false},
      {"two visual fields, one empty", {.visual = two}, true},
      {"extra fields and a portrait only", {.face = portrait(), .extra = {{"dates_found", txt("01-03-1980")}}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::relevant(*make(c.shown)), c.relevant) << c.what;
}

TEST(Session, IgnoredReadingsChangeNothing) {
  DocumentSession s;
  // The failing reading leaves a vote for the place of birth and the valid one then sets the main
  // reading and the identity, so the snapshot has real state that a wrongly accepted reading could
  // disturb.
  s.add(mrz_reading(misread2({kBirth}), {{"place_of_birth", txt("MADRID")}}));
  s.add(mrz_reading(kPassport));
  const Snapshot before(s);
  const Shown ignored[] = {
      {},
      {.visual = {{"address", txt("CALLE MAYOR 1")}}},
      {.face = portrait()},
      {.extra = {{"personal_number", txt("12345678Z")}}},
      {.barcodes = {{"PDF417", "x", std::nullopt}}},
      {.barcodes = {{"PDF417", "x", FieldRecord{}}}},
  };
  for (const Shown& shown : ignored) {
    EXPECT_EQ(s.add(make(shown)), Events{IGNORED});
    EXPECT_TRUE(Snapshot(s) == before);
  }
  // A null reading is reported like an irrelevant one and does not replace last().
  EXPECT_EQ(s.add(nullptr), Events{IGNORED});
  EXPECT_TRUE(Snapshot(s) == before);

  // On an empty session too: nothing is kept.
  DocumentSession fresh;
  EXPECT_EQ(fresh.add(make({.visual = {{"address", txt("CALLE MAYOR 1")}}})), Events{IGNORED});
  EXPECT_TRUE(fresh.empty());
  EXPECT_FALSE(fresh.last());
  EXPECT_TRUE(fresh.votes().empty());
}

TEST(Session, VisualReadingsAloneStartTheRecord) {
  DocumentSession s;
  const auto framed = make({.visual = {{"address", txt("CALLE MAYOR 1")}}, .quad = true});
  EXPECT_EQ(s.add(framed), Events{UPDATED});
  EXPECT_FALSE(s.empty());
  EXPECT_FALSE(s.valid());
  EXPECT_EQ(s.last(), framed);
  // With no main reading the record consists of a source entry and the voted fields. One field is
  // enough here because the document is framed; the session below gets two fields without a frame.
  EXPECT_EQ(s.fields(), (FieldRecord{{"source", txt("OCR (zona visual)")}, {"address", txt("CALLE MAYOR 1")}}));

  DocumentSession t;
  EXPECT_EQ(t.add(make({.visual = {{"surname", txt("PÉREZ")}, {"given_names", txt("ANA")}}})), Events{UPDATED});
  EXPECT_EQ(keys(t.fields()), (std::vector<std::string>{"source", "surname", "given_names"}));
}

// A passport read over ten noisy frames: each frame's MRZ goes through the vote before it
// reaches the session, as the camera modes do.
TEST(Session, PassportValidatedByVotingOverTenFrames) {
  struct Frame {
    std::initializer_list<std::size_t> misread;
    Events events;
    std::set<std::string> bad_fields;
  };
  // A misread birth date fails its own check and the composite one, so both names are expected
  // until a better reading leads.
  const std::set<std::string> birth_composite{"birth_date", "composite"};
  // No frame is valid by itself. By frame 7 the birth position was read correctly in frames 2, 4,
  // 6 and 7 and misread in 1, 3 and 5, so the right character leads 4 to 3 and the voted lines
  // pass every check.
  const Frame frames[] = {
      {{kBirth}, {UPDATED}, birth_composite},
      {{kExpiry}, {UNCHANGED}, birth_composite},          // vote: frame 1's lines again
      {{kBirth, kComposite}, {UPDATED}, {"birth_date"}},  // passes more checks: leads
      {{kExpiryDigit}, {UNCHANGED}, {"birth_date"}},
      {{kBirth}, {UNCHANGED}, {"birth_date"}},
      {{kPersonal}, {UNCHANGED}, {"birth_date"}},
      {{kExpiry}, {VALID, UPDATED}, {}},  // the vote repairs it
      {{kBirth, kExpiry}, {UNCHANGED}, {}},
      {{kPersonalEnd}, {UNCHANGED}, {}},
      {{kBirthDigit}, {UNCHANGED}, {}},
  };
  scanner::LiveAggregator agg;
  DocumentSession s;
  Reading validated;
  int n = 0;
  for (const Frame& f : frames) {
    ++n;
    auto r = mrz_reading(misread2(f.misread));
    // Checked before the vote, so that a later VALID can only come from combining frames.
    ASSERT_FALSE(r->valid()) << "frame " << n;
    // The voted MRZ has to replace the frame's own before add, because the session itself does not
    // vote on MRZ lines: it picks one reading as main.
    r->mrz = agg.add(r->mrz);
    EXPECT_EQ(s.add(r), f.events) << "frame " << n;
    EXPECT_EQ(s.bad_fields(), f.bad_fields) << "frame " << n;
    EXPECT_EQ(s.last(), r);
    if (f.events.contains(VALID)) validated = r;
  }
  EXPECT_TRUE(s.valid());
  // The reading that first validated the document stays main, although three more were added after
  // it.
  EXPECT_EQ(s.main(), validated);
  EXPECT_EQ(s.doc_id(), "UTO:XK4821973");
  EXPECT_EQ(s.fields().text("surname"), "MARTIN");
  EXPECT_EQ(s.fields().text("source"), "MRZ");
}

TEST(Session, MainReadingBeforeAndAfterValidation) {
  DocumentSession s;
  const auto three = mrz_reading(misread2({kBirth}));                    // 3 of 5 checks
  const auto three_again = mrz_reading(misread2({kExpiry}));             // 3 of 5, later
  const auto one = mrz_reading(misread2({kBirth, kExpiry, kPersonal}));  // 1 of 5
  const auto valid = mrz_reading(kPassport);
  const auto valid_again = mrz_reading(kPassport, {{"place_of_birth", txt("LYON")}});
  struct Step {
    Reading reading;
    Events events;
    Reading main;
  };
  // Before validation a reading takes the lead if it passes at least as many checks as the main
  // one: 3 against 3 replaces it, 1 against 3 does not. The valid reading then leads for good, so
  // valid_again changes the record only through its visual field. last() follows every step here,
  // also the unchanged ones.
  const Step steps[] = {
      {three, {UPDATED}, three},        {three_again, {UPDATED}, three_again}, {one, {UNCHANGED}, three_again},
      {valid, {VALID, UPDATED}, valid}, {valid_again, {UPDATED}, valid},  // its place of birth is voted in
      {three, {UNCHANGED}, valid},
  };
  int n = 0;
  for (const Step& st : steps) {
    ++n;
    EXPECT_EQ(s.add(st.reading), st.events) << "step " << n;
    EXPECT_EQ(s.main(), st.main) << "step " << n;
    EXPECT_EQ(s.last(), st.reading) << "step " << n;
  }
  EXPECT_EQ(s.fields().text("place_of_birth"), "LYON");
  EXPECT_TRUE(s.bad_fields().empty());
}

// A card read on both sides: the front gives the printed names and dates, the back the MRZ and
// the address. Either order gives the same record.
TEST(Session, CardFrontAndBackInEitherOrder) {
  const FieldRecord front{{"surname", txt("GARCÍA LÓPEZ")},
                          {"given_names", txt("MARÍA JOSÉ")},
                          {"birth_date", txt("01 03 1980")},
                          {"issue_date", txt("01 03 2020")}};
  const FieldRecord back{{"address", txt("CALLE MAYOR 1")}, {"place_of_birth", txt("MADRID")}};
  const auto front_reading = [&] { return make({.visual = front, .quad = true, .face = portrait()}); };
  const auto back_reading = [&] { return mrz_reading(kCard, back); };

  DocumentSession fb;
  EXPECT_EQ(fb.add(front_reading()), Events{UPDATED});
  EXPECT_EQ(fb.fields().text("source"), "OCR (zona visual)");
  // Without an MRZ the printed date is shown as read. Once the MRZ arrives, its own date takes
  // this place.
  EXPECT_EQ(fb.fields().text("birth_date"), "01 03 1980");
  EXPECT_EQ(fb.add(back_reading()), (Events{VALID, UPDATED}));

  DocumentSession bf;
  EXPECT_EQ(bf.add(back_reading()), (Events{VALID, UPDATED}));
  // The front changes an already valid record, with accented names and an issue date, but VALID is
  // not reported a second time.
  EXPECT_EQ(bf.add(front_reading()), Events{UPDATED});

  for (const DocumentSession* s : {&fb, &bf}) {
    const FieldRecord f = s->fields();
    EXPECT_EQ(f.text("source"), "MRZ");
    EXPECT_EQ(f.text("surname"), "GARCÍA LÓPEZ");  // printed spelling of the MRZ's name
    EXPECT_EQ(f.text("given_names"), "MARÍA JOSÉ");
    EXPECT_EQ(f.text("birth_date"), "1980-03-01");  // the MRZ's date stays
    EXPECT_EQ(f.text("document_number"), "XAB482197");
    EXPECT_EQ(f.text("address"), "CALLE MAYOR 1");
    EXPECT_EQ(f.text("issue_date"), "01 03 2020");
    EXPECT_TRUE(s->valid());
    EXPECT_TRUE(s->face());
  }
  EXPECT_EQ(fb.fields(), bf.fields());
  // The two records are equal as maps, but keys missing from the MRZ are appended in the order in
  // which they were first voted on. Front first puts issue_date ahead of the address; back first
  // puts it last.
  EXPECT_EQ(tail(keys(fb.fields()), 3), (std::vector<std::string>{"issue_date", "address", "place_of_birth"}));
  EXPECT_EQ(tail(keys(bf.fields()), 3), (std::vector<std::string>{"address", "place_of_birth", "issue_date"}));
}

TEST(Session, PrintedNamesReplaceOnlyTheSameName) {
  struct Case {
    const char* printed;
    const char* want;
  };
  // A printed name replaces the MRZ's only when both reduce to the same plain letters. MART-IN
  // reduces to MARTIN and is taken as printed; MARTÍM reduces to MARTIM, so the MRZ's spelling
  // stays.
  const Case cases[] = {
      {"Martín", "Martín"},    // case and accents do not count
      {"MAR TIN", "MAR TIN"},  // nor spaces
      {"MART-IN", "MART-IN"},  // nor punctuation
      {"MARTINE", "MARTIN"},   // another name
      {"MARTÍM", "MARTIN"},
  };
  for (const Case& c : cases) {
    DocumentSession s;
    s.add(mrz_reading(kPassport, {{"surname", txt(c.printed)}, {"nationality", txt("UTOPIANA")}}));
    const FieldRecord f = s.fields();
    EXPECT_EQ(f.text("surname"), c.want) << c.printed;
    EXPECT_EQ(f.text("nationality"), "UTO") << "a non-empty value of another key stays";
  }
  // Keys that the base record has empty (the empty text, false) take the voted value.
  DocumentSession s;
  s.add(mrz_reading(kPassport, {{"optional_data", txt("A1")}, {"expired", txt("NO")}}));
  // These two asserts confirm the starting point: both keys exist in the base record but count as
  // empty. If the fixture filled them, the checks below would test another rule.
  ASSERT_EQ(s.main()->base_fields().text("optional_data"), "");
  ASSERT_EQ(*s.main()->base_fields().find("expired"), FieldValue(false));
  EXPECT_EQ(s.fields().text("optional_data"), "A1");
  EXPECT_EQ(s.fields().text("expired"), "NO");

  // plain drops accents, spaces and punctuation and upper-cases the rest. Text made of punctuation
  // alone becomes empty.
  EXPECT_EQ(detail::plain("  José-María / Pérez  "), "JOSEMARIAPEREZ");
  EXPECT_EQ(detail::plain("Ñandú"), "NANDU");
  EXPECT_EQ(detail::plain("--"), "");
}

TEST(Session, AnotherDocumentStartsAfresh) {
  DocumentSession s;
  const Portrait first_face = portrait();
  // Fills the votes and the extra fields first, and the next reading adds the portrait and the
  // identity. That way the checks after the change of document have something to find missing.
  s.add(make({.visual = {{"address", txt("CALLE MAYOR 1")}, {"city", txt("MADRID")}},
              .extra = {{"dates_found", txt("12-08-1974")}}}));
  EXPECT_FALSE(s.extra().empty());
  s.add(make({.mrz = kPassport, .face = first_face}));
  ASSERT_TRUE(s.valid());
  ASSERT_EQ(s.doc_id(), "UTO:XK4821973");

  // A failing reading of another document carries no identity: it is taken in.
  EXPECT_EQ(s.add(mrz_reading(misread2({kBirth}, other_passport()))), Events{UNCHANGED});
  EXPECT_EQ(s.doc_id(), "UTO:XK4821973");

  const auto other = mrz_reading(other_passport());
  // NEW needs two identities: the session already has one and a valid reading brings a different
  // one. The old votes, extra fields and portrait are dropped before the reading is taken in, so
  // VALID is reported again for the new document.
  EXPECT_EQ(s.add(other), (Events{NEW, VALID, UPDATED}));
  EXPECT_EQ(s.main(), other);
  EXPECT_EQ(s.doc_id(), "UTO:XP9035517");
  EXPECT_TRUE(s.votes().empty());
  EXPECT_TRUE(s.extra().empty());
  EXPECT_FALSE(s.face());
  EXPECT_FALSE(s.fields().contains("address"));
  EXPECT_EQ(s.fields().text("surname"), "OKAFOR");
}

TEST(Session, FirstIdentityArrivesWithoutNew) {
  DocumentSession s;
  s.add(mrz_reading(misread2({kBirth}), {{"place_of_birth", txt("LYON")}}));
  EXPECT_FALSE(s.doc_id());
  const auto other = mrz_reading(other_passport());
  // The failing reading set no identity, so there is nothing for this one to differ from. The
  // session goes on instead of starting afresh, and the vote for LYON is kept.
  EXPECT_EQ(s.add(other), (Events{VALID, UPDATED}));
  EXPECT_EQ(s.main(), other);
  EXPECT_EQ(s.fields().text("place_of_birth"), "LYON");  // earlier votes stay
}

TEST(Session, BarcodeValidatedReading) {
  const FieldRecord parsed{
      {"document_number", txt("12345678")}, {"surname", txt("PEREZ")}, {"birth_date", txt("1990-05-04")}};
  DocumentSession s;
  // The QR code has no parsed fields and is passed over, even though it comes first. The parsed
  // PDF417 validates the reading without any MRZ and becomes the base, over which the printed
  // surname and address are laid.
  const auto r = make({.visual = {{"surname", txt("PÉREZ")}, {"address", txt("AV. SIEMPRE VIVA 742")}},
                       .barcodes = {{"QR_CODE", "hola", std::nullopt}, {"PDF417", "@...", parsed}}});
  EXPECT_EQ(s.add(r), (Events{VALID, UPDATED}));
  EXPECT_TRUE(s.valid());
  EXPECT_TRUE(s.bad_fields().empty());
  // The parsed fields hold no country, so the part before the colon is empty.
  EXPECT_EQ(s.doc_id(), ":12345678");
  const FieldRecord f = s.fields();
  EXPECT_EQ(f.text("source"), "Código de barras");
  EXPECT_EQ(f.text("surname"), "PÉREZ");
  EXPECT_EQ(f.text("address"), "AV. SIEMPRE VIVA 742");
}

// A visual field read over frames, one OCR variant among them.
TEST(Session, VisualFieldVotedOverFrames) {
  DocumentSession s;
  // Sets the main reading first, so each event in the loop reflects the vote on the place of birth
  // and nothing else.
  s.add(mrz_reading(kPassport));
  struct Frame {
    const char* read;
    const char* winner;
    Event event;
  };
  // A tie between equally long values goes to the one counted first, so at 2 to 2 the winner falls
  // back to MADRlD. The third vote for MADRID, 3 to 2, decides it, and UPDATED is reported only
  // when the winner changes.
  const Frame frames[] = {
      {"MADRlD", "MADRlD", UPDATED}, {"MADRID", "MADRlD", UNCHANGED},  // one each, equally long: the first counted
      {"MADRID", "MADRID", UPDATED}, {"MADRlD", "MADRlD", UPDATED},    // two each again
      {"MADRID", "MADRID", UPDATED}, {"MADRID", "MADRID", UNCHANGED}, {"MADRI", "MADRID", UNCHANGED},
  };
  for (const Frame& f : frames) {
    EXPECT_EQ(s.add(mrz_reading(kPassport, {{"place_of_birth", txt(f.read)}})), Events{f.event}) << f.read;
    EXPECT_EQ(s.fields().text("place_of_birth"), f.winner) << f.read;
  }
  ASSERT_EQ(s.votes().size(), 1u);
  // The tally keeps its values in order of first appearance, not by count. That order settles
  // ties.
  EXPECT_EQ(s.votes()[0].second, (Tally{{txt("MADRlD"), 2}, {txt("MADRID"), 4}, {txt("MADRI"), 1}}));
}

TEST(Session, VoteWinner) {
  struct Case {
    Tally tally;
    const char* winner;
  };
  // The highest count wins, then the longer text, then the earlier entry. Length is in characters:
  // ÁLVAREZ takes one byte more than ALVAREZ in UTF-8, so a count of bytes would let it win the
  // fourth case too. Empty text can win by count like any other value.
  const Case cases[] = {
      {{{txt("ALCALA"), 2}, {txt("ALCALA DE HENARES"), 2}}, "ALCALA DE HENARES"},
      {{{txt("ALCALA DE HENARES"), 1}, {txt("ALCALA"), 2}}, "ALCALA"},
      {{{txt("ÁLVAREZ"), 3}, {txt("ALVAREZ"), 3}}, "ÁLVAREZ"},  // equally long in characters
      {{{txt("ALVAREZ"), 3}, {txt("ÁLVAREZ"), 3}}, "ALVAREZ"},
      {{{txt("A"), 1}, {txt("BB"), 1}, {txt("CC"), 1}}, "BB"},
      {{{txt(""), 5}, {txt("X"), 1}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::voted(c.tally), txt(c.winner)) << c.winner;
}

TEST(Session, PortraitReplacedOnlyByTheLeadingReading) {
  const Portrait p1 = portrait(), p2 = portrait(), p3 = portrait(), p4 = portrait(), p5 = portrait();
  const FieldRecord two{{"surname", txt("MARTIN")}, {"given_names", txt("LUCIA")}};
  // Kept in a variable because the same object is added twice: the last step needs a reading that
  // already is the main one.
  const auto leading_valid = make({.mrz = kPassport, .face = p4});
  struct Step {
    std::shared_ptr<scanner::ScanResult> reading;
    Portrait face;
  };
  // The first portrait is taken from any relevant reading. After that only a main reading that has
  // a portrait replaces it, so step 5 takes the lead but leaves p3 in place.
  const Step steps[] = {
      {make({.visual = two, .face = p1}), p1},                                  // the first portrait
      {make({.visual = two, .face = p2}), p1},                                  // not the main reading
      {make({.mrz = misread2({kBirth}), .face = p3}), p3},                      // becomes the main reading
      {make({.mrz = misread2({kBirth, kExpiry, kPersonal}), .face = p2}), p3},  // fewer checks
      {make({.mrz = misread2({kExpiry})}), p3},                                 // main, but no portrait
      {leading_valid, p4},
      {make({.mrz = kPassport, .face = p5}), p4},  // validated: never main
      {leading_valid, p4},                         // the main reading again
  };
  DocumentSession s;
  int n = 0;
  for (const Step& st : steps) {
    ++n;
    s.add(st.reading);
    EXPECT_EQ(s.face(), st.face) << "step " << n;  // by identity
  }
}

TEST(Session, ExtraFieldsAndFoundDates) {
  DocumentSession s;
  const FieldRecord two{{"surname", txt("MARTIN")}, {"address", txt("CALLE MAYOR 1")}};
  s.add(make({.visual = two, .extra = {{"dates_found", txt("12-08-1974")}, {"personal_number", txt("1")}}}));
  // The new extra fields replace the old ones as a whole instead of being merged: personal_number
  // from the first reading is gone too, as the next check shows.
  s.add(make({.visual = two, .extra = {{"dates_found", txt("12-08-1974, 15-04-2031")}}}));  // replaces
  EXPECT_EQ(s.fields(), (FieldRecord{{"source", txt("OCR (zona visual)")},
                                     {"dates_found", txt("12-08-1974, 15-04-2031")},
                                     {"surname", txt("MARTIN")},
                                     {"address", txt("CALLE MAYOR 1")}}));
  // Record equality ignores order, so the place of dates_found, straight after the source, is
  // checked separately.
  EXPECT_EQ(keys(s.fields())[1], "dates_found");

  // A printed expiry date makes the found dates redundant.
  s.add(make({.visual = {{"expiry_date", txt("15 04 2031")}}, .quad = true}));
  // The dates are only left out of the shown record. They stay in extra(), and a reading without
  // extra fields does not clear them.
  EXPECT_FALSE(s.fields().contains("dates_found"));
  EXPECT_TRUE(s.extra().contains("dates_found"));

  // Extra fields are not taken once there is a main reading, and are not shown with it.
  s.add(mrz_reading(misread2({kBirth})));
  s.add(make({.visual = two, .extra = {{"personal_number", txt("2")}}}));
  // The old value went with the replacement above and the new one was not taken, so the key is
  // missing, and text() gives the empty string for it.
  EXPECT_EQ(s.extra().text("personal_number"), "");
  EXPECT_EQ(s.fields().text("source"), "MRZ");
}

TEST(Session, FieldsIsANewRecordEachTime) {
  DocumentSession s;
  s.add(mrz_reading(kPassport, {{"place_of_birth", txt("LYON")}}));
  FieldRecord f = s.fields();
  f.set("surname", txt("X"));
  f.set("extra_key", txt("Y"));
  EXPECT_EQ(s.fields().text("surname"), "MARTIN");
  EXPECT_FALSE(s.fields().contains("extra_key"));
}

TEST(Session, ResetForgetsEverything) {
  DocumentSession s;
  s.add(make({.visual = {{"a", txt("1")}, {"b", txt("2")}}, .face = portrait(), .extra = {{"dates_found", txt("x")}}}));
  s.add(mrz_reading(kPassport));
  s.reset();
  EXPECT_TRUE(s.empty());
  // The two readings filled the votes, portrait, extra fields, main reading and identity, so this
  // comparison with an unused session covers all of them.
  EXPECT_TRUE(Snapshot(s) == Snapshot(DocumentSession()));
  EXPECT_EQ(s.add(mrz_reading(kPassport)), (Events{VALID, UPDATED}));  // no NEW after a reset
}

TEST(Session, EmptyAndHugeValues) {
  DocumentSession s;
  const std::string huge(100000, 'Q');
  // The empty text is a value with its own votes, and the empty string is accepted as a key. The
  // long text must come back uncut.
  s.add(mrz_reading(kPassport, {{"address", txt("")}, {"place_of_birth", huge}, {"", txt("no key")}}));
  const FieldRecord f = s.fields();
  EXPECT_EQ(f.text("address"), "");  // counted and shown as read
  EXPECT_EQ(f.text("place_of_birth"), huge);
  EXPECT_EQ(f.text(""), "no key");
  // The empty address now has two votes. The printed one reaches 1 to 2 and changes nothing, then
  // 2 to 2, where the longer text wins.
  EXPECT_EQ(s.add(mrz_reading(kPassport, {{"address", txt("")}})), Events{UNCHANGED});
  EXPECT_EQ(s.add(mrz_reading(kPassport, {{"address", txt("CALLE MAYOR 1")}})), Events{UNCHANGED});
  EXPECT_EQ(s.add(mrz_reading(kPassport, {{"address", txt("CALLE MAYOR 1")}})), Events{UPDATED});  // 2 : 2, longer
}

// Ten thousand readings of one document with a handful of OCR variants: the tallies stay as
// small as the variants, and the record settles.
TEST(Session, TenThousandReadings) {
  DocumentSession s;
  const char* variants[] = {"CALLE MAYOR 1", "CALLE MAY0R 1", "CALLE MAYOR 1", "CALLE MAYOR l"};
  const auto failing = mrz_reading(misread2({kBirth}));
  const auto valid = mrz_reading(kPassport, {{"place_of_birth", txt("LYON")}});
  // Multiples of 7 give the failing MRZ and step 5000 the valid one. The rest vote for an address,
  // and since two of the four variants are the same text, CALLE MAYOR 1 gets about half of these
  // votes.
  for (int i = 0; i < 10000; ++i) {
    const auto r = i == 5000    ? valid
                   : i % 7 == 0 ? failing
                                : make({.visual = {{"address", txt(variants[i % 4])}}, .quad = true});
    const Events e = s.add(r);
    // ASSERT stops at the first wrong step instead of reporting thousands of them.
    ASSERT_FALSE(e.contains(IGNORED));
    ASSERT_FALSE(e.contains(NEW));
  }
  ASSERT_EQ(s.votes().size(), 2u);
  // The address was voted on from step 1, long before the place of birth, so it comes first. Its
  // tally holds three distinct texts, however many readings were added.
  EXPECT_EQ(s.votes()[0].second.size(), 3u);
  EXPECT_EQ(s.fields().text("address"), "CALLE MAYOR 1");
  EXPECT_EQ(s.fields().text("place_of_birth"), "LYON");
  EXPECT_TRUE(s.valid());
}
