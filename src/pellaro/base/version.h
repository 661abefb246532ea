#pragma once
#include <string_view>

namespace pellaro {

// The package's version, shown by the window's sidebar.
inline constexpr std::string_view VERSION = "1.0.0";

}  // namespace pellaro
