#include "pellaro/imagefile/imagefile.h"
#include "pellaro/imagefile/detail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include <opencv2/imgcodecs.hpp>

#include "pellaro/base/text.h"

namespace pellaro::imagefile {

using namespace std::string_view_literals;

namespace detail {
namespace {

using Bytes = std::span<const unsigned char>;

// Unsigned integers of `n` bytes at `at`; the caller has checked that they are there.
std::uint64_t be(Bytes b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int k = 0; k < n; ++k) v = v << 8 | b[at + static_cast<std::size_t>(k)];
  return v;
}
std::uint64_t le(Bytes b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int k = n; k-- > 0;) v = v << 8 | b[at + static_cast<std::size_t>(k)];
  return v;
}

bool has(Bytes b, std::size_t at, std::string_view magic) {
  return b.size() >= at && b.size() - at >= magic.size() &&
         std::equal(magic.begin(), magic.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char m, unsigned char c) { return static_cast<unsigned char>(m) == c; });
}

// The C locale's white space, as the decoders test it.
bool space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

void skip_space(Bytes b, std::size_t& i) {
  while (i < b.size() && space(b[i])) ++i;
}

// Decimal digits at `i`, saturated far above any size that passes; none without a digit.
std::optional<std::uint64_t> decimal(Bytes b, std::size_t& i) {
  if (i >= b.size() || !digit(b[i])) return std::nullopt;
  constexpr std::uint64_t saturated = std::uint64_t{1} << 40;
  std::uint64_t v = 0;
  for (; i < b.size() && digit(b[i]); ++i) v = std::min(v * 10 + (b[i] - '0'), saturated);
  return v;
}

std::uint64_t magnitude(std::int64_t v) { return static_cast<std::uint64_t>(v < 0 ? -v : v); }

std::optional<Header> png(Bytes b) {
  if (b.size() < 24 || !has(b, 12, "IHDR")) return std::nullopt;
  return Header{Format::png, be(b, 16, 4), be(b, 20, 4)};
}

// Markers as libjpeg reads them: bytes up to the next 0xFF passed over, then fill bytes and
// stuffed zeros, segments skipped by their length, up to the first frame header.
std::optional<Header> jpeg(Bytes b) {
  std::size_t i = 2;
  for (;;) {
    while (i < b.size() && b[i] != 0xff) ++i;
    while (i < b.size() && b[i] == 0xff) ++i;
    if (i >= b.size()) return std::nullopt;
    const unsigned char marker = b[i++];
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // no segment
    // A second start, the end, or scan data before any frame: libjpeg gives up.
    if (marker == 0xd8 || marker == 0xd9 || marker == 0xda) return std::nullopt;
    if (b.size() - i < 2) return std::nullopt;
    const std::size_t length = be(b, i, 2);
    if (length < 2) return std::nullopt;
    const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (frame) {
      if (b.size() - i < 7) return std::nullopt;
      return Header{Format::jpeg, be(b, i + 5, 2), be(b, i + 3, 2)};
    }
    i += length;
  }
}

std::optional<Header> bmp(Bytes b) {
  if (b.size() < 26) return std::nullopt;
  const std::uint64_t info = le(b, 14, 4);
  if (info == 12) return Header{Format::bmp, le(b, 18, 2), le(b, 20, 2)};  // OS/2 1.x
  if (info < 36 || info > INT32_MAX) return std::nullopt;
  // Signed: a negative height stores the rows top down.
  const auto signed32 = [&](std::size_t at) { return static_cast<std::int32_t>(le(b, at, 4)); };
  return Header{Format::bmp, magnitude(signed32(18)), magnitude(signed32(22))};
}

