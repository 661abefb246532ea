/*
 * Checks how a field record turns into labelled rows for display and how its gaps are named. The
 * first tests go from the catalogue's tables through single values to ordered_fields, where
 * selection, order and text meet. The completeness tests follow a second path: the fields a kind
 * of document and country call for, those the record lacks, and their Spanish labels. Variants are
 * changed copies, so the tests share no mutable state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pellaro/fields/catalogue.h"
#include "pellaro/fields/detail/catalogue.h"
#include "support/record_print.h"
#include "support/specimens.h"

using namespace pellaro;
using pellaro::support::specimen_passport;
using namespace pellaro::fields;
using Keys = std::vector<std::string>;

namespace {

// A bare literal is a const char*, which converts to bool implicitly; a std::string keeps text
// values clearly apart from the true and false ones.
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

}  // namespace

TEST(FieldCatalogue, Tables) {
  // The display order is the order the catalogue keeps; labels are the system's own texts.
  EXPECT_EQ(FIELD_LABELS.front().first, "document_type");
  EXPECT_EQ(FIELD_LABELS.back().first, "source");
  for (const auto& [key, label] : FIELD_LABELS) EXPECT_FALSE(label.empty()) << key;
  // A hidden key has to name an entry of the label table, so a misspelt or renamed one fails here.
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
  // A bool reads as Sí or No even under sex. The letter texts need both the key sex and an exact
  // capital, so m, H and 9 come back unchanged, as does M under surname.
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
  // An expiry that was not read has no value and loses its row, whereas false is an answer and
  // keeps it.
  FieldRecord unread_expiry = mrz;
  unread_expiry.set("expired", FieldValue{});
  // The keys stand out of catalogue order: expired is last here but fourth in the rows. eye_color
  // and height, unknown to the catalogue, follow in record order, and format gets no row although
  // it has a value.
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
    // A span owns nothing, so the excluded keys must outlive the cases; {} excludes nothing.
    std::span<const std::string_view> exclude;
    std::vector<std::string> labels;
  };
  const std::vector<std::string> mrz_rows{
      "Tipo de documento",   "País emisor", "Apellidos",    "Nombre",   "Nº personal / DNI",
      "Fecha de nacimiento", "Sexo",        "Nacionalidad", "Caducado", "Código país emisor",
      "Código nacionalidad"};
  std::vector<std::string> with_optional = mrz_rows;
  // Optional data gets a row only when it has text and differs from the personal number; index 9
  // puts it between Caducado at 8 and Código país emisor.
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
  // With format left out, the indices run Tipo de documento 0, Apellidos 1, Sexo 2, Caducado 3.
  EXPECT_EQ(rows[2], (FieldRow{"sex", "Sexo", "Masculino (M)"}));
  EXPECT_EQ(rows[3], (FieldRow{"expired", "Caducado", "Sí"}));
  EXPECT_EQ(rows.back(), (FieldRow{"height", "height", "070 in"}));
}

TEST(Completeness, ExpectedFieldsByKindAndCountry) {
  const Keys base{"given_names", "surname", "birth_date", "sex", "nationality_name"};
  // Works on a copy, so base stays unchanged. Vectors compare element by element, so additions
  // must be listed in the order expected_fields gives them.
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
  // Passports and visas do without an address; other kinds need one, a missing code included.
  // Spain adds personal_number, and place_of_birth too unless it is a passport: ID from ESP gives
  // 5 + 3 = 8 keys, p from esp 5 + 1 = 6. The country comes from issuing_country, then
  // nationality; with both empty, the country name can still say Spain.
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
  // Code P keeps address off the expected list, so this record is complete without one.
  const FieldRecord full{{"given_names", s("ANA")},         {"surname", s("DOE")},
                         {"birth_date", s("2000-01-01")},   {"sex", s("F")},
                         {"nationality_name", s("Utopía")}, {"document_code", s("P")}};
  FieldRecord nationality_only = full;
  nationality_only.erase("nationality_name");
  nationality_only.set("nationality", s("USA"));
  FieldRecord neither = nationality_only;
  neither.set("nationality", s(""));
  // The missing keys come back in the order of the expected fields, not the order set here. false
  // counts as missing, though ordered_fields gives it a row.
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

  // height has no label and comes back as its key, as it does in the rows.
  EXPECT_EQ(missing_labels({"given_names", "surname", "birth_date", "sex", "nationality_name", "address",
                            "personal_number", "place_of_birth", "validation", "height", ""}),
            (Keys{"Nombre", "Apellidos", "Fecha de nacimiento", "Sexo", "Nacionalidad", "Domicilio",
                  "Nº personal / DNI", "Lugar de nacimiento", "validación (MRZ o código de barras)", "height", ""}));
}
