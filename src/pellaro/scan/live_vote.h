#pragma once
// Repairs a failing MRZ of a camera frame by voting each character over the last failing frames.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "pellaro/mrz/result.h"

namespace pellaro::scanner {

class LiveAggregator {
 public:
  using Lines = std::vector<std::string>;

  explicit LiveAggregator(std::size_t maxlen = 8);

  // Gives back none and valid readings untouched. A failing reading's lines are kept; the
  // characters of every kept reading of the same shape are voted, and the voted lines, parsed
  // afresh, come back when they pass at least as many checks as `res`; otherwise `res` does.
  std::optional<mrz::MRZResult> add(std::optional<mrz::MRZResult> res);
  void reset();

  // The kept `raw_lines`, oldest first, at most `maxlen()` of them.
  const std::deque<Lines>& history() const { return history_; }
  std::size_t maxlen() const { return maxlen_; }

 private:
  std::size_t maxlen_;
  std::deque<Lines> history_;
};

}  // namespace pellaro::scanner
