#pragma once
// Private tables of the field catalogue, declared for the tests.
#include <array>
#include <string_view>

namespace pellaro::fields {

// Kept out of every display (the MRZ lines, the check results, the validity flag).
inline constexpr std::array<std::string_view, 3> _HIDDEN{"raw_lines", "checks", "valid"};

}  // namespace pellaro::fields
