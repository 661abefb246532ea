// Image files: each format's header read for its size before decoding, and the refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "pellaro/imagefile/detail.h"
#include "pellaro/imagefile/imagefile.h"
#include "support/temp_dir.h"

using namespace pellaro::imagefile;
using detail::Format;
using pellaro::support::TempDir;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytes(std::string_view s) { return {s.begin(), s.end()}; }

void put_le(Bytes& b, std::uint64_t v, int n) {
  for (int k = 0; k < n; ++k) b.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

// The start of a BMP with the common 40-byte information header. (Filled in place: GCC 12 warns
// falsely on a vector grown by resize at -O3.)
Bytes bmp(std::int32_t width, std::int32_t height) {
  Bytes b(14, 0);
  b[0] = 'B';
  b[1] = 'M';
  put_le(b, 40, 4);
  put_le(b, static_cast<std::uint32_t>(width), 4);
  put_le(b, static_cast<std::uint32_t>(height), 4);
  return b;
}

// `start`, then DICOM's mark after its 128-byte preamble.
Bytes dicom(const Bytes& start) {
  Bytes b(132, 0);
  std::copy(start.begin(), start.end(), b.begin());
  std::copy_n("DICM", 4, b.begin() + 128);
  return b;
}

// A small picture with distinct sides, so that a swapped width and height shows.
cv::Mat picture(int type) {
  cv::Mat m(93, 157, type);
  cv::randu(m, 0, type == CV_32FC3 ? 1 : 255);
  return m;
}

// A classic TIFF directory of one-value entries (tag, type, value), little or big endian.
Bytes tiff(bool little, const std::vector<std::array<std::uint32_t, 3>>& entries) {
  Bytes b = little ? bytes(std::string_view("II*\0", 4)) : bytes(std::string_view("MM\0*", 4));
  const auto put = [&](std::uint64_t v, int n) {
    if (little) {
      put_le(b, v, n);
    } else {
      for (int k = n; k-- > 0;) b.push_back(static_cast<unsigned char>(v >> (8 * k)));
    }
  };
  put(8, 4);
  put(entries.size(), 2);
  for (const auto& [tag, type, value] : entries) {
    put(tag, 2);
    put(type, 2);
    put(1, 4);
    if (type == 3) {
      put(value, 2);  // a SHORT sits in the first half of the value field
      put(0, 2);
    } else {
      put(value, 4);
    }
  }
  put(0, 4);
  return b;
}

}  // namespace

TEST(ImageHeader, GivesTheDecodedSizeOfEveryFormatOpenCvWrites) {
  struct Case {
    const char* ext;
    int type;
    Format format;
    std::vector<int> params;
  };
  const std::vector<Case> cases{
      {".bmp", CV_8UC3, Format::bmp, {}},
      {".png", CV_8UC3, Format::png, {}},
      {".jpg", CV_8UC3, Format::jpeg, {}},
      {".jpg", CV_8UC3, Format::jpeg, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}},
      {".webp", CV_8UC3, Format::webp, {cv::IMWRITE_WEBP_QUALITY, 80}},
      {".webp", CV_8UC3, Format::webp, {cv::IMWRITE_WEBP_QUALITY, 101}},  // lossless
      {".tif", CV_8UC3, Format::tiff, {}},
      {".pbm", CV_8UC1, Format::pnm, {}},
      {".pgm", CV_8UC1, Format::pnm, {cv::IMWRITE_PXM_BINARY, 0}},
      {".ppm", CV_8UC3, Format::pnm, {}},
      {".pam", CV_8UC3, Format::pam, {}},
      {".pfm", CV_32FC3, Format::pfm, {}},
      {".ras", CV_8UC3, Format::sun_raster, {}},
      {".hdr", CV_32FC3, Format::hdr, {}},
      {".exr", CV_32FC3, Format::exr, {}},
      {".jp2", CV_8UC3, Format::jpeg2000, {}},
  };
  const TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + (c.params.empty() ? "" : " with options"));
    const fs::path path = dir.path() / (std::string("picture") + c.ext);
    ASSERT_TRUE(cv::imwrite(path.string(), picture(c.type), c.params));
    const std::vector<unsigned char> file = read_bytes(path.string());
    const auto header = detail::read_header(file);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->format, c.format);
    EXPECT_EQ(header->width, 157u);
    EXPECT_EQ(header->height, 93u);
    const Decoded decoded = decode(file, path.string());
    EXPECT_EQ(decoded.image.size(), cv::Size(157, 93));
    EXPECT_EQ(decoded.image.type(), CV_8UC3);
  }
}

