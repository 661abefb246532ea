#pragma once
// Text recognition steps of the OCR engine: batch widths, the recogniser's input and the
// greedy CTC decoding with its score.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace pellaro::ocr {

inline constexpr int kRecHeight = 48;
inline constexpr std::size_t kRecBatch = 6;

// Input width of a batch whose widest crop has width/height ratio `max_ratio`.
int batch_width(double max_ratio);
// Width a crop of ratio `ratio` is resized to inside a batch of width `batch_w`.
int crop_width(double ratio, int batch_w);

// Crops (BGR 8-bit) as one NCHW float batch of width `batch_w`, each resized to the
// recogniser's height and placed at the left, the rest zero.
std::vector<float> rec_input(const std::vector<const cv::Mat*>& crops, int batch_w);

// Greedy CTC decoding of one T x C probability matrix: class 0 is the blank and class k the
// k-th entry of `classes` (which therefore starts with a placeholder for the blank).
std::pair<std::string, double> ctc_decode(const float* probs, std::size_t steps, std::size_t class_count,
                                          const std::vector<std::string>& classes);

// The exact binary value of `x` rounded to 5 decimals.
double round5(double x);
// The sum of `n` values by pairwise summation: eight running sums over blocks of up to 128
// values, halves of longer ranges summed apart.
double pairwise_sum(const double* values, std::size_t n);

}  // namespace pellaro::ocr

namespace pellaro::ocr {
// The recogniser's class table read from a dictionary file of one entry per line: the blank,
// the entries in file order, then a space. Throws std::runtime_error naming the file.
std::vector<std::string> read_classes(const std::string& path);
}  // namespace pellaro::ocr