// Radiance: header lines up to a blank one, then "-Y <rows> +X <columns>". Lines are split as
// fgets splits them into the decoder's 128-byte buffer, so that the blank line is the same one.
std::optional<Header> hdr(Bytes b) {
  std::size_t i = 0;
  const auto line = [&]() -> std::optional<Bytes> {
    if (i >= b.size()) return std::nullopt;
    const std::size_t start = i;
    while (i < b.size() && i - start < 127) {
      if (b[i++] == '\n') break;
    }
    return b.subspan(start, i - start);
  };
  if (!line()) return std::nullopt;  // the signature's line
  for (;;) {
    const auto l = line();
    if (!l || l->front() == '\0') return std::nullopt;
    if (l->size() == 1 && l->front() == '\n') break;
  }
  const auto dims = line();
  if (!dims) return std::nullopt;
  // Matched as sscanf matches "-Y %d +X %d", up to the first NUL.
  const Bytes s = dims->first(static_cast<std::size_t>(std::find(dims->begin(), dims->end(), '\0') - dims->begin()));
  std::size_t k = 0;
  const auto literal = [&](std::string_view t) {
    if (!has(s, k, t)) return false;
    k += t.size();
    return true;
  };
  const auto integer = [&]() -> std::optional<std::uint64_t> {
    skip_space(s, k);
    bool negative = false;
    if (k < s.size() && (s[k] == '-' || s[k] == '+')) negative = s[k++] == '-';
    const auto v = decimal(s, k);
    if (!v || (negative && *v != 0)) return std::nullopt;  // the decoder refuses sizes below 1
    return v;
  };
  if (!literal("-Y")) return std::nullopt;
  const auto rows = integer();
  skip_space(s, k);
  if (!rows || !literal("+X")) return std::nullopt;
  const auto columns = integer();
  if (!columns) return std::nullopt;
  return Header{Format::hdr, *columns, *rows};
}

std::optional<Header> sun_raster(Bytes b) {
  if (b.size() < 32) return std::nullopt;
  return Header{Format::sun_raster, be(b, 4, 4), be(b, 8, 4)};
}

// Netpbm's "P1"…"P6" and "PF"/"Pf": the width and height are the first two numbers after the
// magic, with white space and '#' comments (to the end of the line) between them.
std::optional<Header> pnm(Bytes b, Format format) {
  std::size_t i = 2;
  const auto number = [&]() -> std::optional<std::uint64_t> {
    for (;;) {
      if (i >= b.size()) return std::nullopt;
      if (b[i] == '#') {
        while (i < b.size() && b[i] != '\n' && b[i] != '\r') ++i;
      } else if (space(b[i])) {
        ++i;
      } else {
        return decimal(b, i);
      }
    }
  };
  const auto width = number();
  const auto height = number();
  if (!width || !height) return std::nullopt;
  return Header{format, *width, *height};
}

// PAM: "KEY value" lines up to ENDHDR. A key given twice counts at its largest, so that no
// reading of the header finds a larger picture than this one.
std::optional<Header> pam(Bytes b) {
  std::optional<std::uint64_t> width, height;
  std::size_t i = 3;
  while (i < b.size()) {
    const auto end =
        static_cast<std::size_t>(std::find(b.begin() + static_cast<std::ptrdiff_t>(i), b.end(), '\n') - b.begin());
    const Bytes line = b.subspan(i, end - i);
    i = end + 1;
    std::size_t k = 0;
    skip_space(line, k);
    if (k == line.size() || line[k] == '#') continue;
    std::size_t key_end = k;
    while (key_end < line.size() && !space(line[key_end])) ++key_end;
    const std::string_view key(reinterpret_cast<const char*>(line.data() + k), key_end - k);
    if (key == "ENDHDR") break;
    if (key == "WIDTH" || key == "HEIGHT") {
      k = key_end;
      skip_space(line, k);
      const auto v = decimal(line, k);
      if (!v) return std::nullopt;
      auto& field = key == "WIDTH" ? width : height;
      field = std::max(field.value_or(0), *v);
    } else if (key != "DEPTH" && key != "MAXVAL" && key != "TUPLTYPE") {
      return std::nullopt;
    }
  }
  if (!width || !height) return std::nullopt;
  return Header{Format::pam, *width, *height};
}

// The first directory's ImageWidth and ImageLength, as libtiff reads them (a single value of an
// unsigned integer type). A tag given twice counts at its largest.
std::optional<Header> tiff(Bytes b) {
  const bool little = b[0] == 'I';
  const auto get = [&](std::uint64_t at, int n) {
    return little ? le(b, static_cast<std::size_t>(at), n) : be(b, static_cast<std::size_t>(at), n);
  };
  if (b.size() < 8) return std::nullopt;
  const std::uint64_t ifd = get(4, 4);
  if (ifd > b.size() || b.size() - ifd < 2) return std::nullopt;
  const std::uint64_t count = get(ifd, 2);
  if ((b.size() - ifd - 2) / 12 < count) return std::nullopt;
  std::optional<std::uint64_t> width, height;
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint64_t entry = ifd + 2 + 12 * k;
    const std::uint64_t tag = get(entry, 2);
    if (tag != 256 && tag != 257) continue;
    if (get(entry + 4, 4) != 1) return std::nullopt;
    std::uint64_t v = 0;
    switch (get(entry + 2, 2)) {
      case 1:  // BYTE
        v = b[static_cast<std::size_t>(entry + 8)];
        break;
      case 3:  // SHORT, left-justified in the value field
        v = get(entry + 8, 2);
        break;
      case 4:  // LONG
        v = get(entry + 8, 4);
        break;
      default:
        return std::nullopt;
    }
    auto& field = tag == 256 ? width : height;
    field = std::max(field.value_or(0), v);
  }
  if (!width || !height) return std::nullopt;
  return Header{Format::tiff, *width, *height};
}

