/*
 * Keeps one OCR engine for the process, made on first use, and turns its results into boxes, strip
 * texts and text rows. get_ocr and set_ocr_factory share the slot under ocr_lock; setting a
 * factory drops the current engine, so the next get_ocr builds a new one. Readers hold their own
 * shared pointer, so recognition runs outside the lock and an engine replaced meanwhile lives
 * until they finish.
 */
#include "pellaro/scan/detail/ocr_steps.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "pellaro/base/text.h"

namespace pellaro::scanner {

namespace {

// Holds the engine for the rest of the process and is never destroyed: releasing the engine
// from a static destructor at exit could call into the runtime after its own statics are gone.
union EngineSlot {
  std::shared_ptr<const ocr::Engine> engine;
  constexpr EngineSlot() : engine() {}
  // Left empty on purpose: a union does not destroy its members by itself, so the shared pointer
  // is never released at exit.
  ~EngineSlot() {}
};

EngineSlot engine_slot;
std::mutex ocr_lock;
std::function<std::shared_ptr<const ocr::Engine>()> ocr_factory;  // guarded by ocr_lock

}  // namespace

std::shared_ptr<const ocr::Engine> get_ocr() {
  const std::lock_guard<std::mutex> lock(ocr_lock);
  // The factory runs with ocr_lock held, so it must not call get_ocr or set_ocr_factory. If it
  // throws, the slot stays empty and the next call tries again.
  if (!engine_slot.engine) engine_slot.engine = ocr_factory ? ocr_factory() : ocr::make_engine();
  return engine_slot.engine;
}

void set_ocr_factory(std::function<std::shared_ptr<const ocr::Engine>()> factory) {
  const std::lock_guard<std::mutex> lock(ocr_lock);
  ocr_factory = std::move(factory);
  engine_slot.engine.reset();
}

std::vector<TextBox> detail::run_ocr(const cv::Mat& img) {
  const auto engine = get_ocr();
  std::vector<TextBox> boxes;
  for (const ocr::OcrItem& item : engine->detect_and_recognize(img)) {
    // A tilted outline becomes its enclosing box: corners (10,5), (50,9), (49,20), (9,16) give x 9
    // to 50 and y 5 to 20.
    const auto [min_x, max_x] = std::minmax_element(item.points.begin(), item.points.end(),
                                                    [](const auto& a, const auto& b) { return a.x < b.x; });
    const auto [min_y, max_y] = std::minmax_element(item.points.begin(), item.points.end(),
                                                    [](const auto& a, const auto& b) { return a.y < b.y; });
    boxes.push_back({item.text, item.score, static_cast<double>(min_x->x), static_cast<double>(min_y->y),
                     static_cast<double>(max_x->x), static_cast<double>(max_y->y)});
  }
  return boxes;
}

std::string detail::recognize_strip(const cv::Mat& img) {
  if (img.total() * static_cast<std::size_t>(img.channels()) == 0) return "";
  std::string line = get_ocr()->recognize_line(img).first;
  return text::length(line) > 3 ? line : std::string();
}

std::vector<std::pair<std::string, TextBox>> detail::rows(const std::vector<TextBox>& boxes, std::string_view joiner) {
  std::vector<const TextBox*> sorted;
  sorted.reserve(boxes.size());
  for (const TextBox& b : boxes) sorted.push_back(&b);
  // With centres in ascending order, a box needs comparing only with the last row.
  std::stable_sort(sorted.begin(), sorted.end(), [](const TextBox* a, const TextBox* b) { return a->yc() < b->yc(); });

  std::vector<std::vector<const TextBox*>> rows;
  for (const TextBox* b : sorted) {
    if (!rows.empty()) {
      const auto& last = rows.back();
      double sum = 0.0;
      double height = 0.0;
      for (const TextBox* m : last) {
        sum += m->yc();
        height = std::max(height, m->h());
      }
      const double centre = sum / static_cast<double>(last.size());
      // Compares with the mean centre of the row so far. For centres 100 and 102, each 20 high, a
      // box 24 high joins at 112 (11 < 12) but starts a new row at 113.
      if (std::abs(b->yc() - centre) < 0.5 * std::max(height, b->h())) {
        rows.back().push_back(b);
        continue;
      }
    }
    rows.push_back({b});
  }

  std::vector<std::pair<std::string, TextBox>> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(), [](const TextBox* a, const TextBox* b) { return a->x0 < b->x0; });
    TextBox merged = *row.front();
    merged.text.clear();
    for (std::size_t i = 0; i < row.size(); ++i) {
      const TextBox& b = *row[i];
      if (i > 0) merged.text += joiner;
      merged.text += b.text;
      // A row is only as certain as its weakest piece.
      merged.score = std::min(merged.score, b.score);
      merged.x0 = std::min(merged.x0, b.x0);
      merged.y0 = std::min(merged.y0, b.y0);
      merged.x1 = std::max(merged.x1, b.x1);
      merged.y1 = std::max(merged.y1, b.y1);
    }
    // The pair builds its first member before its second, so the text is copied before `merged` is
    // moved from.
    out.emplace_back(merged.text, std::move(merged));
  }
  return out;
}

}  // namespace pellaro::scanner
