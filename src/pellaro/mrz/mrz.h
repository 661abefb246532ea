#pragma once
// Reading machine-readable zones: check digits, line clean-up, parsing of the two- and
// three-line formats, and the search for the zone among the text lines of a page.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pellaro/mrz/result.h"

namespace pellaro::mrz {

// The check digit ("0" to "9") of a field. Throws std::invalid_argument on a digit character
// without a decimal value (a superscript or circled digit); MRZ text never holds one.
std::string check_digit(std::string_view data);
// Whether `digit` is the check digit of `data`; "<" passes an all-filler field only.
bool is_valid(std::string_view data, std::string_view digit);

// One OCR line turned into the MRZ alphabet (A-Z, 0-9 and "<").
std::string normalize_line(std::string_view text);
// The line padded with fillers or cut to exactly `length` characters.
std::string fit_length(std::string_view line, std::size_t length);

// Two or three lines, top first, read as a zone; none when no format fits them.
std::optional<MRZResult> parse_mrz(const std::vector<std::string>& lines);
// The best zone among the text lines of a page, top first; none when no zone is found.
std::optional<MRZResult> find_mrz(const std::vector<std::string>& text_lines);
// Whether one OCR line looks like an MRZ line that carries fillers.
bool looks_like_mrz(std::string_view text);

}  // namespace pellaro::mrz
