#pragma once
// The parsed machine-readable zone, as every MRZ parser returns it.
#include <optional>
#include <string>
#include <vector>

#include "pellaro/base/record.h"

namespace pellaro::mrz {

struct MRZResult {
  std::string format;
  std::string document_type;
  std::string document_code;
  std::string issuing_country;
  std::string issuing_country_name;
  std::string surname;
  std::string given_names;
  std::string document_number;
  std::string nationality;
  std::string nationality_name;
  std::string birth_date;
  std::string sex;
  std::string expiry_date;
  std::string optional_data;
  std::string personal_number;
  std::optional<bool> expired;
  Checks checks;
  std::vector<std::string> raw_lines;

  // At least one check, and every check passed.
  bool valid() const;
  // The number of passed checks.
  int score() const;
  // The eighteen fields in order, then `valid`; an independent copy.
  FieldRecord to_dict() const;
};

}  // namespace pellaro::mrz
