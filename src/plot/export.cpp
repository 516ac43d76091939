#include "plot/export.h"

#include <libdeflate.h>

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <array>
#include <bit>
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

uint32_t crc32(const uint8_t* data, size_t n) { return libdeflate_crc32(0, data, n); }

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

// Code lengths (at most `limit` bits) of a Huffman code for the frequencies; unused symbols
// get 0. Frequencies are halved until the tree fits the limit.
void huffman_lengths(std::vector<uint32_t> freq, int limit, std::vector<uint8_t>& len) {
  const size_t n = freq.size();
  len.assign(n, 0);
  std::vector<uint32_t> used;
  for (size_t s = 0; s < n; ++s)
    if (freq[s] > 0) used.push_back(static_cast<uint32_t>(s));
  if (used.size() == 1) {
    len[used[0]] = 1;
    return;
  }
  for (;;) {
    // Two queues: the leaves by frequency, then the merged nodes in the order they are made.
    std::vector<uint32_t> order = used;
    std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
      return freq[x] != freq[y] ? freq[x] < freq[y] : x < y;
    });
    const size_t m = order.size();
    std::vector<uint64_t> weight(2 * m);
    std::vector<int32_t> parent(2 * m, -1);
    for (size_t i = 0; i < m; ++i) weight[i] = freq[order[i]];
    size_t leaf = 0, node = m, made = m;
    const auto take = [&]() {
      if (leaf < m && (node >= made || weight[leaf] <= weight[node])) return leaf++;
      return node++;
    };
    while (made < 2 * m - 1) {
      const size_t x = take(), y = take();
      weight[made] = weight[x] + weight[y];
      parent[x] = parent[y] = static_cast<int32_t>(made);
      ++made;
    }
    std::vector<int> depth(2 * m - 1, 0);
    int deepest = 0;
    for (size_t i = 2 * m - 2; i-- > 0;) {
      depth[i] = depth[static_cast<size_t>(parent[i])] + 1;
      if (i < m) deepest = std::max(deepest, depth[i]);
    }
    if (deepest <= limit) {
      for (size_t i = 0; i < m; ++i) len[order[i]] = static_cast<uint8_t>(depth[i]);
      return;
    }
    for (uint32_t s : used) freq[s] = (freq[s] + 1) / 2;
  }
}

// Canonical codes of the lengths, bit-reversed for a writer that sends the low bit first.
void canonical_codes(const std::vector<uint8_t>& len, std::vector<uint16_t>& code) {
  int count[16] = {}, next[16] = {};
  for (uint8_t l : len) ++count[l];
  count[0] = 0;
  for (int b = 1, c = 0; b < 16; ++b) {
    c = (c + count[b - 1]) << 1;
    next[b] = c;
  }
  code.assign(len.size(), 0);
  for (size_t s = 0; s < len.size(); ++s) {
    const int l = len[s];
    if (l == 0) continue;
    const uint32_t c = static_cast<uint32_t>(next[l]++);
    uint32_t r = 0;
    for (int i = 0; i < l; ++i) r |= ((c >> i) & 1u) << (l - 1 - i);
    code[s] = static_cast<uint16_t>(r);
  }
}

// Bits sent low bit first, four bytes at a time.
struct BitWriter {
  std::vector<uint8_t>& out;
  uint64_t bits = 0;
  int nbits = 0;
  void put(uint32_t v, int count) {
    bits |= static_cast<uint64_t>(v) << nbits;
    nbits += count;
    if (nbits >= 32) {
      const size_t at = out.size();
      out.resize(at + 4);
      const uint32_t low = static_cast<uint32_t>(bits);
      std::memcpy(out.data() + at, &low, 4);  // little-endian hosts
      bits >>= 32;
      nbits -= 32;
    }
  }
  void flush() {
    while (nbits > 0) {
      out.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      nbits -= 8;
    }
    nbits = 0;
  }
};

