#pragma once
// The field catalogue: Spanish labels, display order and values, the keys kept out of sight,
// which fields a document is expected to have, and the JSON form of values.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "pellaro/base/record.h"

namespace pellaro::fields {

// Field key -> label, in display order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 27> FIELD_LABELS{{
    {"document_type", "Tipo de documento"},
    {"issuing_country_name", "País emisor"},
    {"surname", "Apellidos"},
    {"given_names", "Nombre"},
    {"middle_name", "Segundo nombre"},
    {"document_number", "Nº de documento"},
    {"personal_number", "Nº personal / DNI"},
    {"address", "Domicilio"},
    {"city", "Ciudad"},
    {"state", "Estado / provincia"},
    {"postal_code", "Código postal"},
    {"birth_date", "Fecha de nacimiento"},
    {"place_of_birth", "Lugar de nacimiento"},
    {"sex", "Sexo"},
    {"nationality_name", "Nacionalidad"},
    {"issue_date", "Fecha de expedición"},
    {"expiry_date", "Fecha de caducidad"},
    {"expired", "Caducado"},
    {"procedure_number", "Nº de trámite"},
    {"copy", "Ejemplar"},
    {"optional_data", "Datos opcionales"},
    {"dates_found", "Fechas detectadas"},
    {"issuing_country", "Código país emisor"},
    {"nationality", "Código nacionalidad"},
    {"document_code", "Código de documento"},
    {"format", "Formato"},
    {"source", "Origen de datos"},
}};

// Kept out of every display and out of the JSON record.
inline constexpr std::array<std::string_view, 5> HIDDEN_FIELDS{"format", "document_code", "document_number",
                                                               "expiry_date", "source"};

// The name tiles' keys, which the result page leaves out of its rows.
inline constexpr std::array<std::string_view, 2> HEADER_FIELDS{"given_names", "surname"};

// Stands, in a list of missing keys, for a reading that is not validated yet.
inline constexpr std::string_view VALIDATION = "validation";

// The text shown for a value: "Sí"/"No" for booleans, the sex codes spelled out.
std::string display_value(std::string_view key, const FieldValue& value);

struct FieldRow {
  std::string key;
  std::string label;
  std::string value;  // display text
  friend bool operator==(const FieldRow&, const FieldRow&) = default;
};

// The rows to show, catalogue keys first in catalogue order, then the record's other keys
// (labelled by themselves); hidden, excluded and empty fields left out.
std::vector<FieldRow> ordered_fields(const FieldRecord& fields, std::span<const std::string_view> exclude = {});

// The keys this kind of document, from this country, should have.
std::vector<std::string> expected_fields(const FieldRecord& fields);
// The expected keys without a value, then VALIDATION unless `validated`.
std::vector<std::string> missing_fields(const FieldRecord& fields, bool validated);
std::vector<std::string> missing_labels(const std::vector<std::string>& keys);

// A value as JSON: none as null, check results as an object of booleans.
nlohmann::ordered_json json_value(const FieldValue& value);
// Indented by 2, UTF-8 written as is; invalid UTF-8 becomes U+FFFD.
std::string to_json(const nlohmann::ordered_json& record);

}  // namespace pellaro::fields
