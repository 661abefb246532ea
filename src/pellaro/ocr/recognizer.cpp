/*
 * Prepares crops for the recogniser and turns its output into text with a score. Crops are scaled
 * to one height, padded on the right to a common width and stored plane by plane. Decoding takes
 * the best class at each step and looks it up in the list built from the dictionary file, so the
 * list's order must match the model's class numbers.
 */
#include "pellaro/ocr/recognizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

namespace pellaro::ocr {

namespace {
// Narrow crops are treated as having this ratio, which sets a minimum width of 320 columns.
constexpr double kMinRatio = 320.0 / kRecHeight;
}

int batch_width(double max_ratio) { return static_cast<int>(kRecHeight * std::max(kMinRatio, max_ratio)); }

int crop_width(double ratio, int batch_w) {
  // Rounded up, then capped, because batch_width rounds down: a product of 400.2 gives a batch 400
  // wide and a crop width of 401, cut to 400. Comparing as double keeps a huge ratio out of the
  // int cast.
  const double w = std::ceil(kRecHeight * ratio);
  return w > batch_w ? batch_w : static_cast<int>(w);
}

std::vector<float> rec_input(const std::vector<const cv::Mat*>& crops, int batch_w) {
  // ((x / 255) - 0.5) / 0.5, all in float: one value per byte.
  static const std::array<float, 256> lut = [] {
    std::array<float, 256> t{};
    // Byte 0 maps to -1 and byte 255 to 1.
    for (int x = 0; x < 256; ++x) t[static_cast<std::size_t>(x)] = ((static_cast<float>(x) / 255.0F) - 0.5F) / 0.5F;
    return t;
  }();
  const std::size_t plane = static_cast<std::size_t>(kRecHeight) * batch_w;
  // The zero fill is also the padding right of narrower crops; on this scale it is mid-grey, not
  // black.
  std::vector<float> out(crops.size() * 3 * plane, 0.0F);
  for (std::size_t n = 0; n < crops.size(); ++n) {
    const cv::Mat& crop = *crops[n];
    const double ratio = static_cast<double>(crop.cols) / crop.rows;
    cv::Mat resized;
    cv::resize(crop, resized, cv::Size(crop_width(ratio, batch_w), kRecHeight), 0, 0, cv::INTER_LINEAR);
    float* base = out.data() + n * 3 * plane;
    for (int y = 0; y < resized.rows; ++y) {
      const auto* row = resized.ptr<cv::Vec3b>(y);
      const std::size_t offset = static_cast<std::size_t>(y) * batch_w;
      for (int x = 0; x < resized.cols; ++x) {
        // Channels keep their stored order, one plane each. Crops must be 8-bit with three
        // channels, since the row is read as raw triples.
        base[offset + x] = lut[row[x][0]];
        base[plane + offset + x] = lut[row[x][1]];
        base[2 * plane + offset + x] = lut[row[x][2]];
      }
    }
  }
  return out;
}

double round5(double x) {
  // printf rounds the exact binary value; the decimal it prints is read back.
  std::array<char, 512> buf{};
  std::snprintf(buf.data(), buf.size(), "%.5f", x);
  return std::strtod(buf.data(), nullptr);
}

// The order of additions is part of the result, as regrouping can change the last bits.
double pairwise_sum(const double* v, std::size_t n) {
  constexpr std::size_t kBlock = 128;
  if (n < 8) {
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s += v[i];
    return s;
  }
  if (n <= kBlock) {
    std::array<double, 8> r{};
    for (std::size_t k = 0; k < 8; ++k) r[k] = v[k];
    std::size_t i = 8;
    // Eight running sums take the full groups: for 20 values they cover the first 16, and the last
    // 4 are added singly.
    for (; i < n - (n % 8); i += 8) {
      for (std::size_t k = 0; k < 8; ++k) r[k] += v[i + k];
    }
    double s = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
    for (; i < n; ++i) s += v[i];
    return s;
  }
  std::size_t half = n / 2;
  // The first half is kept a multiple of 8: 300 values split into 144 and 156.
  half -= half % 8;
  return pairwise_sum(v, half) + pairwise_sum(v + half, n - half);
}

std::pair<std::string, double> ctc_decode(const float* probs, std::size_t steps, std::size_t class_count,
                                          const std::vector<std::string>& classes) {
  std::string text;
  std::vector<double> kept;
  std::size_t previous = 0;
  for (std::size_t t = 0; t < steps; ++t) {
    const float* row = probs + t * class_count;
    const std::size_t index = static_cast<std::size_t>(std::max_element(row, row + class_count) - row);
    // Class 0 is the blank, and a repeat counts once unless a blank lies between: 5, 5, 0, 5 gives
    // two characters.
    if (index != 0 && (t == 0 || index != previous)) {
      if (index < classes.size()) text += classes[index];
      kept.push_back(round5(static_cast<double>(row[index])));
    }
    previous = index;
  }
  // With only blanks there is no score to average, and the division would be by zero.
  if (kept.empty()) return {text, 0.0};
  const double mean = pairwise_sum(kept.data(), kept.size()) / static_cast<double>(kept.size());
  return {text, std::nearbyint(mean * 1e5) / 1e5};
}

}  // namespace pellaro::ocr

namespace pellaro::ocr {

std::vector<std::string> read_classes(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("No se pudo leer el diccionario de OCR " + path);
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
  std::string content;
  std::array<char, 65536> buf{};
  std::size_t got = 0;
  while ((got = std::fread(buf.data(), 1, buf.size(), file)) > 0) content.append(buf.data(), got);
  // fread returns 0 both at the end and on failure; only ferror tells them apart.
  if (std::ferror(file) != 0) throw std::runtime_error("No se pudo leer el diccionario de OCR " + path);

  // The blank takes index 0, so the first dictionary line is class 1.
  std::vector<std::string> classes{""};
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string entry = content.substr(start, end - start);
    if (!entry.empty() && entry.back() == '\r') entry.pop_back();
    // Empty lines are kept, as skipping one would shift every later class number.
    classes.push_back(std::move(entry));
    start = end + 1;
  }
  if (classes.size() == 1) throw std::runtime_error("Diccionario de OCR vacío: " + path);
  // The space comes last: a file with lines a and b yields blank, a, b, space.
  classes.emplace_back(" ");
  return classes;
}

}  // namespace pellaro::ocr
