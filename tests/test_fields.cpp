#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pellaro/fields/catalogue.h"
#include "pellaro/fields/detail/catalogue.h"
#include "pellaro/scan/result.h"
#include "support/record_print.h"
#include "support/specimens.h"

using namespace pellaro;
using pellaro::support::specimen_passport;
using namespace pellaro::fields;
using Json = nlohmann::ordered_json;
using Keys = std::vector<std::string>;

namespace {

std::string s(const char* t) { return t; }

// The MRZ reading's own field record, as a scan gives it.
FieldRecord mrz_fields() {
  FieldRecord r = specimen_passport().to_dict();
  r.erase("checks");
  r.set("source", s("MRZ"));
  return r;
}

std::vector<std::string> labels_of(const std::vector<FieldRow>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.label);
  return out;
}

std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> out;
  for (const auto& item : j.items()) out.push_back(item.key());
  return out;
}

}  // namespace

TEST(FieldCatalogue, Tables) {
  // The display order is the order the catalogue keeps; labels are the system's own texts.
  EXPECT_EQ(FIELD_LABELS.front().first, "document_type");
  EXPECT_EQ(FIELD_LABELS.back().first, "source");
  for (const auto& [key, label] : FIELD_LABELS) EXPECT_FALSE(label.empty()) << key;
  for (const auto key : HIDDEN_FIELDS) {
    EXPECT_TRUE(std::any_of(FIELD_LABELS.begin(), FIELD_LABELS.end(), [&](const auto& e) { return e.first == key; }));
  }
  EXPECT_EQ(HEADER_FIELDS[0], "given_names");
  EXPECT_EQ(HEADER_FIELDS[1], "surname");
  EXPECT_EQ(VALIDATION, "validation");
}

TEST(FieldCatalogue, DisplayValues) {
  struct Case {
    const char* key;
    FieldValue value;
    const char* want;
  };
  const Case cases[] = {
      {"expired", true, "Sí"},
      {"expired", false, "No"},
      {"sex", true, "Sí"},
      {"sex", s("M"), "Masculino (M)"},
      {"sex", s("F"), "Femenino (F)"},
      {"sex", s("X"), "No especificado (X)"},
      {"sex", s("H"), "H"},
      {"sex", s("9"), "9"},
      {"sex", s("m"), "m"},
      {"surname", s("M"), "M"},
      {"surname", FieldValue{}, ""},
      {"copy", s("  "), "  "},
  };
  for (const auto& c : cases) EXPECT_EQ(display_value(c.key, c.value), c.want) << c.key << " " << c.want;
}