// A zlib stream in one deflate block of codes made for this data, of literals and runs of zeros
// (distance-1 matches): filtered rows of a plot are mostly zeros, and finding those runs is a
// scan rather than a search; the codes made for the data give the few busy bytes (antialiased
// edges, small differences) short codes. Returns false when the data is too busy for this to
// pay (the caller then uses the general compressor).
bool zero_run_deflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  static_assert(std::endian::native == std::endian::little);
  const size_t n = in.size();
  static constexpr int kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static constexpr int kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  // The length symbol of every match length.
  static const auto length_code = [] {
    std::array<uint8_t, 259> t{};
    for (int l = 3, k = 0; l <= 258; ++l) {
      while (k < 28 && kBase[k + 1] <= l) ++k;
      t[static_cast<size_t>(l)] = static_cast<uint8_t>(k);
    }
    return t;
  }();
  // Tokens: a literal byte (< 256) or 256 + a match length; counted as they come.
  thread_local std::vector<uint16_t> tokens;
  tokens.clear();
  tokens.reserve(n / 16 + 1024);
  std::vector<uint32_t> freq(286, 0);
  size_t literals = 0;
  size_t i = 0;
  while (i < n) {
    const uint8_t b = in[i];
    tokens.push_back(b);
    ++freq[b];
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
      size_t len = std::min<size_t>(run, 258);
      if (run - len == 1 || run - len == 2) len -= 3;  // leave a run of three for the last match
      tokens.push_back(static_cast<uint16_t>(256 + len));
      ++freq[257 + length_code[len]];
      run -= len;
    }
    literals += run;
    freq[0] += static_cast<uint32_t>(run);
    for (; run > 0; --run) tokens.push_back(0);
    i = j;
    if (literals > n / 8 + 4096) return false;
  }
  freq[256] = 1;  // end of block
  std::vector<uint8_t> lit_len, dist_len;
  huffman_lengths(freq, 15, lit_len);
  dist_len.assign(1, 1);  // distance 1 alone: one code of one bit
  int hlit = 286;
  while (hlit > 257 && lit_len[static_cast<size_t>(hlit) - 1] == 0) --hlit;
  // The code lengths, sent through a code of their own (lengths 0..15, no repeat codes).
  std::vector<uint8_t> lengths(lit_len.begin(), lit_len.begin() + hlit);
  lengths.push_back(dist_len[0]);
  std::vector<uint32_t> cl_freq(19, 0);
  for (uint8_t l : lengths) ++cl_freq[l];
  if (std::count_if(cl_freq.begin(), cl_freq.end(), [](uint32_t f) { return f > 0; }) < 2)
    ++cl_freq[cl_freq[0] ? 1 : 0];  // a code of one symbol would be incomplete
  std::vector<uint8_t> cl_len;
  huffman_lengths(cl_freq, 7, cl_len);
  static constexpr int kClOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
  int hclen = 19;
  while (hclen > 4 && cl_len[static_cast<size_t>(kClOrder[hclen - 1])] == 0) --hclen;
  std::vector<uint16_t> lit_code, cl_code;
  canonical_codes(lit_len, lit_code);
  canonical_codes(cl_len, cl_code);

  out.clear();
  out.reserve(literals + tokens.size() / 2 + 1024);
  BitWriter w{out};
  w.put(0x78, 8);  // zlib header: deflate, 32 KiB window
  w.put(0x01, 8);
  w.put(1, 1);  // the final block
  w.put(2, 2);  // codes of its own
  w.put(static_cast<uint32_t>(hlit - 257), 5);
  w.put(0, 5);  // one distance code
  w.put(static_cast<uint32_t>(hclen - 4), 4);
  for (int k = 0; k < hclen; ++k) w.put(cl_len[static_cast<size_t>(kClOrder[k])], 3);
  for (uint8_t l : lengths) w.put(cl_code[l], cl_len[l]);
  // Each token's bits at once: the code, the length's extra bits, the distance's one bit (0).
  std::array<uint32_t, 259 + 256> tok_bits{};
  std::array<uint8_t, 259 + 256> tok_n{};
  for (int v = 0; v < 256; ++v) {
    tok_bits[static_cast<size_t>(v)] = lit_code[static_cast<size_t>(v)];
    tok_n[static_cast<size_t>(v)] = lit_len[static_cast<size_t>(v)];
  }
  for (int l = 3; l <= 258; ++l) {
    const int k = length_code[static_cast<size_t>(l)];
    const size_t sym = 257 + static_cast<size_t>(k);
    const uint32_t extra = static_cast<uint32_t>(l - kBase[k]);
    tok_bits[static_cast<size_t>(256 + l)] = lit_code[sym] | (extra << lit_len[sym]);
    tok_n[static_cast<size_t>(256 + l)] = static_cast<uint8_t>(lit_len[sym] + kExtra[k] + 1);
  }
  for (uint16_t t : tokens) w.put(tok_bits[t], tok_n[t]);
  w.put(lit_code[256], lit_len[256]);  // end of block
  w.flush();
  const uint32_t adler = libdeflate_adler32(1, in.data(), n);
  for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(adler >> (8 * k)));
  return true;
}

}  // namespace

