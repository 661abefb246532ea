#pragma once
// Barcodes in an image, and the identity-card payloads this program understands: the AAMVA
// PDF417 of North American driving licences and ID cards, and the Argentine DNI's PDF417.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "pellaro/base/record.h"

namespace pellaro::barcodes {

// One decoded code.
struct BarcodeRecord {
  std::string format;                 // the symbology, as the decoder names it ("PDF417", "QRCode", …)
  std::string text;                   // the decoded text; empty when the decoder gave none
  std::optional<FieldRecord> parsed;  // the fields of an understood payload
};

// A code whose payload was understood: `parsed` present and not empty.
bool is_understood(const BarcodeRecord& record);

// Every code found in a BGR or grey 8-bit image, in the decoder's order. Never throws: a decoder
// failure, or an image it cannot take, gives an empty list.
std::vector<BarcodeRecord> read_barcodes(const cv::Mat& image);

// AAMVA element id -> field key. Every other element is ignored.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 17> AAMVA_FIELDS{{
    {"DCS", "surname"},
    {"DAC", "given_names"},
    {"DCT", "given_names"},
    {"DAD", "middle_name"},
    {"DAQ", "document_number"},
    {"DBB", "birth_date"},
    {"DBA", "expiry_date"},
    {"DBD", "issue_date"},
    {"DBC", "sex"},
    {"DAG", "address"},
    {"DAI", "city"},
    {"DAJ", "state"},
    {"DAK", "postal_code"},
    {"DCG", "nationality"},
    {"DAU", "height"},
    {"DAY", "eye_color"},
    {"DCF", "document_discriminator"},
}};

// The fields of an AAMVA payload; none when the text lacks the header or holds no known element.
std::optional<FieldRecord> parse_aamva(std::string_view text);

// The fields of an Argentine DNI payload (current or old layout), or none.
std::optional<FieldRecord> parse_argentina_dni(std::string_view text);

}  // namespace pellaro::barcodes
