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

#include "pellaro/app/program.h"

namespace pellaro::support {

namespace fs = std::filesystem;

namespace {

void put32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xffU);
}

void chunk(std::ofstream& out, const char* type, const std::string& data) {
  std::string c;
  put32(c, static_cast<std::uint32_t>(data.size()));
  c += type;
  c += data;
  const auto* body = reinterpret_cast<const Bytef*>(c.data() + 4);
  put32(c, static_cast<std::uint32_t>(crc32(0, body, static_cast<uInt>(c.size() - 4))));
  out.write(c.data(), static_cast<std::streamsize>(c.size()));
}

std::string bytes_of(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

std::string png_of(const cv::Mat& image) {
  std::vector<unsigned char> buf;
  cv::imencode(".png", image, buf);
  return {buf.begin(), buf.end()};
}

}  // namespace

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
  std::string row(static_cast<std::size_t>(width) + 1, '\xff');
  row[0] = 0;  // filter: none
  std::vector<Bytef> buf(1 << 20);
  std::string idat;
  for (int y = 0; y < height; ++y) {
    z.next_in = reinterpret_cast<Bytef*>(row.data());
    z.avail_in = static_cast<uInt>(row.size());
    const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      idat.append(reinterpret_cast<const char*>(buf.data()), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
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

std::vector<HostileInput> make_hostile_inputs(const fs::path& dir, const std::string& source_dir) {
  const std::string example = source_dir + "/examples/specimen-td3.jpg";
  const std::string symbol = source_dir + "/tests/fixtures/barcodes/aamva-utf8-bad-byte.png";
  const cv::Mat page = cv::imread(example, cv::IMREAD_COLOR);
  if (page.empty()) throw std::runtime_error("cannot read " + example);
  const auto no_read = [](const fs::path& p) { return "No se pudo leer " + program::printable(p.string()) + "\n"; };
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
  cv::rotate(line, turned, cv::ROTATE_90_CLOCKWISE);
  const fs::path wide = file("mrz-1300x60.png", png_of(line));
  out.push_back({"MRZ line 1300x60", wide.string(), 2, 1, ""});
  const fs::path tall = file("mrz-60x1300.png", png_of(turned));
  out.push_back({"MRZ line 60x1300", tall.string(), 2, 1, ""});

  const fs::path huge = dir / "white-27000x27000.png";
  write_white_png(huge, 27000, 27000);
  out.push_back(
      {"white 27000x27000", huge.string(), 1, 0, "No se pudo leer " + huge.string() + " (imagen demasiado grande)\n"});
  // A small PNG whose header claims 40000x40000 (its checksum no longer matches).
  std::string claim = png_of(white(8, 8));
  std::string size;
  put32(size, 40000);
  put32(size, 40000);
  claim.replace(16, 8, size);
  const fs::path liar = file("claims-40000x40000.png", claim);
  out.push_back({"header claims 40000x40000", liar.string(), 1, 0,
                 "No se pudo leer " + liar.string() + " (imagen demasiado grande)\n"});

  const fs::path fifo = dir / "fifo.png";
  if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + fifo.string());
  out.push_back({"FIFO without a writer", fifo.string(), 1, 0, fifo.string() + ": no es un archivo normal"});
  const fs::path folder = dir / "folder.png";
  fs::create_directory(folder);
  out.push_back({"directory", folder.string(), 1, 0, folder.string() + ": no es un archivo normal"});
  const fs::path line_feed = file("line\nfeed\x1b[31m.png", "no picture");
  out.push_back({"line feed and escape in the name", line_feed.string(), 1, 0,
                 "No se pudo leer " + (dir / "line\\nfeed\\x1b[31m.png").string() + "\n"});

  // A licence whose barcode declares UTF-8 and holds one bad byte: every field is still read.
  const fs::path licence = dir / "licence.png";
  const cv::Mat code = cv::imread(symbol, cv::IMREAD_COLOR);
  if (code.empty()) throw std::runtime_error("cannot read " + symbol);
  cv::Mat sheet = white(900, 600);
  code.copyTo(sheet(cv::Rect(60, 60, code.cols, code.rows)));
  write_bytes(licence, png_of(sheet));
  out.push_back({"PDF417 with an invalid byte under ECI 26", licence.string(), 0, 1, ""});
  return out;
}

}  // namespace pellaro::support
