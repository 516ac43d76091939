#include "plot/export.h"

#include <libdeflate.h>

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "io/save_file.h"

namespace veltrano::plot {

namespace {

void set_dpi(QImage& img, double dpi) {
  const int dpm = static_cast<int>(std::lround(dpi / 0.0254));
  img.setDotsPerMeterX(dpm);
  img.setDotsPerMeterY(dpm);
}

// The tight box in figure pixels: content plus the margin, inside the figure.
QRectF tight_rect(const QRectF& content, const Figure& fig, double pad_inches) {
  const double pad = pad_inches * fig.dpi();
  QRectF r = content.adjusted(-pad, -pad, pad, pad);
  return r;
}

void write_file(const QString& path, const QByteArray& bytes) {
  try {
    io::save_file(path, bytes);
  } catch (const io::SaveError& e) {
    throw PlotError("Não foi possível gravar o arquivo em:\n" + path.toStdString() +
                    "\n\nMotivo: " + e.what() + ".");
  }
}

}  // namespace

namespace {
void check_options(const ExportOptions& opts) {
  if (!std::isfinite(opts.dpi) || opts.dpi < 0) throw PlotError("Resolução (dpi) inválida.");
  if (!std::isfinite(opts.pad_inches)) throw PlotError("Margem de recorte inválida.");
}
}  // namespace

QImage render_image(const Figure& fig, const ExportOptions& opts) {
  check_options(opts);
  const double dpi = opts.dpi > 0 ? opts.dpi : fig.dpi();
  const double s = dpi / fig.dpi();
  const QSizeF fsz = fig.pixel_sizef();
  // The area of the figure to paint, in figure pixels: all of it, or the content plus margin
  // (measured first, so that only the cropped image is ever painted).
  QRectF area(QPointF(0, 0), fsz);
  if (opts.tight) {
    const QRectF content = fig.tight_bbox();
    if (!content.isEmpty()) area = tight_rect(content, fig, opts.pad_inches);
  }
  // Sizes in doubles first: content far outside the figure would overflow int pixel counts.
  const double left = std::floor(area.left() * s), top = std::floor(area.top() * s);
  const double wd = opts.tight ? std::ceil(area.right() * s) - left : std::round(fsz.width() * s);
  const double ht = opts.tight ? std::ceil(area.bottom() * s) - top : std::round(fsz.height() * s);
  const bool opaque = fig.facecolor().alpha() == 255;
  // Past a few hundred megapixels the allocation may fail or the encoder overflow.
  constexpr double kMaxPixels = 400e6;
  if (!(wd >= 1) || !(ht >= 1))
    throw PlotError("Não foi possível gerar a imagem: ela não teria nenhum pixel nessa resolução.");
  if (wd * ht > kMaxPixels || std::abs(left) > kMaxPixels || std::abs(top) > kMaxPixels)
    throw PlotError("Não foi possível gerar a imagem: tamanho ou resolução grande demais.");
  const QPoint origin(static_cast<int>(left), static_cast<int>(top));
  const QSize size(static_cast<int>(wd), static_cast<int>(ht));
  QImage img(size, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  if (img.isNull())
    throw PlotError("Não foi possível gerar a imagem: memória insuficiente para esse tamanho.");
  // Fonts are sized against the figure's dpi; the painter scales up to the export's.
  set_dpi(img, fig.dpi());
  // Beyond the figure (the margin may reach past it) the face colour continues.
  img.fill(opaque ? fig.facecolor() : QColor(Qt::transparent));
  {
    QPainter p(&img);
    p.translate(-origin);
    p.scale(s, s);
    fig.render(p);
  }
  set_dpi(img, dpi);
  return img;
}

namespace {

uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void put32(QByteArray& out, uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(b, 4);
}

void chunk(QByteArray& out, const char* type, const QByteArray& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  const int at = static_cast<int>(out.size());
  out.append(type, 4);
  out.append(data);
  put32(out, crc32(reinterpret_cast<const uint8_t*>(out.constData()) + at, data.size() + 4));
}

// A deflate stream in one block of the fixed codes, made only of literals and runs of zeros
// (distance-1 matches): the "Up"-filtered rows of a plot are mostly zeros, and finding those runs
// is a scan rather than a search. Returns false when the data is too busy for this to pay (the
// caller then uses the general compressor).
bool zero_run_deflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  const size_t n = in.size();
  out.clear();
  out.reserve(n / 8 + 64);
  uint64_t bits = 0;
  int nbits = 0;
  const auto put = [&](uint32_t v, int count) {  // v's low `count` bits, first bit first
    bits |= static_cast<uint64_t>(v) << nbits;
    nbits += count;
    while (nbits >= 8) {
      out.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      nbits -= 8;
    }
  };
  // Huffman codes go most significant bit first.
  const auto reversed = [](uint32_t code, int len) {
    uint32_t r = 0;
    for (int i = 0; i < len; ++i) r |= ((code >> i) & 1u) << (len - 1 - i);
    return r;
  };
  std::array<uint32_t, 288> lit_code{};
  std::array<int, 288> lit_len{};
  for (int v = 0; v < 288; ++v) {
    uint32_t code;
    int len;
    if (v < 144) {
      code = 0x30 + v, len = 8;
    } else if (v < 256) {
      code = 0x190 + (v - 144), len = 9;
    } else if (v < 280) {
      code = v - 256, len = 7;
    } else {
      code = 0xC0 + (v - 280), len = 8;
    }
    lit_code[v] = reversed(code, len);
    lit_len[v] = len;
  }
  static constexpr int kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static constexpr int kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  const auto match = [&](int len) {  // 3..258 bytes at distance 1
    int k = 28;
    while (kBase[k] > len) --k;
    put(lit_code[257 + k], lit_len[257 + k]);
    if (kExtra[k]) put(static_cast<uint32_t>(len - kBase[k]), kExtra[k]);
    put(0, 5);  // distance code 0: distance 1
  };
  put(0x78, 8);  // zlib header: deflate, 32 KiB window
  put(0x01, 8);
  put(1, 1);  // the final block
  put(1, 2);  // fixed codes
  size_t literals = 0;
  size_t i = 0;
  while (i < n) {
    const uint8_t b = in[i];
    put(lit_code[b], lit_len[b]);
    ++literals;
    ++i;
    if (b != 0) continue;
    // A zero just went out: the zeros after it repeat it.
    size_t j = i;
    for (uint64_t word; j + 8 <= n; j += 8) {
      std::memcpy(&word, in.data() + j, 8);
      if (word != 0) break;
    }
    while (j < n && in[j] == 0) ++j;
    size_t run = j - i;
    while (run >= 3) {
      const int len = static_cast<int>(std::min<size_t>(run, 258));
      if (run - static_cast<size_t>(len) == 1 || run - static_cast<size_t>(len) == 2) {
        match(len - 3);  // leave a run of three for the last match
        run -= static_cast<size_t>(len - 3);
        continue;
      }
      match(len);
      run -= static_cast<size_t>(len);
    }
    literals += run;
    for (; run > 0; --run) put(lit_code[0], lit_len[0]);
    i = j;
    if (literals > n / 16 + 4096) return false;
  }
  put(lit_code[256], lit_len[256]);  // end of block
  if (nbits > 0) put(0, 8 - nbits);
  const uint32_t adler = libdeflate_adler32(1, in.data(), n);
  for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(adler >> (8 * k)));
  return true;
}

}  // namespace

