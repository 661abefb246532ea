#pragma once
// Sanitizer builds run several times slower; the few tests that wait on the clock scale their
// limits by this factor there.
#include <chrono>

namespace pellaro::support {

#ifdef PELLARO_SANITIZED
inline constexpr int TIME_SCALE = 4;
#else
inline constexpr int TIME_SCALE = 1;
#endif

template <class Rep, class Period>
constexpr auto scaled(std::chrono::duration<Rep, Period> d) {
  return d * TIME_SCALE;
}

}  // namespace pellaro::support
