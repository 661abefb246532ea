/*
 * Fills a folder with files that are hard on an image reader and pairs each path with two numbers
 * and a message, the outcome expected of reading it. Unreadable or refused files carry 1, 0 and a
 * message; pictures that decode without a valid reading carry 2 and 1; those that read well carry
 * 0 and 1. OpenCV encodes the ordinary pictures, while PNG, TIFF and WebP writers built by hand
 * here make the huge ones without holding their pixels in memory.
 */
#include "support/hostile_inputs.h"

#include <sys/stat.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <random>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "pellaro/base/text.h"

namespace pellaro::support {

namespace fs = std::filesystem;

namespace {

// Appends the high byte first, as PNG wants its numbers: 40000 becomes 00 00 9c 40.
void put32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xffU);
}

// Writes one PNG chunk: length, type, data, checksum. The length counts the data alone, but the
// checksum covers type and data, so it starts after the four length bytes. An empty chunk such as
// IEND has length 0 and a checksum over its four letters.
void chunk(std::ofstream& out, const char* type, const std::string& data) {
  std::string c;
  put32(c, static_cast<std::uint32_t>(data.size()));
  c += type;
  c += data;
  const auto* body = reinterpret_cast<const Bytef*>(c.data() + 4);
  // The checksum is computed before put32 appends to the string, which may move the buffer that
  // body points into.
  put32(c, static_cast<std::uint32_t>(crc32(0, body, static_cast<uInt>(c.size() - 4))));
  out.write(c.data(), static_cast<std::streamsize>(c.size()));
}

// A file that cannot be opened gives an empty string, not an error.
std::string bytes_of(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

// The extension, with its dot, chooses OpenCV's encoder.
std::string encoded(const cv::Mat& image, const char* ext, const std::vector<int>& params = {}) {
  std::vector<unsigned char> buf;
  if (!cv::imencode(ext, image, buf, params)) throw std::runtime_error(std::string("cannot encode ") + ext);
  return {buf.begin(), buf.end()};
}

std::string png_of(const cv::Mat& image) { return encoded(image, ".png"); }

// Appends the low byte first, for TIFF and RIFF: 30000 in four bytes becomes 30 75 00 00.
void put_le(std::string& s, std::uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) s += static_cast<char>((v >> (8 * k)) & 0xffU);
}

// A white RGB TIFF, deflated in strips of 16 rows that all hold the same bytes: gigabytes of
// pixels in a few megabytes.
std::string white_tiff(std::uint32_t width, std::uint32_t height) {
  constexpr std::uint32_t rows = 16;
  // Only full strips can share the same packed bytes. A height of 30000 gives 1875 of them.
  if (height % rows != 0) throw std::invalid_argument("white_tiff: height must be a multiple of 16");
  const std::uint32_t strips = height / rows;
  const std::string raw(static_cast<std::size_t>(width) * 3 * rows, '\xff');
  // compressBound gives the worst case, so the output always has room. packed_size goes in as that
  // capacity and comes back as the length really used.
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(raw.size())));
  uLongf packed_size = static_cast<uLongf>(packed.size());
  compress2(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);

  // One directory entry, 12 bytes in the file. The value holds the data itself if it fits in four
  // bytes, otherwise its offset from the start of the file.
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  constexpr std::uint16_t SHORT = 3, LONG = 4;
  constexpr std::uint32_t n_entries = 10;
  // The header takes 8 bytes, then come the entry count, the entries and the link to a next
  // directory, so the directory ends at 134. With 1875 strips the bit depths lie at 134, the strip
  // offsets at 140, the strip sizes at 7640 and the pixel data at 15140. The appends below must
  // follow this same order.
  const std::uint32_t ifd_end = 8 + 2 + n_entries * 12 + 4;
  const std::uint32_t bits_at = ifd_end, offsets_at = bits_at + 6, counts_at = offsets_at + 4 * strips,
                      data_at = counts_at + 4 * strips;
  // TIFF wants the tags in ascending order. Three bit depths take six bytes, too many for the
  // value field, so that entry points to them.
  const Entry entries[n_entries] = {
      {256, LONG, 1, width},
      {257, LONG, 1, height},
      {258, SHORT, 3, bits_at},
      {259, SHORT, 1, 8},  // deflate
      {262, SHORT, 1, 2},  // RGB
      {273, LONG, strips, offsets_at},
      {277, SHORT, 1, 3},
      {278, LONG, 1, rows},
      {279, LONG, strips, counts_at},
      {284, SHORT, 1, 1},  // interleaved
  };
  std::string t = "II*";
  // The zero byte is added by itself because a string built from a literal stops at the first one.
  // With the asterisk it forms the 16-bit number 42 of the TIFF header.
  t += '\0';
  put_le(t, 8, 4);
  put_le(t, n_entries, 2);
  for (const Entry& e : entries) {
    put_le(t, e.tag, 2);
    put_le(t, e.type, 2);
    put_le(t, e.count, 4);
    put_le(t, e.value, 4);
  }
  put_le(t, 0, 4);  // no further directory
  // The three bit depths that the directory points to, 8 for each channel.
  for (int k = 0; k < 3; ++k) put_le(t, 8, 2);
  // Strips follow each other without gaps, and the last offset must still fit in 32 bits.
  for (std::uint32_t k = 0; k < strips; ++k) put_le(t, data_at + k * packed_size, 4);
  for (std::uint32_t k = 0; k < strips; ++k) put_le(t, packed_size, 4);
  const std::string strip(reinterpret_cast<const char*>(packed.data()), packed_size);
  t.reserve(t.size() + strips * strip.size());
  for (std::uint32_t k = 0; k < strips; ++k) t += strip;
  return t;
}

