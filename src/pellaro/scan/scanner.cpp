#include "pellaro/scan/scanner.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "pellaro/camera/docdetect.h"
#include "pellaro/fields/barcodes.h"
#include "pellaro/fields/visual.h"
#include "pellaro/mrz/parse.h"
#include "pellaro/scan/detail/ocr_steps.h"
#include "pellaro/scan/detail/scanner.h"
#include "pellaro/scan/ocr_steps.h"

namespace pellaro::scanner {

namespace {

// `core` between word boundaries, where a word character is a letter, anything with a numeric
// value, or "_". ICU's own \b would treat characters such as "²" as boundaries.
std::string between_word_boundaries(std::string_view core) {
  constexpr std::string_view word = "[\\p{L}\\p{N}\\P{nt=None}_]";
  return "(?<!" + std::string(word) + ")" + std::string(core) + "(?!" + std::string(word) + ")";
}

}  // namespace

const text::Regex detail::DATE_RE(between_word_boundaries("(\\d{1,2})[ ./-](\\d{1,2}|[A-Z]{3})[ ./-](\\d{4})"));
const text::Regex detail::DNI_ES_RE(between_word_boundaries("(\\d{8}[A-Z])"));
const text::Regex detail::NIE_ES_RE(between_word_boundaries("([XYZ]\\d{7}[A-Z])"));

namespace {

bool is_valid(const detail::MaybeMRZ& m) { return m && m->valid(); }

// What one of several readings run side by side gave: its value, or the error it raised.
template <class T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

// read(i) for every i < n, at most `at_once` at a time. The callers then use the outcomes in
// the order in which a one-by-one reading would have made them, so that what is chosen, and
// which error is raised, stays the same; a reading done in vain is simply dropped.
template <class T>
std::vector<Outcome<T>> side_by_side(std::size_t n, int at_once, const std::function<T(std::size_t)>& read) {
  std::vector<Outcome<T>> out(n);
  std::atomic<std::size_t> next{0};
  const auto serve = [&] {
    for (std::size_t i = next++; i < n; i = next++) {
      try {
        out[i].value = read(i);
      } catch (...) {
        out[i].error = std::current_exception();
      }
    }
  };
  const std::size_t helpers = std::min(n, static_cast<std::size_t>(std::max(1, at_once))) - 1;
  std::vector<std::jthread> threads;
  threads.reserve(helpers);
  for (std::size_t k = 0; k < helpers; ++k) threads.emplace_back(serve);
  serve();
  for (std::jthread& t : threads) t.join();
  return out;
}

int parallel_reads() { return get_ocr()->parallel_reads(); }

bool is_mrz_text(const std::string& t) { return mrz::looks_like_mrz(t) || mrz::looks_like_line2(t); }

// A piece of an MRZ line that the detector cut out on its own.
bool is_mrz_piece(const std::string& t) { return text::length(t) >= 6 && t.find('<') != std::string::npos; }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// The box spanning all rows, in the pixels of the unscaled image.
struct Extent {
  double x0, y0, x1, y1, line_h;
};

Extent extent_of(const std::vector<TextBox>& rows, double scale) {
  Extent e{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
           -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 0.0};
  for (const TextBox& r : rows) {
    e.x0 = std::min(e.x0, r.x0);
    e.y0 = std::min(e.y0, r.y0);
    e.x1 = std::max(e.x1, r.x1);
    e.y1 = std::max(e.y1, r.y1);
    e.line_h = std::max(e.line_h, r.h());
  }
  e.x0 /= scale;
  e.y0 /= scale;
  e.x1 /= scale;
  e.y1 /= scale;
  e.line_h /= scale;
  return e;
}

// The window [c0, c1) × [r0, r1) after truncation toward zero; empty when it holds no pixel.
cv::Rect window(double c0, double r0, double c1, double r1) {
  const int left = static_cast<int>(std::trunc(c0));
  const int top = static_cast<int>(std::trunc(r0));
  const int right = static_cast<int>(std::trunc(c1));
  const int bottom = static_cast<int>(std::trunc(r1));
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

// Cuts the MRZ out of `work` with generous margins, enlarges it, and reads it plain and then
// contrast-enhanced while `mrz` still fails.
void zoomed_reread(const cv::Mat& work, const std::vector<TextBox>& rows, double s, detail::MaybeMRZ& mrz) {
  const cv::Rect win = detail::zoom_window(rows, s, work.rows, work.cols);
  if (win.empty()) return;
  const cv::Mat crop = work(win);
  const double scale = detail::zoom_scale(crop.rows, crop.cols);
  cv::Mat zoomed;
  cv::resize(crop, zoomed, cv::Size(), scale, scale, cv::INTER_CUBIC);
  const std::array<cv::Mat, 2> variants = {zoomed, detail::enhance(zoomed)};
  const auto read = [&](std::size_t i) { return detail::mrz_from_boxes(detail::run_ocr(variants[i])).first; };
  if (parallel_reads() > 1) {
    for (auto& outcome : side_by_side<detail::MaybeMRZ>(variants.size(), 2, read)) {
      detail::MaybeMRZ again = outcome.take();
      if (detail::better(again, mrz)) mrz = std::move(again);
      if (is_valid(mrz)) return;
    }
    return;
  }
  for (std::size_t i = 0; i < variants.size(); ++i) {
    detail::MaybeMRZ again = read(i);
    if (detail::better(again, mrz)) mrz = std::move(again);
    if (is_valid(mrz)) return;
  }
}

// One orientation read whole, with its re-reads; what the choice among orientations needs.
struct OrientationReading {
  cv::Mat work;
  std::vector<TextBox> boxes;
  detail::MaybeMRZ mrz;
  FieldRecord visual;
  double score = 0.0;
};

cv::Mat oriented(const cv::Mat& img, const Orientation& orientation) {
  if (!orientation) return img;
  // A rotation into a header sharing img's pixels would turn the caller's image in place.
  cv::Mat out;
  cv::rotate(img, out, *orientation);
  return out;
}

// `failing` is told when the whole-image reading holds no valid MRZ, before the re-reads.
OrientationReading read_orientation(const cv::Mat& work, bool deep, const std::function<void()>& failing = {}) {
  OrientationReading r;
  r.work = work;
  const auto [small, s] = detail::resize_max(r.work, 1600);
  r.boxes = detail::run_ocr(small);
  auto [mrz, rows] = detail::mrz_from_boxes(r.boxes);
  if (failing && !is_valid(mrz)) failing();
  if (deep && !rows.empty() && !is_valid(mrz)) {
    detail::MaybeMRZ stripped = detail::strip_pass(r.work, rows, s);
    if (detail::better(stripped, mrz)) mrz = std::move(stripped);
  }
  if (deep && !rows.empty() && !is_valid(mrz)) zoomed_reread(r.work, rows, s, mrz);
  r.mrz = std::move(mrz);
  r.visual = visual::extract_visual_fields(r.boxes);
  r.score = detail::read_score(r.mrz, r.visual);
  return r;
}

bool yields_something(const ScanResult& r) { return r.found() || !r.visual.empty() || !r.text_lines.empty(); }

}  // namespace

double detail::zoom_scale(int rows, int cols) {
  const double widen = 1400.0 / cols;
  const double bound = 2000.0 / std::max(rows, cols);
  return std::max(1.0, std::min(widen, bound));
}

// --- MRZ rows and strip re-reading ---

std::vector<TextBox> detail::mrz_rows(const std::vector<TextBox>& boxes) {
  std::vector<TextBox> candidates;
  for (const TextBox& b : boxes) {
    if (is_mrz_text(b.text) || is_mrz_piece(b.text)) candidates.push_back(b);
  }
  std::vector<TextBox> rows;
  for (auto& [joined, row] : detail::rows(candidates)) {
    if (is_mrz_text(joined)) rows.push_back(std::move(row));
  }
  return rows;
}

std::pair<detail::MaybeMRZ, std::vector<TextBox>> detail::mrz_from_boxes(const std::vector<TextBox>& boxes) {
  std::vector<TextBox> rows = detail::mrz_rows(boxes);
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  for (const TextBox& r : rows) texts.push_back(r.text);
  return {mrz::find_mrz(texts), std::move(rows)};
}

std::vector<cv::Rect> detail::strip_windows(const std::vector<TextBox>& rows, double scale, int height, int width) {
  if (rows.empty()) return {};
  std::vector<TextBox> sorted = rows;
  std::stable_sort(sorted.begin(), sorted.end(), [](const TextBox& a, const TextBox& b) { return a.yc() < b.yc(); });
  std::vector<double> centres;
  for (const TextBox& r : sorted) centres.push_back(r.yc() / scale);
  const Extent e = extent_of(sorted, scale);
  const double h = e.line_h;

  double pitch = 1.75 * h;
  if (centres.size() >= 2) {
    std::vector<double> steps;
    for (std::size_t i = 1; i < centres.size(); ++i) steps.push_back(centres[i] - centres[i - 1]);
    pitch = median(std::move(steps));
  }
  const double pad_x = (e.x1 - e.x0) * 0.04 + 6;
  const double left = std::max(0.0, e.x0 - pad_x);
  const double right = std::min(static_cast<double>(width), e.x1 + pad_x);

  std::vector<double> positions = {centres.front() - 2 * pitch, centres.front() - pitch};
  positions.insert(positions.end(), centres.begin(), centres.end());
  positions.push_back(centres.back() + pitch);
  positions.push_back(centres.back() + 2 * pitch);

  std::vector<cv::Rect> windows;
  for (const double y : positions) {
    const double top = std::trunc(y - 0.85 * h);
    const double bottom = std::trunc(y + 0.85 * h);
    // A strip that reaches outside the image is not read at all.
    if (top < 0 || bottom > height) continue;
    windows.push_back(window(left, top, right, bottom));
  }
  return windows;
}

detail::MaybeMRZ detail::strip_pass(const cv::Mat& work, const std::vector<TextBox>& rows, double scale) {
  if (rows.empty()) return std::nullopt;
  std::vector<cv::Mat> strips;
  for (const cv::Rect& win : detail::strip_windows(rows, scale, work.rows, work.cols)) {
    strips.push_back(win.empty() ? cv::Mat() : work(win));
  }
  const auto read = [&](std::size_t i) { return detail::recognize_strip(strips[i]); };
  std::vector<std::string> texts;
  const auto with_pixels = std::count_if(strips.begin(), strips.end(), [](const cv::Mat& m) { return !m.empty(); });
  const int at_once = with_pixels > 1 ? parallel_reads() : 1;
  if (at_once > 1) {
    for (auto& outcome : side_by_side<std::string>(strips.size(), at_once, read)) texts.push_back(outcome.take());
  } else {
    for (std::size_t i = 0; i < strips.size(); ++i) texts.push_back(read(i));
  }
  std::vector<std::string> lines;
  for (std::string& text : texts) {
    if (!text.empty()) lines.push_back(std::move(text));
  }
  return mrz::find_mrz(lines);
}

bool detail::better(const detail::MaybeMRZ& a, const detail::MaybeMRZ& b) {
  if (!a) return false;
  if (!b) return true;
  if (a->valid() && !b->valid()) return true;
  return a->score() > b->score();
}

// --- whole-image scan ---

std::pair<cv::Mat, double> detail::resize_max(const cv::Mat& img, int max_side) {
  const double s = static_cast<double>(max_side) / std::max(img.rows, img.cols);
  if (s >= 1.0) return {img, 1.0};
  cv::Mat out;
  // At least one pixel a side: a very thin picture would otherwise lose its only row.
  const cv::Size size(std::max(1, static_cast<int>(img.cols * s)), std::max(1, static_cast<int>(img.rows * s)));
  cv::resize(img, out, size, 0, 0, cv::INTER_AREA);
  return {out, s};
}

cv::Mat detail::enhance(const cv::Mat& img) {
  cv::Mat gray = img;
  if (img.channels() != 1) cv::cvtColor(img, gray, cv::COLOR_BGR2GRAY);
  cv::Mat equalised;
  cv::createCLAHE(2.0, cv::Size(8, 8))->apply(gray, equalised);
  cv::Mat out;
  cv::cvtColor(equalised, out, cv::COLOR_GRAY2BGR);
  return out;
}

double detail::read_score(const detail::MaybeMRZ& mrz, const FieldRecord& visual) {
  if (is_valid(mrz)) return 1000.0;
  return (mrz ? 10.0 * mrz->score() : 0.0) + static_cast<double>(visual.size());
}

FieldRecord detail::visual_zone_fields(const std::vector<std::string>& lines) {
  const std::string text = text::upper(text::join(lines, "\n"));

  FieldRecord out;
  std::vector<std::string> dates;
  for (const text::Match& m : detail::DATE_RE.find_all(text)) {
    std::string date = m.str(1) + "-" + m.str(2) + "-" + m.str(3);
    if (std::find(dates.begin(), dates.end(), date) == dates.end()) dates.push_back(std::move(date));
  }
  if (!dates.empty()) out.set("dates_found", text::join(dates, ", "));
  // A national number anywhere wins over a foreigner's number, even an earlier one.
  auto number = detail::DNI_ES_RE.search(text);
  if (!number) number = detail::NIE_ES_RE.search(text);
  if (number) out.set("personal_number", number->str(1));
  return out;
}

cv::Rect detail::zoom_window(const std::vector<TextBox>& rows, double scale, int height, int width) {
  if (rows.empty()) return {};
  const Extent e = extent_of(rows, scale);
  const double pad_y = 2.2 * e.line_h + 10;
  const double pad_x = 0.08 * (e.x1 - e.x0) + 10;
  return window(std::max(0.0, e.x0 - pad_x), std::max(0.0, e.y0 - pad_y),
                std::min(static_cast<double>(width), e.x1 + pad_x),
                std::min(static_cast<double>(height), e.y1 + pad_y));
}

namespace {

// The text of `img` read in the orientations of `order` (`first` is img in the first one), as
// far as the first valid MRZ: the best reading's MRZ, fields, image and lines go to `result`.
void read_text(const cv::Mat& img, const cv::Mat& first, const std::vector<Orientation>& order, bool deep,
               ScanResult& result) {
  double best_score = -1.0;
  std::vector<TextBox> all_boxes;
  // Whether the loop over orientations ends with this one.
  const auto take = [&](OrientationReading r) {
    if (r.score > best_score) {
      best_score = r.score;
      result.mrz = std::move(r.mrz);
      result.visual = std::move(r.visual);
      result.image = r.work;
      all_boxes = std::move(r.boxes);
    }
    return is_valid(result.mrz);
  };
  // The first orientation alone: a document that reads in it costs no more. Once its whole-image
  // reading fails, the others are read side by side while it re-reads, and are then taken in
  // their order, as one by one; readings that order never reaches are dropped.
  if (!order.empty()) {
    const auto read = [&](std::size_t i) { return read_orientation(oriented(img, order[i + 1]), deep); };
    const std::size_t rest = order.size() - 1;
    std::future<std::vector<Outcome<OrientationReading>>> others;
    const auto start_others = [&] {
      const int at_once = rest > 0 ? parallel_reads() : 1;
      if (at_once > 1) {
        others = std::async(std::launch::async,
                            [&read, rest, at_once] { return side_by_side<OrientationReading>(rest, at_once, read); });
      }
    };
    bool done = false;
    try {
      done = take(read_orientation(first, deep, start_others));
    } catch (...) {
      // The others use this frame's values: they end before the error leaves.
      if (others.valid()) others.wait();
      throw;
    }
    if (others.valid()) {
      auto outcomes = others.get();
      for (std::size_t i = 0; !done && i < rest; ++i) done = take(outcomes[i].take());
    } else {
      for (std::size_t i = 0; !done && i < rest; ++i) done = take(read(i));
    }
  }

  for (auto& [line, box] : detail::rows(all_boxes, " ")) result.text_lines.push_back(std::move(line));
  if (!result.mrz) result.extra = detail::visual_zone_fields(result.text_lines);
}

}  // namespace

std::shared_ptr<ScanResult> scan_image(const cv::Mat& img, const ScanOptions& options) {
  auto result = std::make_shared<ScanResult>();
  result->image = img;

  std::vector<Orientation> order = {std::nullopt};
  if (options.rotations) {
    order = *options.rotations;
  } else if (options.try_rotations) {
    order.assign(ALL_ROTATIONS.begin(), ALL_ROTATIONS.end());
  }
  const cv::Mat first = order.empty() ? img : oriented(img, order.front());

  // The codes, and the portrait of a picture read in one orientation only, do not depend on the
  // text: with readings side by side they are found while the text is read. No orientation
  // needs no engine.
  std::future<std::vector<barcodes::BarcodeRecord>> codes;
  std::future<std::shared_ptr<const cv::Mat>> portrait;
  if (!order.empty() && parallel_reads() > 1) {
    codes = std::async(std::launch::async, [&img] { return barcodes::read_barcodes(img); });
    if (options.want_face && order.size() == 1) {
      portrait = std::async(std::launch::async, [&first] { return detect_face(first); });
    }
  } else {
    result->barcodes = barcodes::read_barcodes(img);
  }
  try {
    read_text(img, first, order, options.deep, *result);
  } catch (...) {
    // One by one, the codes were read first: an error of theirs comes first too.
    if (codes.valid()) codes.get();
    throw;
  }
  if (codes.valid()) result->barcodes = codes.get();
  if (portrait.valid()) {
    result->face = portrait.get();
  } else if (options.want_face) {
    result->face = detect_face(result->image);
  }
  return result;
}

// --- frame scan ---

detail::FrameScanSteps detail::real_frame_scan_steps() {
  return {
      [](const cv::Mat& frame) { return docdetect::find_document(frame); },
      [](const cv::Mat& frame, const Quad& quad) { return docdetect::warp_document(frame, quad); },
      [](const cv::Mat& img, const ScanOptions& options) { return scan_image(img, options); },
      [](const cv::Mat& frame) { return barcodes::read_barcodes(frame); },
      parallel_reads() > 1,
  };
}

std::shared_ptr<ScanResult> detail::scan_frame(const detail::FrameScanSteps& steps, const cv::Mat& frame,
                                               std::optional<Quad> quad, bool live, bool want_face) {
  if (!quad) quad = steps.find_document(frame);
  if (quad) {
    const cv::Mat document = steps.warp_document(frame, *quad);
    std::vector<Orientation> order = {std::nullopt};
    if (!live) {
      order.assign(ALL_ROTATIONS.begin(), ALL_ROTATIONS.end());
    } else if (document.rows > document.cols) {
      order = {cv::ROTATE_90_CLOCKWISE, cv::ROTATE_90_COUNTERCLOCKWISE};
    }
    std::future<std::vector<barcodes::BarcodeRecord>> frame_codes;
    if (steps.codes_ahead) frame_codes = std::async(std::launch::async, [&] { return steps.read_barcodes(frame); });
    auto reading = steps.scan_image(document, {.want_face = want_face, .rotations = order});
    // Codes printed outside the document (or lost in the warp) still count.
    if (reading->barcodes.empty())
      reading->barcodes = frame_codes.valid() ? frame_codes.get() : steps.read_barcodes(frame);
    reading->quad = quad;
    if (yields_something(*reading)) {
      // A wrong outline (the portrait, a block of text, the other page) still yields a few
      // words; a still picture is then read whole as well, so it cannot hide the zone.
      if (live || is_valid(reading->mrz)) return reading;
      auto whole = steps.scan_image(frame, {.try_rotations = true, .want_face = want_face});
      whole->quad = quad;
      const bool whole_better =
          detail::read_score(whole->mrz, whole->visual) > detail::read_score(reading->mrz, reading->visual);
      return whole_better ? whole : reading;
    }
  }
  auto reading = steps.scan_image(frame, {.try_rotations = !live, .want_face = want_face});
  reading->quad = quad;
  return reading;
}

std::shared_ptr<ScanResult> scan_frame(const cv::Mat& frame, const std::optional<Quad>& quad, bool live,
                                       bool want_face) {
  return detail::scan_frame(detail::real_frame_scan_steps(), frame, quad, live, want_face);
}

}  // namespace pellaro::scanner