TEST(ImageHeader, ReadsTheSizeAsTheDecoderWouldOrNotAtAll) {
  struct Case {
    const char* what;
    Bytes data;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> size;  // none: not measured, refused
  };
  // Junk between segments and fill bytes before a marker, both of which libjpeg passes over.
  const Bytes jpeg =
      bytes(std::string_view("\xff\xd8\xff\xe0\0\x04"
                             "abxy\xff\xff\xc0\0\x11\x08\x01\x2c\x02\x58",
                             20));
  // Radiance splits lines as fgets does into 128 bytes: 127 characters and then "\n" alone make
  // a blank line, after which the size comes.
  const Bytes hdr = bytes("#?RADIANCE\n" + std::string(127, 'x') + "\n-Y 40 +X 50\n\n-Y 4000 +X 5000\n");
  // OpenEXR keeps the last data window it reads.
  Bytes exr = bytes(std::string_view("\x76\x2f\x31\x01\x02\0\0\0", 8));
  for (const std::int32_t x1 : {9, 99}) {
    for (const char c : std::string_view("dataWindow\0box2i\0", 17)) exr.push_back(static_cast<unsigned char>(c));
    put_le(exr, 16, 4);
    for (const std::int32_t v : {0, 0, x1, 4}) put_le(exr, static_cast<std::uint32_t>(v), 4);
  }
  exr.push_back(0);

  const std::vector<Case> cases{
      {"empty", {}, std::nullopt},
      {"text", bytes("Habitación 12\n"), std::nullopt},
      {"BMP stored top down", bmp(300, -200), std::pair{300, 200}},
      {"BMP of the most negative height", bmp(300, INT32_MIN), std::pair{300, std::uint64_t{1} << 31}},
      {"JPEG with junk before a marker", jpeg, std::pair{600, 300}},
      {"JPEG whose scan comes before any frame", bytes("\xff\xd8\xff\xda\x00\x02"), std::nullopt},
      {"TIFF, little endian", tiff(true, {{256, 4, 70000}, {257, 3, 500}}), std::pair{70000, 500}},
      {"TIFF, big endian", tiff(false, {{256, 3, 640}, {257, 4, 480}}), std::pair{640, 480}},
      {"TIFF with its width given twice", tiff(true, {{256, 3, 640}, {256, 4, 64000}, {257, 3, 480}}),
       std::pair{64000, 480}},
      {"TIFF without a height", tiff(true, {{256, 3, 640}}), std::nullopt},
      {"TIFF with a width of an odd type", tiff(true, {{256, 5, 640}, {257, 3, 480}}), std::nullopt},
      {"BigTIFF", bytes(std::string_view("II+\0\x08\0\0\0", 8)), std::nullopt},
      {"PGM with a comment", bytes("P5\n# made by hand\n 1200\t800\n255\n"), std::pair{1200, 800}},
      {"PAM", bytes("P7\nWIDTH 30\nHEIGHT 20\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n"), std::pair{30, 20}},
      {"PAM with an unknown key", bytes("P7\nWIDTH 30\nHEIGHT 20\nWIDE 9\nENDHDR\n"), std::nullopt},
      {"Radiance, split as fgets splits", hdr, std::pair{50, 40}},
      {"OpenEXR with two data windows", exr, std::pair{100, 5}},
      {"a bare lossless WebP stream", bytes("\x2f\x0f\xc0\x3f\x00\x00"), std::nullopt},
      {"RIFF that is no WebP", bytes("RIFF\x10\0\0\0WAVEfmt "), std::nullopt},
      {"DICOM", dicom({}), std::nullopt},
      {"a JPEG 2000 codestream after a DICOM preamble", dicom(bytes("\xff\x4f\xff\x51")), std::nullopt},
      {"NITF, read by GDAL", bytes("NITF02.10"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto header = detail::read_header(c.data);
    ASSERT_EQ(header.has_value(), c.size.has_value());
    if (header) {
      EXPECT_EQ(header->width, c.size->first);
      EXPECT_EQ(header->height, c.size->second);
    }
  }
}

TEST(ImageFile, RefusesTooManyPixelsFromTheHeaderAndWhatItCannotMeasure) {
  // 11000 x 11000 is 121 megapixels; the header says so and nothing is decoded.
  const Bytes big = bmp(11000, 11000);
  EXPECT_TRUE(decode(big, "big.bmp").too_large);
  EXPECT_TRUE(decode(big, "big.bmp").image.empty());
  // A DICOM file is a picture OpenCV decodes, but not one whose size is known first.
  const Decoded refused = decode(dicom({}), "scan.dcm");
  EXPECT_TRUE(refused.image.empty());
  EXPECT_FALSE(refused.too_large);
}
