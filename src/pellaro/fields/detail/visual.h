#pragma once
// The visual-zone reader's own tables and steps, kept out of the public header.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pellaro/fields/visual.h"

namespace pellaro::visual::detail {

struct FieldLabels {
  std::string_view field;
  std::span<const std::string_view> labels;  // normalised, in table order
};

struct LabelPair {
  std::string_view label;
  std::string_view field;
};

// Field key -> its printed labels in every language, in table order.
extern const std::array<FieldLabels, 12> LABELS;
// The most text lines a field's value may span; fields not listed take one.
extern const std::array<std::pair<std::string_view, int>, 2> MAX_LINES;
// Captions that are recognised as labels but never give a value.
extern const std::array<std::string_view, 1> IGNORED_FIELDS;
// Every (label, field), longest label first, equal lengths in table order.
extern const std::array<LabelPair, 139> ALL;

int max_lines(std::string_view field);
bool is_ignored(std::string_view field);

// (field, value after the label as printed) when the text begins with a label.
std::optional<std::pair<std::string_view, std::string>> match_label(std::string_view text);
std::string strip_after_label(std::string_view text, std::string_view lbl);

// Month-name key -> month number; four-letter keys are tried before three-letter ones.
extern const std::array<std::pair<std::string_view, int>, 32> MONTHS;

// The day-first date pattern: day (1-2 digits), separators, month (1-2 digits or 3+ ASCII
// letters), separators, year (2-4 digits). Separators are white space, ".", "/" and "-".
struct DateMatch {
  std::size_t start = 0;  // code points
  std::u32string_view day, month, year;
};
struct DatePattern {
  // The leftmost match, with views into `text`.
  std::optional<DateMatch> search(std::u32string_view text) const;
};
inline constexpr DatePattern DATE_RE{};

// The first date printed in the text, as an ISO date, or none.
std::optional<std::string> parse_date(std::string_view text);
// One field's collected texts reduced to its value, or none when nothing usable is left.
std::optional<std::string> clean(std::string_view field, const std::vector<std::string>& lines);
// Whether a box's text looks like a machine-readable-zone line.
bool is_mrz(std::string_view text);

}  // namespace pellaro::visual::detail
