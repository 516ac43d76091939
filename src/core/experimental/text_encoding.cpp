/*
 * Finds a text's encoding from its first bytes, rewrites 16-bit and 32-bit text as UTF-8, and
 * reduces UTF-8 lines to ASCII. The result of encoding_of tells mark_length how many bytes to skip
 * and is_wide whether wide_to_utf8 applies; the mark must be skipped first, or it is decoded as a
 * character. No state is kept between calls.
 */
#include "core/experimental/text_encoding.h"

#include "io/utf8.h"

namespace veltrano::experimental {

using io::append_utf8;

Encoding encoding_of(std::string_view head) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
  const std::size_t n = head.size();
  // Tested before UTF-16LE, whose mark FF FE is also the start of this one.
  if (n >= 4 && at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) {
    return Encoding::kUtf32LE;
  }
  if (n >= 4 && at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) {
    return Encoding::kUtf32BE;
  }
  if (n >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return Encoding::kUtf8Bom;
  if (n >= 2 && at(0) == 0xFF && at(1) == 0xFE) return Encoding::kUtf16LE;
  if (n >= 2 && at(0) == 0xFE && at(1) == 0xFF) return Encoding::kUtf16BE;
  return Encoding::kUtf8;
}

std::string wide_to_utf8(std::string_view bytes, Encoding enc) {
  const bool big = enc == Encoding::kUtf16BE || enc == Encoding::kUtf32BE;
  const std::size_t unit = (enc == Encoding::kUtf32LE || enc == Encoding::kUtf32BE) ? 4 : 2;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t units = bytes.size() / unit;
  auto get = [&](std::size_t i) {
    char32_t v = 0;
    for (std::size_t k = 0; k < unit; ++k) {
      // Takes the most significant byte first in either order: little-endian 41 00 reads 00, then
      // 41, giving 0x41.
      const unsigned char b = p[i * unit + (big ? k : unit - 1 - k)];
      v = (v << 8) | b;
    }
    return v;
  };
  std::string out;
  out.reserve(bytes.size() / unit + 16);
  for (std::size_t i = 0; i < units; ++i) {
    char32_t cp = get(i);
    if (unit == 2 && cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units) {
      const char32_t lo = get(i + 1);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    // A lone high surrogate is skipped alone; the unit after it is still decoded by itself.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) continue;
    append_utf8(out, cp);
  }
  return out;
}

std::size_t mark_length(Encoding enc) {
  switch (enc) {
    case Encoding::kUtf8:
      return 0;
    case Encoding::kUtf8Bom:
      return 3;
    case Encoding::kUtf16LE:
    case Encoding::kUtf16BE:
      return 2;
    case Encoding::kUtf32LE:
    case Encoding::kUtf32BE:
      return 4;
  }
  return 0;
}

bool is_wide(Encoding enc) { return enc != Encoding::kUtf8 && enc != Encoding::kUtf8Bom; }

void clean_utf8(const char* b, const char* e, std::string& dst) {
  // The input must not lie in dst, which is emptied before the first read.
  dst.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(b);
  const auto* end = reinterpret_cast<const unsigned char*>(e);
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      dst.push_back(static_cast<char>(c));
      ++p;
      continue;
    }
    // A nonzero length guarantees that the continuation bytes read below lie before end.
    const int len = utf8_sequence_length(p, end);
    if (len == 0) {
      ++p;  // drop the byte; stray continuation bytes are dropped in turn
      continue;
    }
    char32_t cp = 0;
    if (len == 2) cp = ((c & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    if (len == 3) cp = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    if (len == 4) {
      cp = ((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    }
    const bool space = cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
                       cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
    // One byte replaces the whole sequence, so dst never outgrows the input: C2 A0 decodes to 0xA0
    // and becomes one blank.
    dst.push_back(space ? ' ' : '\x01');
    p += len;
  }
}

}  // namespace veltrano::experimental