// Plots are mostly flat colour: rows filtered by their difference to the row above ("Up") turn
// into runs of zeros that the fastest deflate level packs tightly, several times faster than the
// general image writer with its adaptive filters.
QByteArray encode_png(const QImage& src) {
  const bool alpha = src.hasAlphaChannel();
  const QImage img = src.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  const int w = img.width(), h = img.height(), bpp = alpha ? 4 : 3;
  const size_t row = static_cast<size_t>(w) * static_cast<size_t>(bpp);
  // Kept between exports: fresh buffers this size cost page faults on every first touch.
  thread_local std::vector<uint8_t> raw, packed;
  raw.resize((row + 1) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    uint8_t* dst = raw.data() + static_cast<size_t>(y) * (row + 1);
    const uint8_t* cur = img.constScanLine(y);
    dst[0] = 2;  // Up
    if (y == 0) {
      std::memcpy(dst + 1, cur, row);
    } else {
      const uint8_t* prev = img.constScanLine(y - 1);
      for (size_t i = 0; i < row; ++i) dst[1 + i] = static_cast<uint8_t>(cur[i] - prev[i]);
    }
  }
  size_t zn = 0;
  if (zero_run_deflate(raw, packed)) {
    zn = packed.size();
  } else {
    // libdeflate's fastest level packs busy rows tighter than zlib's and several times faster.
    const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> comp(
        libdeflate_alloc_compressor(1), &libdeflate_free_compressor);
    if (!comp) throw PlotError("Não foi possível gerar a imagem: memória insuficiente.");
    packed.resize(libdeflate_zlib_compress_bound(comp.get(), raw.size()));
    zn = libdeflate_zlib_compress(comp.get(), raw.data(), raw.size(), packed.data(), packed.size());
    if (zn == 0) throw PlotError("Não foi possível gerar a imagem: falha ao comprimir.");
  }
  const QByteArray z = QByteArray::fromRawData(reinterpret_cast<const char*>(packed.data()),
                                               static_cast<qsizetype>(zn));
  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  QByteArray ihdr;
  put32(ihdr, static_cast<uint32_t>(w));
  put32(ihdr, static_cast<uint32_t>(h));
  ihdr.append(char(8)).append(char(alpha ? 6 : 2)).append(char(0)).append(char(0)).append(char(0));
  chunk(out, "IHDR", ihdr);
  QByteArray phys;
  put32(phys, static_cast<uint32_t>(img.dotsPerMeterX()));
  put32(phys, static_cast<uint32_t>(img.dotsPerMeterY()));
  phys.append(char(1));
  chunk(out, "pHYs", phys);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", QByteArray());
  return out;
}

