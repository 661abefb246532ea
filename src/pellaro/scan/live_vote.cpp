/*
 * Combines failing MRZ readings of several frames into one that may pass more checks.
 * LiveAggregator::add keeps the raw lines of failing readings in a bounded history, picks those
 * shaped like the newest one, votes each character and parses the result. Voted lines never enter
 * the history, and a valid reading does not clear it; reset does.
 */
#include "pellaro/scan/live_vote.h"

#include <utility>

#include "pellaro/base/text.h"
#include "pellaro/mrz/parse.h"

namespace pellaro::scanner {

namespace {

using Decoded = std::vector<std::u32string>;

// Decoded so that a position means a character and not a byte.
Decoded decode_lines(const LiveAggregator::Lines& lines) {
  Decoded out;
  out.reserve(lines.size());
  for (const std::string& line : lines) out.push_back(text::decode(line));
  return out;
}

// Equal line counts and lengths let majority index every reading at the same place without bounds
// checks.
bool same_shape(const Decoded& a, const Decoded& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
  }
  return true;
}

// The most frequent character at (line, pos); a tie goes to the one seen first, that is to the
// oldest reading.
char32_t majority(const std::vector<Decoded>& same, std::size_t line, std::size_t pos) {
  std::vector<std::pair<char32_t, std::size_t>> counts;
  for (const Decoded& entry : same) {
    const char32_t c = entry[line][pos];
    auto it = counts.begin();
    while (it != counts.end() && it->first != c) ++it;
    if (it == counts.end())
      counts.emplace_back(c, 1);
    else
      ++it->second;
  }
  std::pair<char32_t, std::size_t> best = counts.front();
  for (const auto& c : counts) {
    // Strictly greater, with counts in order of first sight: A, B gives A, while A, B, B gives B.
    if (c.second > best.second) best = c;
  }
  return best.first;
}

}  // namespace

LiveAggregator::LiveAggregator(std::size_t maxlen) : maxlen_(maxlen) {}

void LiveAggregator::reset() { history_.clear(); }

std::optional<mrz::MRZResult> LiveAggregator::add(std::optional<mrz::MRZResult> res) {
  if (!res || res->valid()) return res;
  if (maxlen_ == 0) return res;
  if (history_.size() >= maxlen_) history_.pop_front();
  history_.push_back(res->raw_lines);

  const Decoded ref = decode_lines(res->raw_lines);
  std::vector<Decoded> same;
  for (const Lines& entry : history_) {
    Decoded lines = decode_lines(entry);
    if (same_shape(lines, ref)) same.push_back(std::move(lines));
  }
  // The newest reading always matches itself, so fewer than two means there is nothing to vote
  // against.
  if (same.size() < 2) return res;

  Lines voted;
  voted.reserve(ref.size());
  for (std::size_t i = 0; i < ref.size(); ++i) {
    std::u32string line(ref[i].size(), U'\0');
    for (std::size_t j = 0; j < line.size(); ++j) line[j] = majority(same, i, j);
    voted.push_back(text::encode(line));
  }

  std::optional<mrz::MRZResult> combined = mrz::parse_mrz(voted);
  if (combined && combined->score() >= res->score()) return combined;
  return res;
}

}  // namespace pellaro::scanner
