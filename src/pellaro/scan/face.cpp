// The holder's portrait, found with OpenCV's frontal-face Haar cascade.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "pellaro/scan/detail/scanner.h"
#include "pellaro/scan/scanner.h"

namespace pellaro::scanner {

namespace {

// One classifier for the process; detections on it run one at a time, since OpenCV does not
// promise that a classifier may be used from two threads at once.
struct FaceCascade {
  cv::CascadeClassifier classifier;
  std::mutex detect_lock;
};

std::mutex face_cascade_lock;
// Empty: not made yet. Null: no usable cascade (no portraits). Otherwise ready.
std::optional<std::shared_ptr<FaceCascade>> cached_cascade;
std::string face_cascade_path;  // empty: the installed cascade

std::shared_ptr<FaceCascade> face_cascade() {
  const std::lock_guard lock(face_cascade_lock);
  if (!cached_cascade) {
    auto cascade = std::make_shared<FaceCascade>();
    const std::string path = face_cascade_path.empty() ? std::string(PELLARO_FACE_CASCADE) : face_cascade_path;
    bool loaded = false;
    try {
      // Checked first: OpenCV would log its own complaint about a missing file.
      std::error_code ec;
      loaded = std::filesystem::is_regular_file(path, ec) && cascade->classifier.load(path);
    } catch (const cv::Exception&) {
      // A damaged file means no portraits, not a failure of every scan.
      loaded = false;
    }
    cached_cascade = loaded && !cascade->classifier.empty() ? std::move(cascade) : nullptr;
  }
  return *cached_cascade;
}

}  // namespace

void detail::set_face_cascade_path(std::string path) {
  const std::lock_guard lock(face_cascade_lock);
  face_cascade_path = std::move(path);
  cached_cascade.reset();
}

std::shared_ptr<const cv::Mat> detail::portrait(const cv::Mat& img, const std::vector<cv::Rect>& faces) {
  if (faces.empty()) return nullptr;
  const cv::Rect* face = &faces.front();
  for (const cv::Rect& f : faces) {
    if (static_cast<double>(f.width) * f.height > static_cast<double>(face->width) * face->height) face = &f;
  }
  const int mx = static_cast<int>(face->width * 0.35);
  const int my = static_cast<int>(face->height * 0.5);
  const int top = std::max(0, face->y - my);
  const int bottom = std::min(img.rows, face->y + face->height + my);
  const int left = std::max(0, face->x - mx);
  const int right = std::min(img.cols, face->x + face->width + mx);
  if (bottom <= top || right <= left) return nullptr;
  return std::make_shared<const cv::Mat>(img(cv::Rect(left, top, right - left, bottom - top)).clone());
}

std::shared_ptr<const cv::Mat> detect_face(const cv::Mat& img) {
  const std::shared_ptr<FaceCascade> cascade = face_cascade();
  if (!cascade || img.empty()) return nullptr;
  cv::Mat gray;
  cv::cvtColor(img, gray, cv::COLOR_BGR2GRAY);
  std::vector<cv::Rect> faces;
  {
    const std::lock_guard lock(cascade->detect_lock);
    cascade->classifier.detectMultiScale(gray, faces, 1.1, 5, 0, cv::Size(40, 40));
  }
  return detail::portrait(img, faces);
}

}  // namespace pellaro::scanner
