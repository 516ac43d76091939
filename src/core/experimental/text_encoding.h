#pragma once

// The encodings of text files: byte-order marks, UTF-16 and UTF-32 turned into UTF-8, and lines
// of UTF-8 cleaned for the table parser. Only the loader includes this.

#include <cstddef>
#include <string>
#include <string_view>

namespace veltrano::experimental {

// A byte-order mark at the start of a text file names its encoding. The UTF-8 mark is a
// signature, not a character of the first line (a marked "# ..." line is still a comment).
// UTF-16 and UTF-32 text (Windows "Unicode" exports) is turned into UTF-8 first: read byte by
// byte as UTF-8 its digits would be split by zero bytes and its numbers silently truncated.
enum class Encoding { kUtf8, kUtf8Bom, kUtf16LE, kUtf16BE, kUtf32LE, kUtf32BE };

// The encoding the first bytes name (kUtf8 when they name none), and the length of its mark.
Encoding encoding_of(std::string_view head);
std::size_t mark_length(Encoding enc);
bool is_wide(Encoding enc);

// UTF-16 or UTF-32 text after its mark as UTF-8. Unpaired surrogates, code points beyond
// U+10FFFF and a trailing partial unit are dropped, as undecodable bytes are in UTF-8 text.
std::string wide_to_utf8(std::string_view bytes, Encoding enc);

// The length of the well-formed UTF-8 sequence that starts at p (1 to 4), or 0 when the bytes
// there are none (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF or
// cut short by end).
inline int utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  const unsigned c = *p;
  if (c < 0x80) return 1;
  int len = 0;
  unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (end - p < len || p[1] < lo || p[1] > hi) return 0;
  for (int k = 2; k < len; ++k)
    if ((p[k] & 0xC0) != 0x80) return 0;
  return len;
}

// Decodes one line of UTF-8 into `dst`: invalid byte sequences are dropped, white space
// outside ASCII becomes ' ', every other non-ASCII character becomes '\x01' (a plain token
// character: it is neither digit, sign, point, exponent nor separator).
void clean_utf8(const char* b, const char* e, std::string& dst);

}  // namespace veltrano::experimental
