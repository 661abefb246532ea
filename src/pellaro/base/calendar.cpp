/*
 * Checks and formats Gregorian dates and supplies today's date. That date comes from an installed
 * function or, when there is none, from the local clock. The function is shared by all threads, so
 * a mutex guards its reading and its replacement.
 */
#include "pellaro/base/calendar.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace pellaro::calendar {
namespace {

std::mutex source_mutex;
std::function<Date()> source;  // empty: the local clock

Date local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

}  // namespace

std::string Date::iso() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

std::optional<Date> make_date(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return std::nullopt;
  // The month's real length decides: 29 February passes for 2024 but gives none for 2023.
  if (day < 1 || day > days_in_month(year, month)) return std::nullopt;
  return Date{year, month, day};
}

Date today() {
  std::function<Date()> f;
  {
    const std::lock_guard lock(source_mutex);
    // Copied under the lock and called outside it, so the function may itself call
    // set_today_source() without a deadlock.
    f = source;
  }
  return f ? f() : local_today();
}

void set_today_source(std::function<Date()> s) {
  const std::lock_guard lock(source_mutex);
  source = std::move(s);
}

}  // namespace pellaro::calendar
