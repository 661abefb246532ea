/*
 * Pins down what a ScanResult reports from its members: found, valid, document_id, the base
 * record, the merged fields, and the JSON that as_dict and to_json make of them. Results are
 * filled by hand from a specimen passport and small barcode records, so no picture is read. An MRZ
 * comes first as the source of fields, then an understood barcode, then guessed fields, while
 * validity and identity can still come from a barcode when the MRZ fails. Several checks compare
 * keys in order, so moving a field breaks them even if its value is right.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pellaro/fields/catalogue.h"
#include "pellaro/scan/result.h"
#include "support/record_print.h"
#include "support/specimens.h"

using namespace pellaro;
using barcodes::BarcodeRecord;
using fields::to_json;
using pellaro::support::specimen_passport;
using scanner::ScanResult;
using Json = nlohmann::ordered_json;
using Keys = std::vector<std::string>;

namespace {

std::string s(const char* t) { return t; }

// The format and payload are fixed because these tests depend on `parsed` alone: no record means
// the code was not understood.
BarcodeRecord code(std::optional<FieldRecord> parsed) { return {"PDF417", "payload", std::move(parsed)}; }

// A null country or number leaves its key out, while an empty string stores an empty value, so
// both kinds of absence can be tested. The order of the set calls matters, since the expected key
// lists follow it.
FieldRecord dni(const char* number, const char* country = "ARG") {
  FieldRecord r{{"format", s("PDF417 DNI Argentina")}, {"document_type", s("DNI (Argentina)")}};
  if (country) r.set("issuing_country", s(country));
  if (number) r.set("document_number", s(number));
  r.set("surname", s("ROSSI"));
  return r;
}

// Keys in the record's own order, so that comparing two lists also checks the order of the fields.
std::vector<std::string> keys(const FieldRecord& r) {
  std::vector<std::string> out;
  for (const auto& [k, v] : r) out.push_back(k);
  return out;
}

// The order base_fields() must give for an MRZ, with "source" added last. The check digits are
// left out here; DerivedMembers tests separately that "checks" is absent.
const std::vector<std::string> kMrzKeys{
    "format",     "document_type", "document_code",   "issuing_country", "issuing_country_name",
    "surname",    "given_names",   "document_number", "nationality",     "nationality_name",
    "birth_date", "sex",           "expiry_date",     "optional_data",   "personal_number",
    "expired",    "raw_lines",     "valid",           "source"};

// Relies on ordered_json keeping insertion order; with the plain json type the keys would come out
// sorted and the order checks would mean nothing.
std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> out;
  for (const auto& item : j.items()) out.push_back(item.key());
  return out;
}

}  // namespace

// Each row fills an empty result and states what must follow from it. A failing MRZ counts as
// found but not valid, and gives no identity by itself.
TEST(ScanResult, DerivedMembers) {
  struct Case {
    const char* what;
    std::function<void(ScanResult&)> fill;
    bool found, valid;
    std::optional<std::string> id;
    std::string source;
    std::vector<std::string> base_keys;  // empty: not checked
  };
  const Case cases[] = {
      {"nothing", [](ScanResult&) {}, false, false, std::nullopt, "OCR (zona visual)", {"source"}},
      {"failing MRZ", [](ScanResult& r) { r.mrz = specimen_passport(false); }, true, false, std::nullopt, "MRZ",
       kMrzKeys},
      {"valid MRZ", [](ScanResult& r) { r.mrz = specimen_passport(true); }, true, true, "UTO:L898902C3", "MRZ",
       kMrzKeys},
      {"valid MRZ with an empty number",
       [](ScanResult& r) {
         r.mrz = specimen_passport(true);
         // A valid MRZ without a number still has an identity, "UTO:". A barcode with an empty
         // number, further down, has none.
         r.mrz->document_number.clear();
       },
       true,
       true,
       "UTO:",
       "MRZ",
       {}},
      {"failing MRZ and an understood code",
       [](ScanResult& r) {
         r.mrz = specimen_passport(false);
         // The two sources are mixed here: the fields still come from the failing MRZ, but
         // validity and the identity come from the code.
         r.barcodes = {code(dni("12345678"))};
       },
       true, true, "ARG:12345678", "MRZ", kMrzKeys},
      {"unparsed code, then an understood one",
       [](ScanResult& r) {
         r.barcodes = {code(std::nullopt), code(dni("12345678"))};
       },
       true,
       true,
       "ARG:12345678",
       "Código de barras",
       {"format", "document_type", "issuing_country", "document_number", "surname", "source"}},
      {"a parsed record that is empty is not understood",
       [](ScanResult& r) { r.barcodes = {code(FieldRecord{})}; },
       false,
       false,
       std::nullopt,
       "OCR (zona visual)",
       {"source"}},
      {"understood without a number, then with one",
       [](ScanResult& r) {
         // The search for an identity passes over the first code and takes the country from the
         // same record as the number, giving "ARG:87654321" and not "XXA:87654321".
         r.barcodes = {code(dni(nullptr, "XXA")), code(dni("87654321"))};
       },
       true,
       true,
       "ARG:87654321",
       "Código de barras",
       {}},
      {"understood without a number only",
       [](ScanResult& r) { r.barcodes = {code(dni(""))}; },
       true,
       true,
       std::nullopt,
       "Código de barras",
       {}},
      {"understood without a country",
       [](ScanResult& r) { r.barcodes = {code(dni("12345678", nullptr))}; },
       true,
       true,
       ":12345678",
       "Código de barras",
       {}},
      {"guessed fields",
       [](ScanResult& r) {
         r.extra = {{"dates_found", s("01-02-2003")}, {"personal_number", s("12345678Z")}};
         // Visual fields alone do not make a result found, and they stay out of the base record,
         // whose expected keys hold no "surname".
         r.visual = {{"surname", s("PÉREZ")}};
       },
       false,
       false,
       std::nullopt,
       "OCR (zona visual)",
       {"source", "dates_found", "personal_number"}},
      {"extra is ignored when an MRZ was read",
       [](ScanResult& r) {
         r.mrz = specimen_passport(true);
         r.extra = {{"dates_found", s("01-02-2003")}};
       },
       true, true, "UTO:L898902C3", "MRZ", kMrzKeys},
  };
  for (const auto& c : cases) {
    ScanResult r;
    c.fill(r);
    EXPECT_EQ(r.found(), c.found) << c.what;
    EXPECT_EQ(r.valid(), c.valid) << c.what;
    EXPECT_EQ(r.document_id(), c.id) << c.what;
    const FieldRecord base = r.base_fields();
    EXPECT_EQ(base.text("source"), c.source) << c.what;
    EXPECT_FALSE(base.contains("checks")) << c.what;
    // An empty list means the row leaves the keys unchecked, not that the record must be empty.
    if (!c.base_keys.empty()) {
      EXPECT_EQ(keys(base), c.base_keys) << c.what;
    }
    if (r.mrz) {
      // The record must carry the MRZ's own verdict. In the row with a failing MRZ and an
      // understood code, this is false although r.valid() is true.
      EXPECT_EQ(*base.find("valid"), FieldValue(r.mrz->valid())) << c.what;
    }
    FieldRecord want_fields = base;
    // Plain overwriting is good enough as the expected merge, because the one row with visual
    // fields has no "surname" in its base record. Conflicts are tested separately below.
    for (const auto& [k, v] : r.visual) want_fields.set(k, v);
    EXPECT_EQ(r.fields().items(), want_fields.items()) << c.what;
  }
}

// Merging goes by the value already there: a cleared or unset field is filled, a surname that was
// read is kept, and a new key is added.
TEST(ScanResult, VisualZoneFillsOnlyWhatIsMissingOrEmpty) {
  ScanResult r;
  r.mrz = specimen_passport(true);
  r.mrz->personal_number.clear();
  r.mrz->expired = std::nullopt;
  r.visual = {{"personal_number", s("99999999R")},
              {"surname", s("ERIKSSÖN")},
              {"place_of_birth", s("MADRID")},
              {"expired", s("visual")}};
  const FieldRecord f = r.fields();
  std::vector<std::string> want = kMrzKeys;
  // Filled fields keep their old place in the order; the one key the MRZ lacks goes to the end,
  // after "source".
  want.push_back("place_of_birth");
  EXPECT_EQ(keys(f), want);
  EXPECT_EQ(f.text("personal_number"), "99999999R");
  EXPECT_EQ(f.text("surname"), "ERIKSSON");
  EXPECT_EQ(f.text("place_of_birth"), "MADRID");
  EXPECT_EQ(f.text("expired"), "visual");

  // A false value and an empty list are filled as well; a true one is not.
  ScanResult b;
  // The replacement may change the type: false and the empty list become the texts "x" and "y",
  // while true stays a boolean.
  b.barcodes = {code(FieldRecord{{"expired", false}, {"raw_lines", std::vector<std::string>{}}, {"valid", true}})};
  b.visual = {{"expired", s("x")}, {"raw_lines", s("y")}, {"valid", s("z")}};
  const FieldRecord g = b.fields();
  EXPECT_EQ(g.text("expired"), "x");
  EXPECT_EQ(g.text("raw_lines"), "y");
  EXPECT_EQ(*g.find("valid"), FieldValue(true));
}

// Returned records are copies, and nothing derived is remembered: changing a copy leaves the
// result alone, and changing a member shows in the next call.
TEST(ScanResult, RecordsAreIndependentAndFollowTheirMembers) {
  ScanResult r;
  r.extra = {{"dates_found", s("01-02-2003")}};
  FieldRecord first = r.base_fields();
  first.set("added", s("x"));
  first.set("dates_found", s("changed"));
  const FieldRecord second = r.base_fields();
  EXPECT_FALSE(second.contains("added"));
  EXPECT_EQ(second.text("dates_found"), "01-02-2003");
  EXPECT_EQ(r.extra.text("dates_found"), "01-02-2003");

  r.barcodes = {code(dni("1"))};
  FieldRecord copy = r.base_fields();
  copy.set("surname", s("OTHER"));
  EXPECT_EQ(r.barcodes[0].parsed->text("surname"), "ROSSI");
  // "source" is added to the returned copy and must not leak into the barcode's own parsed record.
  EXPECT_FALSE(r.barcodes[0].parsed->contains("source"));

  r.mrz = specimen_passport(false);
  FieldRecord from_mrz = r.fields();
  from_mrz.set("surname", s("OTHER"));
  EXPECT_EQ(r.mrz->surname, "ERIKSSON");
  // The failing MRZ supplies the fields but no identity, so the code's number "1" is still used.
  EXPECT_EQ(r.document_id(), "ARG:1");
  // The vote may replace the MRZ after the scan.
  r.mrz = specimen_passport(true);
  EXPECT_EQ(r.document_id(), "UTO:L898902C3");
  // With the MRZ gone the barcode is the source again, which would fail if an earlier answer had
  // been cached.
  r.mrz.reset();
  EXPECT_EQ(r.base_fields().text("source"), "Código de barras");
}

TEST(JsonRecord, KeysAndPresence) {
  // The part of the MRZ record that reaches the JSON, in order. Keys such as "document_number",
  // "expiry_date", "raw_lines" and "source" are not written at the top level.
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
    // The case takes a copy of r, so the changes below build the next cases without altering this
    // one.
    cases.push_back({"valid passport", r, with({"missing", "mrz_checks"})});
    r.barcodes = {qr};
    cases.push_back({"passport and a code", r, with({"missing", "mrz_checks", "barcodes"})});
    // One failed check is enough to make the MRZ invalid. The text line added below must still
    // stay out of the JSON, since an MRZ was read.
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
    // Without an MRZ or an understood code the OCR text is written, after the guessed and visual
    // fields.
    cases.push_back({"only an unparsed code", r, {"dates_found", "surname", "missing", "barcodes", "ocr_text"}});
  }
  {
    scanner::ScanResult r;
    r.barcodes = {qr, dni};
    // One understood code among several is enough to leave "ocr_text" out. The record's "format"
    // and "document_number" are left out as well.
    cases.push_back({"an understood code", r, {"document_type", "issuing_country", "surname", "missing", "barcodes"}});
  }
  cases.push_back({"nothing read", scanner::ScanResult{}, {"missing", "ocr_text"}});

  for (const auto& c : cases) {
    const Json j = as_dict(c.result);
    EXPECT_EQ(keys_of(j), c.keys) << c.what;
    EXPECT_TRUE(j["missing"].is_array()) << c.what;
  }

  // From here on the cases are picked by position, so a new one must go at the end or the indices
  // below must change.
  const Json passport_json = as_dict(cases[0].result);
  EXPECT_EQ(passport_json["missing"], Json::array());
  EXPECT_EQ(passport_json["valid"], true);
  EXPECT_EQ(passport_json["expired"], false);
  EXPECT_EQ(keys_of(passport_json["mrz_checks"]), (Keys{"document_number", "birth_date", "expiry_date", "composite"}));

  const Json failing = as_dict(cases[2].result);
  EXPECT_EQ(failing["valid"], false);
  EXPECT_EQ(failing["mrz_checks"]["document_number"], false);
  // All the fields are there, so the single missing entry is the validation itself.
  EXPECT_EQ(failing["missing"], Json::array({"validación (MRZ o código de barras)"}));

  const Json unparsed = as_dict(cases[3].result);
  EXPECT_EQ(unparsed["barcodes"], Json::parse(R"([{"format": "QRCode", "text": "hola"}])"));
  EXPECT_EQ(unparsed["ocr_text"], Json::array({"HOLA", "MUNDO"}));
  EXPECT_EQ(unparsed["missing"].back(), "validación (MRZ o código de barras)");

  const Json understood = as_dict(cases[4].result);
  EXPECT_EQ(understood["barcodes"].size(), 2u);
  // An understood code is listed like the others, with format and text, and its parsed fields are
  // not repeated inside the entry.
  EXPECT_EQ(keys_of(understood["barcodes"][1]), (Keys{"format", "text"}));
  // The surname is present and the code validates the result, so "Apellidos" and the validation
  // entry are gone from the list.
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
  // The payload mixes control characters with 0xFF, a byte that cannot occur in UTF-8. The
  // expected text escapes the first and puts U+FFFD, bytes EF BF BD, in place of the second, where
  // a strict writer would throw.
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
  // Compared as a whole string, so the two-space indent, the unescaped slash, the accents kept as
  // UTF-8 and the absence of a final newline are all fixed.
  EXPECT_EQ(out, want);
  EXPECT_EQ(to_json(Json::object()), "{}");
}
