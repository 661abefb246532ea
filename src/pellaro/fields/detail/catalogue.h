#pragma once
// Private tables of the field catalogue, declared for the tests.
#include <array>
#include <string_view>

namespace pellaro::fields::detail {

// Kept out of every display (the MRZ lines, the check results, the validity flag).
inline constexpr std::array<std::string_view, 3> HIDDEN{"raw_lines", "checks", "valid"};

}  // namespace pellaro::fields::detail
