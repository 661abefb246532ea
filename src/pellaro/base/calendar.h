#pragma once
// Calendar dates and the one source of "today" (replaceable by tests).
#include <compare>
#include <functional>
#include <optional>
#include <string>

namespace pellaro::calendar {

struct Date {
  int year = 1;
  int month = 1;
  int day = 1;
  auto operator<=>(const Date&) const = default;
  // Four-digit year, two-digit month and day joined by "-".
  std::string iso() const;
};

bool is_leap(int year);
int days_in_month(int year, int month);
// A date that exists in the Gregorian calendar (years 1 to 9999), or none.
std::optional<Date> make_date(int year, int month, int day);

// Today's date in the local time zone, or what a test installed.
Date today();
// Installs a source of today's date; an empty function restores the real clock.
void set_today_source(std::function<Date()> source);

}  // namespace pellaro::calendar
