#pragma once
// Generated specimen documents for whole scans: fictitious holders, OCR-B machine-readable
// lines with computed check digits, a drawn portrait, and a desk to photograph them on.
#include <array>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace pellaro::scan_fixtures {

struct Specimen {
  cv::Mat image;                 // the document, edge to edge, BGR
  std::vector<std::string> mrz;  // its machine-readable lines (none for a barcode page)
};

// An ID-1 card (TD1): a Spanish foreigner's card of an Italian holder, with a Spanish visual
// zone (address and place of birth).
Specimen id_card();
// An ID-3 passport page (TD3) of the specimen state Utopia, holder ERIKSSON ANNA MARIA, with a
// drawn portrait.
Specimen passport_page();
// A visa (MRV-A).
Specimen visa();
// A page holding nothing but a PDF417 with an Argentine identity-card payload.
Specimen pdf417_page();

// Writes passport_page() as a PNG file; false when it cannot be written.
bool write_passport_page_png(const std::string& path);

// A simple frontal face that OpenCV's frontal-face cascade finds, centred at `c`, `s` pixels wide.
void draw_face(cv::Mat& img, cv::Point c, int s);

// The document lying on a wooden desk, its corners at `corners` (top-left, top-right,
// bottom-right, bottom-left) of a scene of `size`, slightly blurred like a camera picture.
cv::Mat on_desk(const cv::Mat& document, cv::Size size, const std::array<cv::Point2f, 4>& corners);

}  // namespace pellaro::scan_fixtures
