#pragma once
// The picture headers read before decoding, declared for the tests.
#include <cstdint>
#include <optional>
#include <span>

namespace pellaro::imagefile::detail {

// The formats measured from their header, in the order in which OpenCV tries its decoders.
enum class Format { bmp, hdr, jpeg, webp, sun_raster, pnm, pam, pfm, tiff, png, jpeg2000, exr };

struct Header {
  Format format;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// The format that OpenCV would choose for these bytes and the size its header declares; none for
// bytes of no measured format (DICOM, BigTIFF, bare WebP bitstreams, what GDAL reads, …) and for
// headers too short or too damaged to tell a size.
std::optional<Header> read_header(std::span<const unsigned char> bytes);

// Formats whose OpenCV decoder reads only from a file: decoding their bytes in memory would copy
// them into a temporary file first.
bool decoded_from_file(Format format);

}  // namespace pellaro::imagefile::detail
