/*
 * Turns a field record into what is shown or exported: display rows, the keys still missing with
 * their Spanish labels, and JSON text. The rows follow FIELD_LABELS first and the record's own
 * order after that. The list of missing keys starts from the expected ones, which depend on the
 * document code and country, and missing_labels turns such a list into display text. Nothing is
 * kept between calls.
 */
#include "pellaro/fields/catalogue.h"

#include <algorithm>
#include <optional>

#include "pellaro/base/text.h"
#include "pellaro/fields/detail/catalogue.h"

namespace pellaro::fields {

namespace {

using Json = nlohmann::ordered_json;

std::optional<std::string_view> label_of(std::string_view key) {
  for (const auto& [k, label] : FIELD_LABELS) {
    if (k == key) return label;
  }
  return std::nullopt;
}

template <std::size_t N>
bool holds(const std::array<std::string_view, N>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// A value that counts as given: not absent, none, empty or false.
bool have(const FieldRecord& fields, std::string_view key) {
  const FieldValue* v = fields.find(key);
  return v && is_truthy(*v);
}

// The first non-empty text among the keys, upper-cased; empty when there is none.
std::string upper_text(const FieldRecord& fields, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    const FieldValue* v = fields.find(key);
    const std::string* s = v ? as_text(*v) : nullptr;
    if (s && !s->empty()) return text::upper(*s);
  }
  return {};
}

}  // namespace

// A value that is neither a boolean nor text gives an empty string. Sex codes match exactly, so
// "m" is shown as "m".
std::string display_value(std::string_view key, const FieldValue& value) {
  if (const bool* b = std::get_if<bool>(&value)) return *b ? "Sí" : "No";
  if (is_none(value)) return {};
  const std::string* s = as_text(value);
  if (!s) return {};
  if (key == "sex") {
    if (*s == "M") return "Masculino (M)";
    if (*s == "F") return "Femenino (F)";
    if (*s == "X") return "No especificado (X)";
  }
  return *s;
}

std::vector<FieldRow> ordered_fields(const FieldRecord& fields, std::span<const std::string_view> exclude) {
  const std::string optional_data = fields.text("optional_data");
  // The same number is not shown twice.
  const bool skip_optional = !optional_data.empty() && optional_data == fields.text("personal_number");
  // Both loops use this one test, so a key hidden from the catalogue rows cannot come back among
  // the record's other keys.
  const auto skipped = [&](std::string_view key) {
    return holds(HIDDEN_FIELDS, key) || holds(detail::HIDDEN, key) ||
           std::find(exclude.begin(), exclude.end(), key) != exclude.end() || (skip_optional && key == "optional_data");
  };

  std::vector<FieldRow> rows;
  for (const auto& [key, label] : FIELD_LABELS) {
    const FieldValue* v = fields.find(key);
    if (skipped(key) || !v || is_display_empty(*v)) continue;
    rows.push_back({std::string(key), std::string(label), display_value(key, *v)});
  }
  for (const auto& [key, value] : fields) {
    // Catalogue keys were dealt with in the first loop; without this check they would appear
    // twice.
    if (label_of(key) || skipped(key) || is_display_empty(value)) continue;
    rows.push_back({key, key, display_value(key, value)});
  }
  return rows;
}

std::vector<std::string> expected_fields(const FieldRecord& fields) {
  std::vector<std::string> keys{"given_names", "surname", "birth_date", "sex", "nationality_name"};
  const std::string code = upper_text(fields, {"document_code"});
  // The nationality counts only when the issuing country has no text: a card issued by "ESP" to a
  // "FRA" national is still Spanish.
  const std::string country = upper_text(fields, {"issuing_country", "nationality"});
  // An empty code is not a travel document. With "ESP", code "P" expects six keys, while "ID"
  // expects eight, adding address and place_of_birth.
  const bool travel = code.starts_with('P') || code.starts_with('V');
  if (!travel) keys.emplace_back("address");
  const bool spanish =
      country == "ESP" || upper_text(fields, {"issuing_country_name"}).find("ESPAÑA") != std::string::npos;
  if (spanish) {
    keys.emplace_back("personal_number");
    if (!travel) keys.emplace_back("place_of_birth");
  }
  return keys;
}

std::vector<std::string> missing_fields(const FieldRecord& fields, bool validated) {
  std::vector<std::string> missing;
  for (std::string& key : expected_fields(fields)) {
    // The nationality code stands in for its name, so either one satisfies "nationality_name".
    const bool present = have(fields, key) || (key == "nationality_name" && have(fields, "nationality"));
    if (!present) missing.push_back(std::move(key));
  }
  if (!validated) missing.emplace_back(VALIDATION);
  return missing;
}

std::vector<std::string> missing_labels(const std::vector<std::string>& keys) {
  std::vector<std::string> labels;
  labels.reserve(keys.size());
  for (const std::string& key : keys) {
    if (key == VALIDATION) {
      labels.emplace_back("validación (MRZ o código de barras)");
    } else {
      // A key outside the catalogue is its own label.
      labels.emplace_back(label_of(key).value_or(key));
    }
  }
  return labels;
}

Json json_value(const FieldValue& value) {
  return std::visit(
      [](const auto& x) -> Json {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, Checks>) {
          // Starting from an explicit object makes an empty set of checks come out as {} and not
          // null.
          Json checks = Json::object();
          for (const auto& [name, passed] : x) checks[name] = passed;
          return checks;
        } else {
          return x;
        }
      },
      value);
}

// With the library's default error handler, dump would throw on invalid UTF-8.
std::string to_json(const Json& record) { return record.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace pellaro::fields
