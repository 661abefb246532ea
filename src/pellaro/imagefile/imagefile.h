#pragma once
// Image files as the operator hands them over: the bytes read with the file checked first, and
// the picture decoded with its size checked first. Shared by the console and the window.
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace pellaro::imagefile {

// At most this many bytes in a file, and this many pixels in a picture.
inline constexpr long long MAX_FILE_BYTES = 256LL * 1024 * 1024;
inline constexpr long long MAX_IMAGE_PIXELS = 120'000'000;

// The bytes of the file at `path`. Throws std::runtime_error naming the path when it cannot be
// read, is not a regular file (a FIFO, a device, a directory) or holds more than MAX_FILE_BYTES;
// nothing is read from such a path.
std::vector<unsigned char> read_bytes(const std::string& path);

// The bytes of the file at `path` decoded as an 8-bit BGR image, or an empty image when they are
// no picture. Every format is measured from its header before a pixel is decoded: a picture of
// more than MAX_IMAGE_PIXELS is refused (`too_large`), and so is a format whose header does not
// tell its size. The few formats that OpenCV decodes only from a file are read from `path`,
// never copied to a temporary file.
struct Decoded {
  cv::Mat image;
  bool too_large = false;
};
Decoded decode(const std::vector<unsigned char>& bytes, const std::string& path);

}  // namespace pellaro::imagefile
