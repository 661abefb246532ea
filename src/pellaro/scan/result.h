#pragma once
// What one scan of an image or camera frame produced.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core/mat.hpp>

#include "pellaro/base/quad.h"
#include "pellaro/base/record.h"
#include "pellaro/fields/barcodes.h"
#include "pellaro/mrz/result.h"

namespace pellaro::scanner {

// The `source` of a field record: where its main fields come from.
inline constexpr std::string_view SOURCE_MRZ = "MRZ";
inline constexpr std::string_view SOURCE_BARCODE = "Código de barras";
inline constexpr std::string_view SOURCE_VISUAL = "OCR (zona visual)";

struct ScanResult {
  std::optional<mrz::MRZResult> mrz;              // valid or not
  std::vector<barcodes::BarcodeRecord> barcodes;  // in the decoder's order
  std::vector<std::string> text_lines;            // OCR rows of the chosen orientation, top to bottom
  std::shared_ptr<const cv::Mat> face;            // the portrait; null when none
  cv::Mat image;                                  // the image that gave the result; empty when none
  FieldRecord extra;                              // fields guessed without an MRZ
  FieldRecord visual;                             // labelled visual-zone fields
  std::optional<Quad> quad;                       // in the coordinates of the scanned frame

  // Everything below is computed from the current members on each call (the MRZ may be
  // replaced after the scan).

  // An MRZ was read, valid or not, or a barcode payload was understood.
  bool found() const;
  // The MRZ passed all its checks, or a barcode payload was understood.
  bool valid() const;
  // "issuing country:document number" from a valid MRZ, else from the first understood payload
  // that has a number.
  std::optional<std::string> document_id() const;
  // The main source's fields (MRZ, else the first understood payload, else the guessed fields),
  // with their `source`. A new record on every call.
  FieldRecord base_fields() const;
  // The base fields, with visual-zone values filling keys that are missing or empty.
  FieldRecord fields() const;
};

// The JSON record of one scan, as the image mode prints it: the fields without the hidden ones,
// the labels of what is missing, the check results, the barcodes, and the OCR text when nothing
// was found.
nlohmann::ordered_json as_dict(const ScanResult& result);

}  // namespace pellaro::scanner
