#pragma once
// The reading session: successive readings of one document, from many frames and both sides,
// combined into one field record. Every added reading answers with the events it caused.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "pellaro/base/record.h"
#include "pellaro/scan/result.h"

namespace pellaro::session {

enum class Event : std::uint8_t { NEW, VALID, UPDATED, UNCHANGED, IGNORED };
using enum Event;

// "new", "valid", "updated", "unchanged", "ignored".
std::string_view name(Event e);

// The events of one reading: a set without order or repetition.
class Events {
 public:
  Events() = default;
  Events(std::initializer_list<Event> events);

  void insert(Event e) { bits_ |= bit(e); }
  bool contains(Event e) const { return (bits_ & bit(e)) != 0; }
  bool empty() const { return bits_ == 0; }
  std::size_t size() const;
  // The names of the events held, in the order of `Event`.
  std::vector<std::string_view> names() const;

  friend bool operator==(Events, Events) = default;

 private:
  static constexpr std::uint8_t bit(Event e) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(e)); }
  std::uint8_t bits_ = 0;
};

// Value read -> number of readings that gave it, values in the order of their first count.
using Tally = std::vector<std::pair<FieldValue, std::size_t>>;
// Visual-zone field key -> its tally, keys in the order of their first vote.
using Votes = std::vector<std::pair<std::string, Tally>>;

// Readings are shared with the caller and told apart by identity.
using Reading = std::shared_ptr<const scanner::ScanResult>;
using Portrait = std::shared_ptr<const cv::Mat>;

class DocumentSession {
 public:
  DocumentSession();

  void reset();
  // Never fails: a reading it cannot use (null included) is answered with IGNORED alone.
  Events add(Reading res);
  // The combined record, built afresh on every call.
  FieldRecord fields() const;

  // A main reading exists and is valid.
  bool valid() const;
  // No main reading and no votes.
  bool empty() const;
  // Names of the main reading's failed MRZ checks.
  std::set<std::string> bad_fields() const;

  const Reading& main() const { return main_; }
  const Reading& last() const { return last_; }
  const std::optional<std::string>& doc_id() const { return doc_id_; }
  const Votes& votes() const { return votes_; }
  const FieldRecord& extra() const { return extra_; }
  const Portrait& face() const { return face_; }

 private:
  void count(const std::string& key, const FieldValue& value);

  Reading main_;
  Reading last_;
  std::optional<std::string> doc_id_;
  Votes votes_;
  FieldRecord extra_;
  Portrait face_;
};

}  // namespace pellaro::session
