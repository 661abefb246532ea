#pragma once
// Reading machine-readable zones: parsing of the two- and three-line formats, and the search
// for the zone among the text lines of a page.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pellaro/mrz/result.h"

namespace pellaro::mrz {

// Two or three lines, top first, read as a zone; none when no format fits them.
std::optional<MRZResult> parse_mrz(const std::vector<std::string>& lines);
// The best zone among the text lines of a page, top first; none when no zone is found.
std::optional<MRZResult> find_mrz(const std::vector<std::string>& text_lines);
// Whether one OCR line looks like an MRZ line that carries fillers.
bool looks_like_mrz(std::string_view text);
// Whether one OCR line looks like a passport's second line read without its fillers.
bool looks_like_line2(std::string_view text);

}  // namespace pellaro::mrz