// WebP in its RIFF container: a lossy key frame, a lossless stream or the extended header's
// canvas (which libwebp requires the frame to match).
std::optional<Header> webp(Bytes b) {
  if (b.size() < 30) return std::nullopt;
  if (has(b, 12, "VP8 ")) {
    // Three bytes of frame tag, the start code, then 14-bit width and height.
    if (!has(b, 23, "\x9d\x01\x2a")) return std::nullopt;
    return Header{Format::webp, le(b, 26, 2) & 0x3fff, le(b, 28, 2) & 0x3fff};
  }
  if (has(b, 12, "VP8L")) {
    if (b[20] != 0x2f) return std::nullopt;
    const std::uint64_t bits = le(b, 21, 4);
    return Header{Format::webp, (bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
  }
  if (has(b, 12, "VP8X")) return Header{Format::webp, le(b, 24, 3) + 1, le(b, 27, 3) + 1};
  return std::nullopt;
}

// A JPEG 2000 codestream: SOC, then SIZ with the reference grid's size and the image's offset
// on it.
std::optional<Header> codestream(Bytes b, std::uint64_t at) {
  if (at > b.size() || !has(b, static_cast<std::size_t>(at), "\xff\x4f\xff\x51") || b.size() - at < 24)
    return std::nullopt;
  const auto get = [&](std::uint64_t offset) { return be(b, static_cast<std::size_t>(at + offset), 4); };
  const std::uint64_t x1 = get(8), y1 = get(12), x0 = get(16), y0 = get(20);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return Header{Format::jpeg2000, x1 - x0, y1 - y0};
}

// A JP2 file: top-level boxes up to the contiguous codestream, whose size is the one decoded.
std::optional<Header> jp2(Bytes b) {
  std::uint64_t at = 0;
  while (b.size() - at >= 8) {
    std::uint64_t length = be(b, static_cast<std::size_t>(at), 4);
    std::uint64_t header = 8;
    if (length == 1) {
      if (b.size() - at < 16) return std::nullopt;
      length = be(b, static_cast<std::size_t>(at + 8), 8);
      header = 16;
    } else if (length == 0) {
      length = b.size() - at;  // to the end of the file
    }
    if (has(b, static_cast<std::size_t>(at + 4), "jp2c")) return codestream(b, at + header);
    if (length < header || length > b.size() - at) return std::nullopt;
    at += length;
  }
  return std::nullopt;
}

// OpenEXR: attributes (name, type, size, value) up to an empty name; the data window gives the
// size, the last one read winning as in the library.
std::optional<Header> exr(Bytes b) {
  if (b.size() < 8) return std::nullopt;
  const std::size_t longest = (le(b, 4, 4) & 0x400) != 0 ? 255 : 31;
  std::size_t i = 8;
  const auto text = [&]() -> std::optional<std::string_view> {
    const auto end = std::find(b.begin() + static_cast<std::ptrdiff_t>(i), b.end(), '\0');
    if (end == b.end()) return std::nullopt;
    const auto n = static_cast<std::size_t>(end - b.begin()) - i;
    if (n > longest) return std::nullopt;
    const std::string_view s(reinterpret_cast<const char*>(b.data() + i), n);
    i += n + 1;
    return s;
  };
  std::optional<Header> found;
  for (;;) {
    const auto name = text();
    if (!name) return std::nullopt;
    if (name->empty()) return found;
    const auto type = text();
    if (!type || b.size() - i < 4) return std::nullopt;
    const auto size = static_cast<std::int32_t>(le(b, i, 4));
    i += 4;
    if (size < 0 || static_cast<std::size_t>(size) > b.size() - i) return std::nullopt;
    if (*name == "dataWindow") {
      if (*type != "box2i" || size != 16) return std::nullopt;
      const auto corner = [&](std::size_t k) { return std::int64_t{static_cast<std::int32_t>(le(b, i + 4 * k, 4))}; };
      const std::int64_t x0 = corner(0), y0 = corner(1), x1 = corner(2), y1 = corner(3);
      if (x1 < x0 || y1 < y0) return std::nullopt;
      found = Header{Format::exr, static_cast<std::uint64_t>(x1 - x0 + 1), static_cast<std::uint64_t>(y1 - y0 + 1)};
    }
    i += static_cast<std::size_t>(size);
  }
}

}  // namespace

std::optional<Header> read_header(std::span<const unsigned char> b) {
  // Each decoder's own test of the first bytes, in OpenCV's order: the first that matches is
  // the one that decodes.
  if (has(b, 0, "BM")) return bmp(b);
  if (has(b, 0, "#?RGBE") || has(b, 0, "#?RADIANCE")) return hdr(b);
  if (has(b, 0, "\xff\xd8\xff")) return jpeg(b);
  if (has(b, 0, "RIFF") && has(b, 8, "WEBP")) return webp(b);
  // libwebp also takes bare bitstreams, which have no container to read.
  if ((!b.empty() && b[0] == 0x2f) || has(b, 3, "\x9d\x01\x2a")) return std::nullopt;
  if (has(b, 0, "\x59\xa6\x6a\x95")) return sun_raster(b);
  if (b.size() >= 3 && b[0] == 'P' && space(b[2])) {
    if (b[1] >= '1' && b[1] <= '6') return pnm(b, Format::pnm);
    if (b[1] == '7') return pam(b);
    if (b[1] == 'F' || b[1] == 'f') return pnm(b, Format::pfm);
  }
  if (has(b, 0, "II*\0"sv) || has(b, 0, "MM\0*"sv)) return tiff(b);
  if (has(b, 0, "\x89PNG\r\n\x1a\n")) return png(b);
  // DICOM is tried next, and it is not measured.
  if (has(b, 128, "DICM")) return std::nullopt;
  if (has(b, 0, "\xff\x4f\xff\x51")) return codestream(b, 0);
  if (has(b, 0, "\0\0\0\x0cjP  \r\n\x87\n"sv)) return jp2(b);
  if (has(b, 0, "\x76\x2f\x31\x01")) return exr(b);
  return std::nullopt;
}

bool decoded_from_file(Format format) {
  return format == Format::hdr || format == Format::exr || format == Format::pfm || format == Format::sun_raster;
}

}  // namespace detail