// Plots are mostly flat colour: each row filtered by its difference to the row above ("Up") or,
// where that leaves more non-zero bytes, to the pixel on its left ("Sub", which flattens rows
// that differ from the last one, such as the edges of an image's cells) turns into runs of zeros
// that a scan packs tightly, several times faster than the general image writer.
QByteArray encode_png(const QImage& src) {
  const bool alpha = src.hasAlphaChannel();
  // Opaque pictures (the exports) are read as they are; others converted once.
  const bool direct = src.format() == QImage::Format_RGB32;
  const QImage img =
      direct ? src : src.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  const int w = img.width(), h = img.height(), bpp = alpha ? 4 : 3;
  const size_t row = static_cast<size_t>(w) * static_cast<size_t>(bpp);
  // Kept between exports: fresh buffers this size cost page faults on every first touch.
  thread_local std::vector<uint8_t> raw, packed, rows;
  raw.resize((row + 1) * static_cast<size_t>(h));
  rows.resize(2 * row);
  uint8_t* prev = rows.data();
  uint8_t* cur = rows.data() + row;
  size_t busy = 0;  // non-zero bytes after filtering
  for (int y = 0; y < h; ++y) {
    if (direct) {
      const auto* in = reinterpret_cast<const QRgb*>(img.constScanLine(y));
      for (int x = 0; x < w; ++x) {
        cur[3 * x] = static_cast<uint8_t>(in[x] >> 16);
        cur[3 * x + 1] = static_cast<uint8_t>(in[x] >> 8);
        cur[3 * x + 2] = static_cast<uint8_t>(in[x]);
      }
    } else {
      std::memcpy(cur, img.constScanLine(y), row);
    }
    uint8_t* dst = raw.data() + static_cast<size_t>(y) * (row + 1);
    size_t nz = 0;
    if (y == 0) {
      std::memcpy(dst + 1, cur, row);
      dst[0] = 2;  // Up from a row of zeros
      for (size_t i = 0; i < row; ++i) nz += cur[i] != 0;
    } else {
      for (size_t i = 0; i < row; ++i) {
        const uint8_t d = static_cast<uint8_t>(cur[i] - prev[i]);
        dst[1 + i] = d;
        nz += d != 0;
      }
      dst[0] = 2;
    }
    if (nz > row / 64) {
      size_t sub = 0;
      const size_t b = static_cast<size_t>(bpp);
      for (size_t i = 0; i < b; ++i) sub += cur[i] != 0;
      for (size_t i = b; i < row; ++i) sub += cur[i] != cur[i - b];
      if (sub < nz) {
        dst[0] = 1;  // Sub
        for (size_t i = 0; i < b; ++i) dst[1 + i] = cur[i];
        for (size_t i = b; i < row; ++i) dst[1 + i] = static_cast<uint8_t>(cur[i] - cur[i - b]);
        nz = sub;
      }
    }
    busy += nz;
    std::swap(prev, cur);
  }
  size_t zn = 0;
  // Busy pictures go straight to the general compressor: the scan would give up on them.
  if (busy < raw.size() / 10 && zero_run_deflate(raw, packed)) {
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
