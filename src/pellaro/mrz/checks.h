#pragma once
// The MRZ alphabet and check digits: line clean-up and the check-digit calculation.
#include <cstddef>
#include <string>
#include <string_view>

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

}  // namespace pellaro::mrz