// A lossless WebP of one colour: five prefix codes of one symbol each, so that no pixel takes a
// single bit and the file stays a few dozen bytes at any size.
std::string flat_webp(std::uint32_t width, std::uint32_t height) {
  std::string data;
  std::uint64_t acc = 0;
  int filled = 0;
  // Packs values with the lowest bit first and moves out each full byte. A value must fit in its n
  // bits, or its upper bits would spill into the next field.
  const auto bits = [&](std::uint64_t v, int n) {
    acc |= v << filled;
    filled += n;
    for (; filled >= 8; filled -= 8, acc >>= 8) data += static_cast<char>(acc & 0xffU);
  };
  bits(0x2f, 8);  // signature
  // The format stores each side less one in 14 bits, so 16000 is written as 15999 and 16384 is the
  // largest side.
  bits(width - 1, 14);
  bits(height - 1, 14);
  bits(0, 1);                             // no alpha
  bits(0, 3);                             // version
  bits(0, 1);                             // no transform
  bits(0, 1);                             // no colour cache
  bits(0, 1);                             // no meta prefix codes
  for (int code = 0; code < 4; ++code) {  // green, red, blue and alpha: 255
    bits(1, 1);                           // a simple code
    bits(0, 1);                           // of one symbol
    bits(1, 1);                           // written in 8 bits
    bits(0xff, 8);
  }
  bits(0b0001, 4);  // distance: a simple code of one symbol, 0, written in 1 bit
  // Padding that pushes out the last real bits: 91 have been written by now, which leaves 3
  // waiting, and any bits still held after these 7 are zeros.
  bits(0, 7);
  data += std::string(4, '\0');
  if (data.size() % 2 != 0) data += '\0';
  std::string riff = "RIFF";
  // The RIFF size leaves out its own 8 bytes but counts the WEBP tag, the chunk's 8-byte header
  // and the data: 16 bytes of data give 28, and a file of 36.
  put_le(riff, 4 + 8 + data.size(), 4);
  riff += "WEBPVP8L";
  put_le(riff, data.size(), 4);
  return riff + data;
}

}  // namespace

