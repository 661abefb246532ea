#pragma once
// Fixes today's date for the lifetime of the object.
#include "pellaro/base/calendar.h"

namespace pellaro::support {

class FixedToday {
 public:
  explicit FixedToday(calendar::Date d) {
    calendar::set_today_source([d] { return d; });
  }
  ~FixedToday() { calendar::set_today_source({}); }
  FixedToday(const FixedToday&) = delete;
  FixedToday& operator=(const FixedToday&) = delete;
};

}  // namespace pellaro::support