namespace {

struct FileDescriptor {
  explicit FileDescriptor(int opened) : fd(opened) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  const int fd;
};

bool too_many_pixels(std::uint64_t width, std::uint64_t height) {
  constexpr auto limit = static_cast<std::uint64_t>(MAX_IMAGE_PIXELS);
  return width != 0 && height > limit / width;
}

}  // namespace

std::vector<unsigned char> read_bytes(const std::string& path) {
  const auto fail = [&](const std::string& why) {
    return std::runtime_error("no se pudo leer " + text::printable(path) + ": " + why);
  };
  // A FIFO, a device or a directory is refused before it is opened: reading one could block
  // for ever or never end.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw fail("no es un archivo normal");
  if (info.st_size > MAX_FILE_BYTES) throw fail("el archivo pasa de 256 MiB");
  // Non-blocking, in case the path was swapped for a FIFO since.
  const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  const int fd = file.fd;
  if (fd < 0) throw fail(std::strerror(errno));
  if (::fstat(fd, &info) != 0) throw fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw fail("no es un archivo normal");
  std::vector<unsigned char> data;
  data.reserve(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
  unsigned char buf[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw fail(std::strerror(errno));
    }
    if (got == 0) break;
    data.insert(data.end(), buf, buf + got);
    // The file may have grown since it was measured.
    if (data.size() > static_cast<std::size_t>(MAX_FILE_BYTES)) throw fail("el archivo pasa de 256 MiB");
  }
  return data;
}

Decoded decode(const std::vector<unsigned char>& bytes, const std::string& path) {
  // No picture, or one whose size cannot be known before it is decoded. (OpenCV's decoder also
  // asserts on an empty buffer.)
  const auto header = detail::read_header(bytes);
  if (!header) return {};
  if (too_many_pixels(header->width, header->height)) return {{}, true};
  Decoded out;
  try {
    // Nothing read may reach the disk: such formats are decoded from their file instead.
    out.image = detail::decoded_from_file(header->format) ? cv::imread(path, cv::IMREAD_COLOR)
                                                          : cv::imdecode(bytes, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    return {};  // a damaged file is one that does not decode
  }
  // Should a decoder size its picture otherwise than its header says.
  if (!out.image.empty() &&
      too_many_pixels(static_cast<std::uint64_t>(out.image.cols), static_cast<std::uint64_t>(out.image.rows)))
    return {{}, true};
  return out;
}

}  // namespace pellaro::imagefile
