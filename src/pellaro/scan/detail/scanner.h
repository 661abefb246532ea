#pragma once
// Module-private parts of the scanner, declared here so tests can reach them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "pellaro/base/quad.h"
#include "pellaro/base/record.h"
#include "pellaro/base/text.h"
#include "pellaro/base/textbox.h"
#include "pellaro/fields/barcodes.h"
#include "pellaro/mrz/result.h"
#include "pellaro/scan/result.h"
#include "pellaro/scan/scanner.h"

namespace pellaro::scanner::detail {

using MaybeMRZ = std::optional<mrz::MRZResult>;

// --- MRZ rows and strip re-reading ---

// The OCR boxes that belong to MRZ lines, merged into one row per printed line, top first.
std::vector<TextBox> mrz_rows(const std::vector<TextBox>& boxes);
// The MRZ found among those rows' texts, and the rows.
std::pair<MaybeMRZ, std::vector<TextBox>> mrz_from_boxes(const std::vector<TextBox>& boxes);
// Where strip_pass cuts its strips out of an image of `height` × `width`: one window per
// line position that lies inside the image, in reading order. A window may hold no pixels.
std::vector<cv::Rect> strip_windows(const std::vector<TextBox>& rows, double scale, int height, int width);
// Re-reads the MRZ rows (and one and two line pitches above and below them) from strips of
// the full-size `work`; `rows` are measured in `work` resized by `scale`.
MaybeMRZ strip_pass(const cv::Mat& work, const std::vector<TextBox>& rows, double scale);
// Whether reading `a` should replace reading `b`.
bool better(const MaybeMRZ& a, const MaybeMRZ& b);

// --- whole-image scan ---

// A copy whose long side is at most `max_side` (area interpolation), and the factor applied;
// `img` itself and 1.0 when it already fits.
std::pair<cv::Mat, double> resize_max(const cv::Mat& img, int max_side);
// CLAHE-equalised grey, returned as three identical channels.
cv::Mat enhance(const cv::Mat& img);
// The rank of one orientation's reading: 1000 for a valid MRZ, else ten per passed check
// plus one per visual-zone field.
double read_score(const MaybeMRZ& mrz, const FieldRecord& visual);
// Dates and a Spanish identity number guessed from the text of a reading without MRZ.
FieldRecord visual_zone_fields(const std::vector<std::string>& lines);
// The window of `work` (height × width) that the zoomed re-read cuts around the MRZ rows,
// measured in `work` resized by `scale`; may be empty.
cv::Rect zoom_window(const std::vector<TextBox>& rows, double scale, int height, int width);
// The enlargement of the zoomed crop: to about 1400 columns, but never past the OCR engine's
// 2000-pixel input bound, which a crop of rows read sideways (taller than wide) would otherwise
// overshoot many times over, only for the engine to shrink it back.
double zoom_scale(int rows, int cols);

// Matched against upper-cased text; a word boundary is a change between a word character
// (a letter, anything with a numeric value, or "_") and anything else.
extern const text::Regex DATE_RE;
extern const text::Regex DNI_ES_RE;
extern const text::Regex NIE_ES_RE;

// --- frame scan ---

// The steps scan_frame takes, replaceable as a whole by tests.
struct FrameScanSteps {
  std::function<std::optional<Quad>(const cv::Mat& frame)> find_document;
  std::function<cv::Mat(const cv::Mat& frame, const Quad& quad)> warp_document;
  std::function<std::shared_ptr<ScanResult>(const cv::Mat& img, const ScanOptions& options)> scan_image;
  std::function<std::vector<barcodes::BarcodeRecord>(const cv::Mat& frame)> read_barcodes;
  // Whether the frame's codes are read while its document is, for when the document has none.
  bool codes_ahead = false;
};
// The real steps: the document finder, the warp, scan_image and the barcode reader; codes ahead
// when the engine reads side by side.
FrameScanSteps real_frame_scan_steps();
std::shared_ptr<ScanResult> scan_frame(const FrameScanSteps& steps, const cv::Mat& frame, std::optional<Quad> quad,
                                       bool live, bool want_face);

// --- portrait ---

// The portrait for these face detections (largest area, first on ties) in `img`: the face
// box widened by 35 % of its width on each side and half its height above and below,
// clipped to the image and copied. Null when there is no detection.
std::shared_ptr<const cv::Mat> portrait(const cv::Mat& img, const std::vector<cv::Rect>& faces);
// Points the face cascade at another file and forgets a cascade already loaded; an empty
// path restores the installed one.
void set_face_cascade_path(std::string path);

}  // namespace pellaro::scanner::detail
