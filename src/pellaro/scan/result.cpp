/*
 * Ranks the sources of one scan and merges them into one flat record. An MRZ leads even when its
 * checks fail, then come the first understood barcode and the guessed fields; visual-zone values
 * only fill gaps in that base. The JSON form starts from the merged record and leaves out hidden
 * fields only when printing, so they still count when the missing ones are worked out.
 */
#include "pellaro/scan/result.h"

#include <algorithm>

#include "pellaro/fields/catalogue.h"

namespace pellaro::scanner {

namespace {

// The pointer refers into `codes`, so it holds only until that vector changes.
const barcodes::BarcodeRecord* first_understood(const std::vector<barcodes::BarcodeRecord>& codes) {
  const auto it = std::find_if(codes.begin(), codes.end(), barcodes::is_understood);
  return it == codes.end() ? nullptr : &*it;
}

}  // namespace

bool ScanResult::found() const { return mrz.has_value() || first_understood(barcodes) != nullptr; }

bool ScanResult::valid() const { return (mrz && mrz->valid()) || first_understood(barcodes) != nullptr; }

std::optional<std::string> ScanResult::document_id() const {
  // An MRZ that fails its checks gives no id, since one misread digit would look like another
  // document; the barcodes are tried instead.
  if (mrz && mrz->valid()) return mrz->issuing_country + ":" + mrz->document_number;
  for (const auto& code : barcodes) {
    if (!barcodes::is_understood(code)) continue;
    const std::string number = code.parsed->text("document_number");
    if (!number.empty()) return code.parsed->text("issuing_country") + ":" + number;
  }
  return std::nullopt;
}

FieldRecord ScanResult::base_fields() const {
  if (mrz) {
    FieldRecord record = mrz->to_dict();
    // The check results are not document data; as_dict reports them apart, under mrz_checks.
    record.erase("checks");
    record.set("source", std::string(SOURCE_MRZ));
    return record;
  }
  if (const auto* code = first_understood(barcodes)) {
    FieldRecord record = *code->parsed;
    record.set("source", std::string(SOURCE_BARCODE));
    return record;
  }
  FieldRecord record{{"source", std::string(SOURCE_VISUAL)}};
  for (const auto& [key, value] : extra) record.set(key, value);
  return record;
}

FieldRecord ScanResult::fields() const {
  FieldRecord record = base_fields();
  for (const auto& [key, value] : visual) {
    const FieldValue* current = record.find(key);
    // A value that is present but not truthy counts as a gap; a filled one stays even if the
    // visual zone disagrees.
    if (!current || !is_truthy(*current)) record.set(key, value);
  }
  return record;
}

nlohmann::ordered_json as_dict(const ScanResult& result) {
  using Json = nlohmann::ordered_json;
  const FieldRecord full = result.fields();
  Json record = Json::object();
  for (const auto& [key, value] : full) {
    if (key == "raw_lines" ||
        std::find(fields::HIDDEN_FIELDS.begin(), fields::HIDDEN_FIELDS.end(), key) != fields::HIDDEN_FIELDS.end())
      continue;
    record[key] = fields::json_value(value);
  }
  record["missing"] = fields::missing_labels(fields::missing_fields(full, result.valid()));
  if (result.mrz) record["mrz_checks"] = fields::json_value(result.mrz->checks);
  if (!result.barcodes.empty()) {
    Json codes = Json::array();
    for (const auto& code : result.barcodes) codes.push_back(Json{{"format", code.format}, {"text", code.text}});
    record["barcodes"] = std::move(codes);
  }
  if (!result.found()) record["ocr_text"] = result.text_lines;
  return record;
}

}  // namespace pellaro::scanner
