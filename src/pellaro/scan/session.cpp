/*
 * Merges successive scan readings of one document into a steadier record. A reading with a
 * different document id first clears the session; an irrelevant one is then dropped, and the rest
 * feed the leading reading, the votes for visual values, the guessed fields and the portrait. The
 * leader is fixed once it is valid, while votes go on counting. The record is rebuilt from this
 * state on request, and add compares it before and after to tell whether anything visible changed.
 */
#include "pellaro/scan/session.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "pellaro/base/text.h"
#include "pellaro/fields/visual.h"
#include "pellaro/scan/detail/session.h"

namespace pellaro::session {

namespace {

// Values that are not text count as length 0, so non-empty text beats them when votes tie.
std::size_t value_length(const FieldValue& v) {
  const std::string* s = as_text(v);
  return s ? text::length(*s) : 0;
}

bool has_identity(const std::optional<std::string>& id) { return id && !id->empty(); }

}  // namespace

std::string_view name(Event e) {
  switch (e) {
    case Event::NEW:
      return "new";
    case Event::VALID:
      return "valid";
    case Event::UPDATED:
      return "updated";
    case Event::UNCHANGED:
      return "unchanged";
    case Event::IGNORED:
      return "ignored";
  }
  return {};
}

Events::Events(std::initializer_list<Event> events) {
  for (const Event e : events) insert(e);
}

std::size_t Events::size() const { return static_cast<std::size_t>(std::popcount(bits_)); }

std::vector<std::string_view> Events::names() const {
  std::vector<std::string_view> out;
  for (const Event e : {NEW, VALID, UPDATED, UNCHANGED, IGNORED}) {
    if (contains(e)) out.push_back(name(e));
  }
  return out;
}

// One labelled field is enough when a document outline was found; without an outline it takes two,
// as a single label may be stray text.
bool detail::relevant(const scanner::ScanResult& res) {
  return res.found() || (res.quad && !res.visual.empty()) || res.visual.size() >= 2;
}

// The tally must not be empty. Most votes win, a tie goes to the longer text, and equal lengths
// keep the earlier entry: with ANA 2, ANNA 2 and EVA 1 the result is ANNA.
const FieldValue& detail::voted(const Tally& tally) {
  const auto* best = &tally.front();
  std::optional<std::size_t> best_len;  // worked out only when counts tie
  for (const auto& entry : tally) {
    if (entry.second < best->second || &entry == best) continue;
    if (entry.second > best->second) {
      best = &entry;
      best_len.reset();
      continue;
    }
    if (!best_len) best_len = value_length(best->first);
    const std::size_t len = value_length(entry.first);
    if (len > *best_len) {
      best = &entry;
      best_len = len;
    }
  }
  return best->first;
}

std::string detail::plain(std::string_view s) {
  std::string out = visual::norm(s);
  std::erase_if(out, [](char c) { return c == ' ' || c == '/'; });
  return out;
}

DocumentSession::DocumentSession() { reset(); }

void DocumentSession::reset() {
  main_.reset();
  last_.reset();
  doc_id_.reset();
  votes_.clear();
  extra_ = FieldRecord();
  face_.reset();
}

bool DocumentSession::valid() const { return main_ && main_->valid(); }

// extra_ need not be asked: a reading that add accepts leaves main_ set or casts a vote.
bool DocumentSession::empty() const { return !main_ && votes_.empty(); }

// Can list failed checks while valid() is true, when an understood barcode is what makes the
// leading reading valid.
std::set<std::string> DocumentSession::bad_fields() const {
  std::set<std::string> out;
  if (!main_ || !main_->mrz) return out;
  for (const auto& [check, passed] : main_->mrz->checks) {
    if (!passed) out.insert(check);
  }
  return out;
}

// New keys and values go to the end, so the order of first sight decides the last tie in voted.
void DocumentSession::count(const std::string& key, const FieldValue& value) {
  auto field = std::find_if(votes_.begin(), votes_.end(), [&](const auto& v) { return v.first == key; });
  if (field == votes_.end()) {
    votes_.emplace_back(key, Tally{});
    field = std::prev(votes_.end());
  }
  Tally& tally = field->second;
  auto entry = std::find_if(tally.begin(), tally.end(), [&](const auto& t) { return t.first == value; });
  if (entry == tally.end())
    tally.emplace_back(value, 1);
  else
    ++entry->second;
}

Events DocumentSession::add(Reading res) {
  Events events;
  if (!res) {
    events.insert(IGNORED);
    return events;
  }
  const std::optional<std::string> did = res->document_id();
  // Both ids must be known: a reading without one is counted towards the current document.
  if (has_identity(did) && has_identity(doc_id_) && *did != *doc_id_) {
    reset();
    events.insert(NEW);
  }
  if (!detail::relevant(*res)) {
    events.insert(IGNORED);
    return events;
  }
  // Taken after a possible reset, so the first reading of a new document is compared with an empty
  // record.
  const FieldRecord before = fields();
  if (has_identity(did)) doc_id_ = did;

  const bool was_valid = valid();
  if (res->valid() && !was_valid) {
    main_ = res;
    events.insert(VALID);
  } else if (res->found() && !was_valid) {
    // Before validation the reading whose MRZ passes most checks leads; a tie goes to the later.
    if (!main_ || (res->mrz && (!main_->mrz || res->mrz->score() >= main_->mrz->score()))) main_ = res;
  }

  if (!main_ && !res->extra.empty()) extra_ = res->extra;
  for (const auto& [key, value] : res->visual) count(key, value);
  // The first portrait stays until the reading that leads brings one.
  if (res->face && (!face_ || main_ == res)) face_ = res->face;
  last_ = res;

  events.insert(fields() == before ? UNCHANGED : UPDATED);
  return events;
}

FieldRecord DocumentSession::fields() const {
  FieldRecord rec;
  if (main_) {
    rec = main_->base_fields();
  } else {
    if (!votes_.empty() || !extra_.empty()) rec.set("source", std::string(scanner::SOURCE_VISUAL));
    for (const auto& [key, value] : extra_) rec.set(key, value);
  }
  for (const auto& [key, tally] : votes_) {
    FieldValue* current = rec.find(key);
    if (!current || is_fill_empty(*current)) {
      rec.set(key, detail::voted(tally));
    } else if (key == "surname" || key == "given_names") {
      // The printed spelling (accents, spacing) wins over the MRZ's when both are the same name.
      const FieldValue& voted = detail::voted(tally);
      const std::string* printed = as_text(voted);
      const std::string* read = as_text(*current);
      // DE LA CRUZ and DELACRUZ compare equal here; a different name leaves the leading reading's
      // value in place.
      if (printed && read && detail::plain(*printed) == detail::plain(*read)) *current = voted;
    }
  }
  const FieldValue* birth = rec.find("birth_date");
  const FieldValue* expiry = rec.find("expiry_date");
  // Dates without a label are of use only while neither the birth nor the expiry date is known.
  if ((birth && is_truthy(*birth)) || (expiry && is_truthy(*expiry))) rec.erase("dates_found");
  return rec;
}

}  // namespace pellaro::session