void save_png(const Figure& fig, const QString& path, const ExportOptions& opts) {
  write_file(path, encode_png(render_image(fig, opts)));
}

void save_pdf(const Figure& fig, const QString& path, const ExportOptions& opts) {
  check_options(opts);
  QRectF area(QPointF(0, 0), fig.pixel_sizef());
  if (opts.tight) {
    const QRectF content = fig.tight_bbox();
    if (!content.isEmpty()) area = tight_rect(content, fig, opts.pad_inches);
  }
  if (area.isEmpty()) throw PlotError("Não foi possível gerar o PDF: a página não teria área.");
  // The format's readers stop at 14 400 points (200 in) a side.
  if (std::max(area.width(), area.height()) / fig.dpi() > 200)
    throw PlotError("Não foi possível gerar o PDF: a página passaria de 200 polegadas por lado.");
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  {
    QPdfWriter w(&buf);
    w.setResolution(static_cast<int>(std::lround(fig.dpi())));
    const QSizeF in(area.width() / fig.dpi(), area.height() / fig.dpi());
    w.setPageSize(QPageSize(in, QPageSize::Inch));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    w.setCreator("VELTRANO");
    QPainter p;
    if (!p.begin(&w)) throw PlotError("Falha ao gerar o PDF.");
    p.fillRect(QRectF(QPointF(0, 0), area.size()), fig.facecolor());
    p.translate(-area.topLeft());
    fig.render(p);
    p.end();
  }
  write_file(path, bytes);
}

}  // namespace veltrano::plot