TEST(FieldCatalogue, OrderedFields) {
  const FieldRecord mrz = mrz_fields();
  FieldRecord different = mrz;
  different.set("optional_data", s("OTHER"));
  FieldRecord no_optional = mrz;
  no_optional.set("optional_data", s(""));
  FieldRecord unread_expiry = mrz;
  unread_expiry.set("expired", FieldValue{});
  const FieldRecord aamva{{"format", s("AAMVA PDF417")}, {"document_type", s("Permiso")},
                          {"eye_color", s("BRO")},       {"surname", s("DOE")},
                          {"height", s("070 in")},       {"sex", s("M")},
                          {"empty_other", s("")},        {"none_other", FieldValue{}},
                          {"issuing_country", s("USA")}, {"expired", true}};
  const std::vector<std::string_view> extra_exclude{"height", "sex"};
  const FieldRecord shown_anyway{{"copy", s(" ")}, {"procedure_number", s("0")}, {"expired", false}};

  struct Case {
    const char* what;
    FieldRecord fields;
    std::span<const std::string_view> exclude;
    std::vector<std::string> labels;
  };
  const std::vector<std::string> mrz_rows{
      "Tipo de documento",   "País emisor", "Apellidos",    "Nombre",   "Nº personal / DNI",
      "Fecha de nacimiento", "Sexo",        "Nacionalidad", "Caducado", "Código país emisor",
      "Código nacionalidad"};
  std::vector<std::string> with_optional = mrz_rows;
  with_optional.insert(with_optional.begin() + 9, "Datos opcionales");
  std::vector<std::string> without_expired = mrz_rows;
  without_expired.erase(without_expired.begin() + 8);
  const Case cases[] = {
      {"MRZ record, optional data equal to the personal number", mrz, {}, mrz_rows},
      {"header fields excluded",
       mrz,
       HEADER_FIELDS,
       {"Tipo de documento", "País emisor", "Nº personal / DNI", "Fecha de nacimiento", "Sexo", "Nacionalidad",
        "Caducado", "Código país emisor", "Código nacionalidad"}},
      {"optional data different", different, {}, with_optional},
      {"optional data empty", no_optional, {}, mrz_rows},
      {"expiry not read", unread_expiry, {}, without_expired},
      {"keys outside the catalogue last, in record order",
       aamva,
       {},
       {"Tipo de documento", "Apellidos", "Sexo", "Caducado", "Código país emisor", "eye_color", "height"}},
      {"excluded keys of both kinds",
       aamva,
       extra_exclude,
       {"Tipo de documento", "Apellidos", "Caducado", "Código país emisor", "eye_color"}},
      {"only none and the empty text are skipped", shown_anyway, {}, {"Caducado", "Nº de trámite", "Ejemplar"}},
      {"empty record", FieldRecord{}, {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(labels_of(ordered_fields(c.fields, c.exclude)), c.labels) << c.what;

  // Rows carry key, label and display text.
  const auto rows = ordered_fields(aamva);
  EXPECT_EQ(rows[2], (FieldRow{"sex", "Sexo", "Masculino (M)"}));
  EXPECT_EQ(rows[3], (FieldRow{"expired", "Caducado", "Sí"}));
  EXPECT_EQ(rows.back(), (FieldRow{"height", "height", "070 in"}));
}

TEST(Completeness, ExpectedFieldsByKindAndCountry) {
  const Keys base{"given_names", "surname", "birth_date", "sex", "nationality_name"};
  const auto plus = [&](std::initializer_list<const char*> more) {
    Keys k = base;
    for (const char* m : more) k.emplace_back(m);
    return k;
  };
  struct Case {
    const char* what;
    FieldRecord fields;
    Keys want;
  };
  const Case cases[] = {
      {"passport of D", {{"document_code", s("P")}, {"issuing_country", s("D")}}, base},
      {"visa", {{"document_code", s("V")}, {"issuing_country", s("FRA")}}, base},
      {"Spanish identity card",
       {{"document_code", s("ID")}, {"issuing_country", s("ESP")}},
       plus({"address", "personal_number", "place_of_birth"})},
      {"Spanish passport, lower case",
       {{"document_code", s("p")}, {"issuing_country", s("esp")}},
       plus({"personal_number"})},
      {"nationality stands in for the country",
       {{"nationality", s("ESP")}},
       plus({"address", "personal_number", "place_of_birth"})},
      {"issuing country wins",
       {{"issuing_country", s("FRA")}, {"nationality", s("ESP")}, {"issuing_country_name", s("Francia")}},
       plus({"address"})},
      {"country name says Spain",
       {{"issuing_country", s("")}, {"nationality", s("")}, {"issuing_country_name", s("Reino de España")}},
       plus({"address", "personal_number", "place_of_birth"})},
      {"barcode record", {{"format", s("AAMVA PDF417")}, {"issuing_country", s("USA")}}, plus({"address"})},
      {"empty code is an identity document", {{"document_code", s("")}}, plus({"address"})},
      {"code of no text", {{"document_code", FieldValue{}}, {"issuing_country", true}}, plus({"address"})},
      {"empty record", {}, plus({"address"})},
  };
  for (const auto& c : cases) EXPECT_EQ(expected_fields(c.fields), c.want) << c.what;
}

TEST(Completeness, MissingFieldsAndLabels) {
  struct Case {
    const char* what;
    FieldRecord fields;
    bool validated;
    Keys want;
  };
  const FieldRecord full{{"given_names", s("ANA")},         {"surname", s("DOE")},
                         {"birth_date", s("2000-01-01")},   {"sex", s("F")},
                         {"nationality_name", s("Utopía")}, {"document_code", s("P")}};
  FieldRecord nationality_only = full;
  nationality_only.erase("nationality_name");
  nationality_only.set("nationality", s("USA"));
  FieldRecord neither = nationality_only;
  neither.set("nationality", s(""));
  FieldRecord blanks = full;
  blanks.set("given_names", s(" "));
  blanks.set("surname", s(""));
  blanks.set("sex", FieldValue{});
  blanks.set("birth_date", false);
  const Case cases[] = {
      {"complete and validated", full, true, {}},
      {"complete, not validated", full, false, {"validation"}},
      {"nationality code counts for the name", nationality_only, true, {}},
      {"no nationality at all", neither, true, {"nationality_name"}},
      {"a space is a value; empty, none and false are not", blanks, true, {"surname", "birth_date", "sex"}},
      {"empty record",
       {},
       false,
       {"given_names", "surname", "birth_date", "sex", "nationality_name", "address", "validation"}},
  };
  for (const auto& c : cases) EXPECT_EQ(missing_fields(c.fields, c.validated), c.want) << c.what;

  EXPECT_EQ(missing_labels({"given_names", "surname", "birth_date", "sex", "nationality_name", "address",
                            "personal_number", "place_of_birth", "validation", "height", ""}),
            (Keys{"Nombre", "Apellidos", "Fecha de nacimiento", "Sexo", "Nacionalidad", "Domicilio",
                  "Nº personal / DNI", "Lugar de nacimiento", "validación (MRZ o código de barras)", "height", ""}));
}

TEST(JsonRecord, KeysAndPresence) {
  const Keys mrz_keys{"document_type", "issuing_country", "issuing_country_name", "surname",
                      "given_names",   "nationality",     "nationality_name",     "birth_date",
                      "sex",           "optional_data",   "personal_number",      "expired",
                      "valid"};
  const auto with = [&](std::initializer_list<const char*> more) {
    Keys k = mrz_keys;
    for (const char* m : more) k.emplace_back(m);
    return k;
  };
  const barcodes::BarcodeRecord qr{"QRCode", "hola", std::nullopt};
  const barcodes::BarcodeRecord dni{"PDF417", "1@ROSSI@ANA@F@123@A@01/01/2000@02/02/2020@x",
                                    FieldRecord{{"format", s("PDF417 DNI Argentina")},
                                                {"document_type", s("DNI (Argentina)")},
                                                {"issuing_country", s("ARG")},
                                                {"surname", s("ROSSI")},
                                                {"document_number", s("123")}}};

  struct Case {
    const char* what;
    scanner::ScanResult result;
    Keys keys;
  };
  std::vector<Case> cases;
  {
    scanner::ScanResult r;
    r.mrz = specimen_passport();
    cases.push_back({"valid passport", r, with({"missing", "mrz_checks"})});
    r.barcodes = {qr};
    cases.push_back({"passport and a code", r, with({"missing", "mrz_checks", "barcodes"})});
    r.mrz->checks[0].second = false;
    r.barcodes.clear();
    r.text_lines = {"line"};
    cases.push_back({"failing MRZ: no OCR text", r, with({"missing", "mrz_checks"})});
  }
  {
    scanner::ScanResult r;
    r.barcodes = {qr};
    r.text_lines = {"HOLA", "MUNDO"};
    r.extra = {{"dates_found", s("01-02-2003")}};
    r.visual = {{"surname", s("PÉREZ")}};
    cases.push_back({"only an unparsed code", r, {"dates_found", "surname", "missing", "barcodes", "ocr_text"}});
  }
  {
    scanner::ScanResult r;
    r.barcodes = {qr, dni};
    cases.push_back({"an understood code", r, {"document_type", "issuing_country", "surname", "missing", "barcodes"}});
  }
  cases.push_back({"nothing read", scanner::ScanResult{}, {"missing", "ocr_text"}});

  for (const auto& c : cases) {
    const Json j = as_dict(c.result);
    EXPECT_EQ(keys_of(j), c.keys) << c.what;
    EXPECT_TRUE(j["missing"].is_array()) << c.what;
  }

  const Json passport_json = as_dict(cases[0].result);
  EXPECT_EQ(passport_json["missing"], Json::array());
  EXPECT_EQ(passport_json["valid"], true);
  EXPECT_EQ(passport_json["expired"], false);
  EXPECT_EQ(keys_of(passport_json["mrz_checks"]), (Keys{"document_number", "birth_date", "expiry_date", "composite"}));

  const Json failing = as_dict(cases[2].result);
  EXPECT_EQ(failing["valid"], false);
  EXPECT_EQ(failing["mrz_checks"]["document_number"], false);
  EXPECT_EQ(failing["missing"], Json::array({"validación (MRZ o código de barras)"}));

  const Json unparsed = as_dict(cases[3].result);
  EXPECT_EQ(unparsed["barcodes"], Json::parse(R"([{"format": "QRCode", "text": "hola"}])"));
  EXPECT_EQ(unparsed["ocr_text"], Json::array({"HOLA", "MUNDO"}));
  EXPECT_EQ(unparsed["missing"].back(), "validación (MRZ o código de barras)");

  const Json understood = as_dict(cases[4].result);
  EXPECT_EQ(understood["barcodes"].size(), 2u);
  EXPECT_EQ(keys_of(understood["barcodes"][1]), (Keys{"format", "text"}));
  EXPECT_EQ(understood["missing"], Json::array({"Nombre", "Fecha de nacimiento", "Sexo", "Nacionalidad", "Domicilio"}));

  const Json nothing = as_dict(cases[5].result);
  EXPECT_EQ(nothing["ocr_text"], Json::array());
  EXPECT_EQ(nothing["missing"], Json::array({"Nombre", "Apellidos", "Fecha de nacimiento", "Sexo", "Nacionalidad",
                                             "Domicilio", "validación (MRZ o código de barras)"}));

  // An unreadable MRZ expiry is written as null, empty texts stay.
  scanner::ScanResult unread;
  unread.mrz = specimen_passport();
  unread.mrz->expired = std::nullopt;
  unread.mrz->optional_data.clear();
  const Json u = as_dict(unread);
  EXPECT_TRUE(u["expired"].is_null());
  EXPECT_EQ(u["optional_data"], "");
}

TEST(JsonRecord, WrittenAsTheImageModePrintsIt) {
  scanner::ScanResult r;
  r.barcodes = {{"PDF417", "@\n\x1e\rANSI \xff", std::nullopt}};
  r.text_lines = {"MUÑOZ «X»", "a/b"};
  const std::string out = to_json(as_dict(r));
  const std::string want =
      "{\n"
      "  \"missing\": [\n"
      "    \"Nombre\",\n"
      "    \"Apellidos\",\n"
      "    \"Fecha de nacimiento\",\n"
      "    \"Sexo\",\n"
      "    \"Nacionalidad\",\n"
      "    \"Domicilio\",\n"
      "    \"validación (MRZ o código de barras)\"\n"
      "  ],\n"
      "  \"barcodes\": [\n"
      "    {\n"
      "      \"format\": \"PDF417\",\n"
      "      \"text\": \"@\\n\\u001e\\rANSI \xef\xbf\xbd\"\n"
      "    }\n"
      "  ],\n"
      "  \"ocr_text\": [\n"
      "    \"MUÑOZ «X»\",\n"
      "    \"a/b\"\n"
      "  ]\n"
      "}";
  EXPECT_EQ(out, want);
  EXPECT_EQ(to_json(Json::object()), "{}");
}