// Compresses one row at a time and writes the result in pieces, so memory stays at a few megabytes
// however tall the picture is.
void write_white_png(const fs::path& path, int width, int height) {
  std::ofstream out(path, std::ios::binary);
  out.write("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));
  header += std::string{8, 0, 0, 0, 0};  // 8-bit grey, no interlace
  chunk(out, "IHDR", header);

  z_stream z{};
  deflateInit(&z, Z_BEST_SPEED);
  // One filter byte goes before the pixels. Deflate only reads its input, so the same row serves
  // for the whole picture.
  std::string row(static_cast<std::size_t>(width) + 1, '\xff');
  row[0] = 0;  // filter: none
  std::vector<Bytef> buf(1 << 20);
  std::string idat;
  for (int y = 0; y < height; ++y) {
    z.next_in = reinterpret_cast<Bytef*>(row.data());
    z.avail_in = static_cast<uInt>(row.size());
    const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
    // A full output buffer may mean that more is waiting, so deflate runs again until it leaves
    // room. On the last row this also carries the stream to its end.
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      idat.append(reinterpret_cast<const char*>(buf.data()), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
    // PNG readers join the IDAT chunks into one stream, so it may be cut at any byte.
    if (idat.size() > (1U << 20)) {
      chunk(out, "IDAT", idat);
      idat.clear();
    }
  }
  deflateEnd(&z);
  if (!idat.empty()) chunk(out, "IDAT", idat);
  chunk(out, "IEND", "");
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The folder must exist already and hold no fifo.png or entry of that kind, since mkfifo fails on
// a name in use.
std::vector<HostileInput> make_hostile_inputs(const fs::path& dir, const std::string& source_dir) {
  const std::string example = source_dir + "/examples/specimen-td3.jpg";
  const std::string symbol = source_dir + "/tests/fixtures/barcodes/aamva-utf8-bad-byte.png";
  const cv::Mat page = cv::imread(example, cv::IMREAD_COLOR);
  if (page.empty()) throw std::runtime_error("cannot read " + example);
  const auto no_read = [](const fs::path& p) { return "No se pudo leer " + text::printable(p.string()) + "\n"; };
  const auto white = [](int w, int h) { return cv::Mat(h, w, CV_8UC3, cv::Scalar::all(255)); };
  std::vector<HostileInput> out;
  const auto file = [&](const std::string& name, const std::string& bytes) {
    const fs::path p = dir / name;
    write_bytes(p, bytes);
    return p;
  };

  const fs::path empty = file("empty.png", "");
  out.push_back({"zero bytes", empty.string(), 1, 0, no_read(empty)});
  const std::string png = png_of(page);
  const fs::path cut_png = file("truncated.png", png.substr(0, png.size() / 2));
  out.push_back({"truncated PNG", cut_png.string(), 1, 0, no_read(cut_png)});
  const std::string jpeg = bytes_of(example);
  const fs::path cut_jpeg = file("truncated.jpg", jpeg.substr(0, jpeg.size() / 2));
  // The decoder keeps what arrived (the upper half, without the MRZ): a reading that is not valid.
  out.push_back({"truncated JPEG", cut_jpeg.string(), 2, 1, ""});
  const fs::path text = file("notes.txt", "Habitación 12: llegada a las 23 h.\n");
  out.push_back({"text", text.string(), 1, 0, no_read(text)});
  // A fixed seed gives the same noise on each run.
  std::mt19937 rng(15);
  std::string noise(4096, '\0');
  for (auto& c : noise) c = static_cast<char>(rng() & 0xffU);
  const fs::path random = file("random.bin", noise);
  out.push_back({"random bytes", random.string(), 1, 0, no_read(random)});

  struct Thin {
    const char* name;
    int w, h;
  };
  for (const Thin& t : {Thin{"1x1", 1, 1}, Thin{"5000x1", 5000, 1}, Thin{"1x5000", 1, 5000}, Thin{"5000x20", 5000, 20},
                        Thin{"20x5000", 20, 5000}, Thin{"479x1", 479, 1}}) {
    const fs::path p = file(std::string("white-") + t.name + ".png", png_of(white(t.w, t.h)));
    out.push_back({std::string("white ") + t.name, p.string(), 2, 1, ""});
  }

  // The second machine-readable line of the example, cut tight, then a quarter turn of it.
  const cv::Mat line = page(cv::Rect(150, 950, 1300, 60)).clone();
  cv::Mat turned;
  // The turn swaps the sides, 1300x60 to 60x1300, and leaves the text running downwards.
  cv::rotate(line, turned, cv::ROTATE_90_CLOCKWISE);
  const fs::path wide = file("mrz-1300x60.png", png_of(line));
  out.push_back({"MRZ line 1300x60", wide.string(), 2, 1, ""});
  const fs::path tall = file("mrz-60x1300.png", png_of(turned));
  out.push_back({"MRZ line 60x1300", tall.string(), 2, 1, ""});

  const fs::path huge = dir / "white-27000x27000.png";
  // Written row by row because a colour matrix of this size would take about 2.2 GB.
  write_white_png(huge, 27000, 27000);
  out.push_back(
      {"white 27000x27000", huge.string(), 1, 0, "No se pudo leer " + huge.string() + " (imagen demasiado grande)\n"});
  // A small PNG whose header claims 40000x40000 (its checksum no longer matches).
  std::string claim = png_of(white(8, 8));
  std::string size;
  put32(size, 40000);
  put32(size, 40000);
  // The width starts at byte 16, after the 8-byte signature and the chunk's length and type, and
  // the height follows it. Eight bytes replace eight, so nothing else moves.
  claim.replace(16, 8, size);
  const fs::path liar = file("claims-40000x40000.png", claim);
  out.push_back({"header claims 40000x40000", liar.string(), 1, 0,
                 "No se pudo leer " + liar.string() + " (imagen demasiado grande)\n"});

  // Pictures that decode to gigabytes from a few megabytes; their headers say so.
  const fs::path big_tiff = file("white-30000x30000.tif", white_tiff(30000, 30000));
  out.push_back({"deflated TIFF 30000x30000", big_tiff.string(), 1, 0,
                 "No se pudo leer " + big_tiff.string() + " (imagen demasiado grande)\n"});
  const fs::path big_webp = file("flat-16000x16000.webp", flat_webp(16000, 16000));
  out.push_back({"lossless WebP 16000x16000", big_webp.string(), 1, 0,
                 "No se pudo leer " + big_webp.string() + " (imagen demasiado grande)\n"});
  // The example in the other formats of the open dialog's filter still reads.
  const fs::path tiff = file("example.tif", encoded(page, ".tif"));
  out.push_back({"the example as TIFF", tiff.string(), 0, 1, ""});
  const fs::path webp = file("example.webp", encoded(page, ".webp", {cv::IMWRITE_WEBP_QUALITY, 95}));
  out.push_back({"the example as WebP", webp.string(), 0, 1, ""});
  const fs::path bmp = file("example.bmp", encoded(page, ".bmp"));
  out.push_back({"the example as BMP", bmp.string(), 0, 1, ""});

  const fs::path fifo = dir / "fifo.png";
  // Opening a FIFO for reading normally blocks until a writer comes, so a reader that opens it
  // before looking at its type would hang.
  if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + fifo.string());
  out.push_back({"FIFO without a writer", fifo.string(), 1, 0, fifo.string() + ": no es un archivo normal"});
  const fs::path folder = dir / "folder.png";
  fs::create_directory(folder);
  out.push_back({"directory", folder.string(), 1, 0, folder.string() + ": no es un archivo normal"});
  // The name holds a real line feed and a real escape character, while the expected message spells
  // both out as visible text.
  const fs::path line_feed = file("line\nfeed\x1b[31m.png", "no picture");
  out.push_back({"line feed and escape in the name", line_feed.string(), 1, 0,
                 "No se pudo leer " + (dir / "line\\nfeed\\x1b[31m.png").string() + "\n"});

  // Here the name holds a backslash and the letter n. The message doubles the backslash, which
  // keeps it distinct from the line feed of the case before.
  const fs::path backslash = file("a\\nb.png", "no picture");
  out.push_back({"a backslash in the name", backslash.string(), 1, 0,
                 "No se pudo leer " + (dir / "a\\\\nb.png").string() + "\n"});

  // A licence whose barcode declares UTF-8 and holds one bad byte: every field is still read.
  const fs::path licence = dir / "licence.png";
  // Read in colour to match the sheet's type: with another type, copyTo would allocate a new image
  // and leave the sheet white.
  const cv::Mat code = cv::imread(symbol, cv::IMREAD_COLOR);
  if (code.empty()) throw std::runtime_error("cannot read " + symbol);
  cv::Mat sheet = white(900, 600);
  // The symbol may be at most 840 by 540 pixels to fit on the sheet from this corner.
  code.copyTo(sheet(cv::Rect(60, 60, code.cols, code.rows)));
  write_bytes(licence, png_of(sheet));
  out.push_back({"PDF417 with an invalid byte under ECI 26", licence.string(), 0, 1, ""});
  return out;
}

}  // namespace pellaro::support
