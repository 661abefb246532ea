#pragma once
// The MRZ module's own helpers, declared for its tests.
// The parsers expect lines already normalised to the MRZ alphabet.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pellaro/base/calendar.h"
#include "pellaro/base/text.h"
#include "pellaro/mrz/result.h"

namespace pellaro::mrz::detail {

// "^[A-Z0-9<]+$": a non-empty text of MRZ characters only.
const text::Regex& MRZ_CHARS();

// Document letter -> Spanish document type.
inline constexpr std::array<std::pair<char, std::string_view>, 7> DOC_TYPES{{
    {'P', "Pasaporte"},
    {'I', "Documento de identidad"},
    {'A', "Documento de identidad"},
    {'C', "Documento de identidad"},
    {'V', "Visado"},
    {'R', "Permiso de residencia"},
    {'D', "Permiso de conducir"},
}};

// Check-digit value of one character: digits of any script by value, A-Z 10-35, else 0.
int char_value(char32_t c);
// Letters that look like digits read as digits, and digits read as letters.
std::string numeric(std::string_view s);
std::string alpha(std::string_view s);

struct FixedField {
  std::string value;
  std::string digit;
  bool ok = false;
};
// The field (and its digit) repaired until the check digit agrees, trying look-alike swaps;
// in numeric mode only letters read as digits.
FixedField fix_field(std::string_view value, std::string_view digit, bool numeric = false,
                     std::size_t max_variants = 256);

enum class DateKind { birth, expiry };
std::optional<calendar::Date> parse_date(std::string_view yymmdd, DateKind kind);
// (surname, given names) from the name field.
std::pair<std::string, std::string> names(std::string_view field_);
std::string sex(std::string_view c);

// The raw pieces cut from the lines, as `build` takes them.
struct BuildArgs {
  std::string fmt{};
  std::string code{};
  std::string issuer{};
  std::string names_field{};
  std::string number{};
  std::string nat{};
  std::string dob{};
  std::string sex{};
  std::string exp{};
  std::string optional{};
  std::string personal{};
  Checks checks{};
  std::vector<std::string> lines{};
};
MRZResult build(BuildArgs args);

// `length` is 44 or 36.
MRZResult parse_td3_td2(std::string_view l1, std::string_view l2, std::size_t length);
MRZResult parse_td1(std::string_view l1, std::string_view l2, std::string_view l3);

}  // namespace pellaro::mrz::detail
