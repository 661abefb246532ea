/*
 * Judges a parsed zone by its list of checks and lays its fields out as a record, whose last entry
 * is worked out from those checks at the time of the call.
 */
#include "pellaro/mrz/result.h"

#include <algorithm>

namespace pellaro::mrz {

bool MRZResult::valid() const {
  // all_of is true for an empty list, so a zone without checks has to be refused separately.
  return !checks.empty() && std::all_of(checks.begin(), checks.end(), [](const auto& c) { return c.second; });
}

int MRZResult::score() const {
  return static_cast<int>(std::count_if(checks.begin(), checks.end(), [](const auto& c) { return c.second; }));
}

FieldRecord MRZResult::to_dict() const {
  FieldRecord r;
  r.set("format", format);
  r.set("document_type", document_type);
  r.set("document_code", document_code);
  r.set("issuing_country", issuing_country);
  r.set("issuing_country_name", issuing_country_name);
  r.set("surname", surname);
  r.set("given_names", given_names);
  r.set("document_number", document_number);
  r.set("nationality", nationality);
  r.set("nationality_name", nationality_name);
  r.set("birth_date", birth_date);
  r.set("sex", sex);
  r.set("expiry_date", expiry_date);
  r.set("optional_data", optional_data);
  r.set("personal_number", personal_number);
  // An expiry that could not be decided goes in as a default FieldValue, which keeps it apart from
  // false.
  r.set("expired", expired ? FieldValue(*expired) : FieldValue());
  r.set("checks", checks);
  r.set("raw_lines", raw_lines);
  r.set("valid", valid());
  return r;
}

}  // namespace pellaro::mrz
