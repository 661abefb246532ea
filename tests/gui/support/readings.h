#pragma once
// Crafted scan results for the window's tests, as a scan would hand them to the session.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "pellaro/base/record.h"
#include "pellaro/fields/barcodes.h"
#include "pellaro/mrz/result.h"
#include "pellaro/scan/result.h"
#include "pellaro/scan/session.h"

namespace pellaro::support {

struct Shown {
  std::optional<mrz::MRZResult> mrz{};
  std::vector<barcodes::BarcodeRecord> barcodes{};
  FieldRecord visual{};
  std::vector<std::string> text_lines{};
  std::shared_ptr<const cv::Mat> face{};
  bool quad = false;  // a located document, so that one visual field is enough
};

inline session::Reading reading(Shown s) {
  auto r = std::make_shared<scanner::ScanResult>();
  r->mrz = std::move(s.mrz);
  r->barcodes = std::move(s.barcodes);
  r->visual = std::move(s.visual);
  r->text_lines = std::move(s.text_lines);
  r->face = std::move(s.face);
  if (s.quad) r->quad = Quad{cv::Point2f(0, 0), cv::Point2f(100, 0), cv::Point2f(100, 63), cv::Point2f(0, 63)};
  return r;
}

// A portrait of one colour (BGR).
inline std::shared_ptr<const cv::Mat> portrait(int width, int height, cv::Scalar bgr = {40, 90, 160}) {
  return std::make_shared<const cv::Mat>(height, width, CV_8UC3, bgr);
}

// An understood PDF417 payload with the given fields.
inline barcodes::BarcodeRecord pdf417(FieldRecord parsed, std::string text = "PAYLOAD") {
  return {"PDF417", std::move(text), std::move(parsed)};
}

inline FieldValue txt(const char* s) { return std::string(s); }

}  // namespace pellaro::support
