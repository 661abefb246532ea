#pragma once
// Helpers of the barcode payload readers, declared for the tests.
#include <optional>
#include <string>
#include <string_view>

#include "pellaro/base/calendar.h"

namespace pellaro::barcodes::detail {

// "ANSI" or "AAMVA" wholly within the first 40 characters.
bool has_aamva_header(std::string_view text);

// An eight-digit AAMVA date as ISO text: CCYYMMDD for "CAN", MMDDCCYY for every other country.
// Anything else, or a day that does not exist, comes back trimmed and otherwise as read.
std::string aamva_date(std::string_view s, std::string_view country);

// An ISO 8601 date in ASCII digits: YYYY-MM-DD, YYYYMMDD, or a week date YYYY-Www-D, YYYYWwwD,
// YYYY-Www, YYYYWww (the last two meaning the Monday of that week); none unless the date exists.
std::optional<calendar::Date> iso_date(std::string_view s);

}  // namespace pellaro::barcodes::detail
