#include "pellaro/scan/result.h"

#include <algorithm>

namespace pellaro::scanner {

namespace {

const barcodes::BarcodeRecord* first_understood(const std::vector<barcodes::BarcodeRecord>& codes) {
  const auto it = std::find_if(codes.begin(), codes.end(), barcodes::is_understood);
  return it == codes.end() ? nullptr : &*it;
}

}  // namespace

bool ScanResult::found() const { return mrz.has_value() || first_understood(barcodes) != nullptr; }

bool ScanResult::valid() const { return (mrz && mrz->valid()) || first_understood(barcodes) != nullptr; }

std::optional<std::string> ScanResult::document_id() const {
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
    if (!current || !is_truthy(*current)) record.set(key, value);
  }
  return record;
}

}  // namespace pellaro::scanner
