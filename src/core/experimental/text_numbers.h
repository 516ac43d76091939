#pragma once

// Reading decimal numbers out of ASCII text, for the text loader: the classes of its bytes,
// the general reader of a token, the short readers of the common shape (plain, and AVX2 with
// a memo of each column's last shape), and the separators and line ends of 64 bytes at once.
// Every reader gives the correctly rounded double, so all agree bit for bit. Only the loader
// includes this; the readers are inline so that its scanner can take them in.

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "numeric/simd_level.h"

// Eisel–Lemire conversion of a decimal significand and exponent (Debian: libfast-float-dev).
#include <fast_float/fast_float.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELTRANO_LOADER_SSSE3 1
#endif

namespace veltrano::experimental::text_numbers {

// Character classes of the ASCII range.
enum : unsigned char { kSpace = 1, kSep = 2, kDigit = 4 };
struct ClassTable {
  unsigned char c[256] = {};
  constexpr ClassTable() {
    for (unsigned char ch : {'\t', '\n', '\v', '\f', '\r', ' ', '\x1c', '\x1d', '\x1e', '\x1f'}) {
      c[ch] = kSpace | kSep;
    }
    c[static_cast<unsigned char>(';')] = kSep;
    c[static_cast<unsigned char>(',')] = kSep;
    for (int d = '0'; d <= '9'; ++d) c[d] = kDigit;
  }
};
constexpr ClassTable kClass;
inline bool is_space(char ch) { return kClass.c[static_cast<unsigned char>(ch)] & kSpace; }
inline bool is_sep(char ch) { return kClass.c[static_cast<unsigned char>(ch)] & kSep; }
inline bool is_digit(char ch) { return kClass.c[static_cast<unsigned char>(ch)] & kDigit; }
inline bool is_eol(char ch) { return ch == '\n' || ch == '\r'; }

// Values read on this thread that are not finite (beyond the doubles' range, or the words nan
// and inf): the readers count them only on their rare paths, so the parser can tell whether
// a table needs its rows with such values dropped without checking every number.
inline thread_local std::size_t t_nonfinite = 0;

// from_chars leaves the value alone when it is out of range; a correctly rounded reader
// gives +-inf on overflow and +-0 on underflow. [b, e) is a well-formed decimal number
// (optional '-', digits with an optional point, optional exponent).
inline double out_of_range_value(const char* b, const char* e) {
  const bool neg = (*b == '-');
  if (neg) ++b;
  long long int_digits = 0, first_nonzero = -1, pos = 0;  // position counted in mantissa digits
  bool in_frac = false;
  const char* p = b;
  for (; p < e && (is_digit(*p) || *p == '.'); ++p) {
    if (*p == '.') {
      in_frac = true;
      continue;
    }
    if (!in_frac) ++int_digits;
    if (*p != '0' && first_nonzero < 0) first_nonzero = pos;
    ++pos;
  }
  long long exp10 = 0;
  if (p < e && (*p == 'e' || *p == 'E')) {
    ++p;
    bool eneg = false;
    if (p < e && (*p == '+' || *p == '-')) eneg = (*p++ == '-');
    for (; p < e; ++p) exp10 = std::min<long long>(exp10 * 10 + (*p - '0'), 1'000'000'000LL);
    if (eneg) exp10 = -exp10;
  }
  const long long magnitude = (first_nonzero < 0) ? -1 : int_digits - first_nonzero - 1 + exp10;
  const double v = magnitude >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return neg ? -v : v;
}

// Decimal number in [b, e) (no leading '+'); e is exactly the end of the number.
inline double to_double(const char* b, const char* e) {
  double v = 0.0;
  const auto r = std::from_chars(b, e, v);
  if (r.ec == std::errc::result_out_of_range) return out_of_range_value(b, e);
  return v;
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 10^k and -10^k side by side, at [2k] and [2k + 1].
struct SignedPowers {
  double p[46] = {};
  constexpr SignedPowers() {
    for (int k = 0; k < 23; ++k) {
      p[2 * k] = kPow10[k];
      p[2 * k + 1] = -kPow10[k];
    }
  }
};
constexpr SignedPowers kSignedPow10;

constexpr std::uint64_t kPow10Int[] = {1,      10,      100,      1000,     10000,
                                       100000, 1000000, 10000000, 100000000};

// w·10^e10, correctly rounded, where a shortcut decides it: a w up to 2^53 with a power of ten
// up to 10^22 (both exact doubles) is one rounded product or quotient (Clinger's fast path);
// otherwise the Eisel–Lemire method (fast_float's, without division), which leaves a few cases
// undecided: false then. w has at most 19 digits.
[[gnu::always_inline]] inline bool decimal_value(std::uint64_t w, long long e10, bool neg,
                                                 double& out) {
  if (w <= (std::uint64_t{1} << 53) && e10 >= -22 && e10 <= 22) {
    const auto d = static_cast<double>(static_cast<std::int64_t>(w));
    // The sign rides on the power: rounding is symmetric, and 0 by -10^k is -0. Signs of a
    // column are often random, so it is taken without a branch.
    const double* pow = kSignedPow10.p + neg;
    out = e10 < 0 ? d / pow[-2 * e10] : d * pow[2 * e10];
    return true;
  }
  if (e10 < -100'000 || e10 > 100'000) return false;
  const fast_float::adjusted_mantissa am =
      fast_float::compute_float<fast_float::binary_format<double>>(e10, w);
  if (am.power2 < 0) return false;
  fast_float::to_float(neg, am, out);
  return true;
}

// Appends the digits at i to mant: up to eight at once from one 64-bit load while eight bytes
// remain (ASCII text: no byte carries into the next), then one at a time.
inline const char* gather_digits(const char* i, const char* te, std::uint64_t& mant) {
  while (te - i >= 8) {
    std::uint64_t w;
    std::memcpy(&w, i, 8);
    // Zero bytes where w holds '0'..'9'.
    const std::uint64_t odd =
        ((w & 0xF0F0F0F0F0F0F0F0) | (((w + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ^
        0x3333333333333333;
    const int k = odd == 0 ? 8 : std::countr_zero(odd) / 8;
    if (k == 0) return i;
    // The k digits moved to the end of eight, '0' in front. mant wraps past 19 digits, which
    // then take from_chars.
    if (k < 8) w = (w << (8 * (8 - k))) | (0x3030303030303030ULL >> (8 * k));
    mant = mant * kPow10Int[k] + fast_float::parse_eight_digits_unrolled(w);
    i += k;
    if (k < 8) return i;
  }
  while (i < te && is_digit(*i)) mant = mant * 10 + static_cast<unsigned>(*i++ - '0');
  return i;
}

// Leftmost number of a token: optional sign, digits with at most one point and a digit after
// it (".5" allowed, "5." reads 5), optional exponent. Returns false when there is none.
// Up to 19 digits form an exact integer w rounded by decimal_value; the rare cases it leaves
// undecided, like longer digit strings, go through from_chars. Correct rounding has one answer,
// so every path gives the same bits.
inline bool first_number(const char* ts, const char* te, double& out, const char*& after) {
  for (const char* q = ts; q < te && !is_sep(*q); ++q) {
    const char c0 = *q;
    if (!is_digit(c0) && c0 != '.' && c0 != '+' && c0 != '-') continue;
    const char* i = q;
    const bool neg = (*i == '-');
    if (*i == '+' || *i == '-') ++i;
    // Digits are gathered into an integer; more than 19 of them could wrap it, and then the
    // exact slow path below takes over.
    std::uint64_t mant = 0;
    const char* ds = i;
    i = gather_digits(i, te, mant);
    const long long int_digits = i - ds;
    const bool has_int = int_digits > 0;
    long long frac = 0;
    if (i + 1 < te && *i == '.' && is_digit(i[1])) {
      const char* fs = ++i;
      i = gather_digits(i, te, mant);
      frac = i - fs;
    } else if (!has_int) {
      continue;
    }
    const long long ndigits = int_digits + frac;
    long long ex = 0;
    if (i < te && (*i == 'e' || *i == 'E')) {
      const char* j = i + 1;
      bool eneg = false;
      if (j < te && (*j == '+' || *j == '-')) eneg = (*j++ == '-');
      if (j < te && is_digit(*j)) {
        while (j < te && is_digit(*j)) {
          ex = std::min<long long>(ex * 10 + (*j - '0'), 1'000'000'000LL);
          ++j;
        }
        if (eneg) ex = -ex;
        i = j;
      }
    }
    after = i;
    if (!(ndigits <= 19 && decimal_value(mant, ex - frac, neg, out)))
      out = to_double(*q == '+' ? q + 1 : q, i);
    if (!std::isfinite(out)) [[unlikely]]
      ++t_nonfinite;
    return true;
  }
  return false;
}

// A token that is the word nan, inf or infinity (any case, optionally signed or in double
// quotes), as programs write values they could not measure: out is NaN and the row that holds
// it is dropped like one whose number is beyond the doubles' range.
inline bool missing_word(const char* ts, const char* te, double& out) {
  const char* e = ts;
  while (e < te && !is_sep(*e)) ++e;
  const char* b = ts;
  if (e - b >= 2 && *b == '"' && e[-1] == '"') {
    ++b;
    --e;
  }
  if (b < e && (*b == '+' || *b == '-')) ++b;
  const auto n = static_cast<std::size_t>(e - b);
  if (n != 3 && n != 8) return false;
  char w[8];
  for (std::size_t i = 0; i < n; ++i) w[i] = static_cast<char>(b[i] | 0x20);
  const std::string_view word(w, n);
  if (word != "nan" && word != "inf" && word != "infinity") return false;
  out = std::numeric_limits<double>::quiet_NaN();
  ++t_nonfinite;
  return true;
}

#if defined(__SSE2__)
// Bit k set where byte k of v, the 16 bytes less '0', is a digit.
inline unsigned digit_mask16(__m128i v) {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(9)), v)));
}
#endif

// Bit k set where byte k of the 16 at t is a digit.
inline unsigned digit_mask16(const char* t) {
#if defined(__SSE2__)
  return digit_mask16(
      _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)), _mm_set1_epi8('0')));
#else
  unsigned m = 0;
  for (unsigned k = 0; k < 16; ++k) m |= unsigned{is_digit(t[k])} << k;
  return m;
#endif
}

// Keeps the top n bytes of a word.
constexpr std::uint64_t kTopBytes[9] = {0,
                                        0xFF00000000000000,
                                        0xFFFF000000000000,
                                        0xFFFFFF0000000000,
                                        0xFFFFFFFF00000000,
                                        0xFFFFFFFFFF000000,
                                        0xFFFFFFFFFFFF0000,
                                        0xFFFFFFFFFFFFFF00,
                                        0xFFFFFFFFFFFFFFFF};

// The value of the 8 bytes of w as digits, the bytes below its top n read as '0'.
inline std::uint64_t top_digits(std::uint64_t w, unsigned n) {
  const std::uint64_t keep = kTopBytes[n];
  return fast_float::parse_eight_digits_unrolled((w & keep) | (0x3030303030303030 & ~keep));
}

inline std::uint64_t load_word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The significand at p (after any sign) from stop, whose bit k is clear where byte k is a
// digit (bits 16 and up set: every run ends in the window): n1 digits, then a point with n2
// digits after it. end is where it stops (the point itself when no digit follows it), known
// the last byte that decided it.
struct Significand {
  unsigned n1, n2, end, known;
};
inline Significand significand_at(const char* p, unsigned stop) {
  Significand s{static_cast<unsigned>(std::countr_zero(stop)), 0, 0, 0};
  s.end = s.known = s.n1;
  if (p[s.end] == '.') {
    s.n2 = static_cast<unsigned>(std::countr_zero(stop >> (s.end + 1)));
    s.known = s.end + 1;  // what follows the point
    if (s.n2 > 0) s.known = s.end += 1 + s.n2;
  }
  return s;
}

// The exponent after an 'e' at p[end]: an optional sign, then ne digits from p[j]. False when
// they may go on past the window or are more than four.
struct Exponent {
  unsigned j, ne;
  bool sign, neg;
};
inline bool exponent_at(const char* p, unsigned end, unsigned stop, Exponent& x) {
  x.j = end + 1;
  const unsigned c = static_cast<unsigned char>(p[x.j]);
  x.neg = c == '-';
  x.sign = ((c - '+') & 0xFDu) == 0;  // '+' or '-'
  x.j += x.sign;
  x.ne = static_cast<unsigned>(std::countr_zero(stop >> x.j));
  return x.j + x.ne < 16 && x.ne <= 4;
}

// The lengths of a number of the common shape at t: its sign byte, digits before and after
// the point, and where the significand ends. Only the digits need a mask; the sign, point and
// exponent are single bytes at positions the digit runs give.
struct Shape {
  unsigned digit, sign, n1, n2, end, digits;
};

inline bool shape_of(const char* t, unsigned digit, Shape& sh) {
  sh.digit = digit;
  sh.sign = t[0] == '-' || t[0] == '+';
  const Significand s = significand_at(t + sh.sign, ~digit >> sh.sign);
  sh.n1 = s.n1;
  sh.n2 = s.n2;
  sh.end = sh.sign + s.end;
  sh.digits = sh.n1 + sh.n2;
  return sh.digits - 1 < 15 && sh.sign + s.known < 16;
}

// The value of the ne (1 to 4) exponent digits at p: the digits at the top of a word, less '0'
// (a byte below '0' after them borrows only from the bytes above it, which are shifted out),
// summed in pairs.
inline int exponent_digits(const char* p, unsigned ne) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  w = (w - 0x30303030u) << (8 * (4 - ne));
  w = (w * 10 + (w >> 8)) & 0x00FF00FF;
  return static_cast<int>((w * 100 + (w >> 16)) & 0xFFFF);
}

// The exponent after the significand and the value of the number.
inline bool finish_number(const char* t, const Shape& sh, std::uint64_t mant, double& out) {
  int ex = 0;
  if ((t[sh.end] | 0x20) == 'e') {
    Exponent x;
    if (!exponent_at(t, sh.end, ~sh.digit, x)) return false;
    if (x.ne > 0) {
      ex = exponent_digits(t + x.j, x.ne);
      if (x.neg) ex = -ex;
    }
  }
  const int e10 = ex - static_cast<int>(sh.n2);
  if (!decimal_value(mant, e10, t[0] == '-', out)) return false;
  // Only a power of ten beyond the exact ones can carry a significand below 2^53 past the
  // doubles' range.
  if (e10 > 22) [[unlikely]]
    if (!std::isfinite(out)) ++t_nonfinite;
  return true;
}

// The number of the common shape at t, as first_number reads it: optional sign, up to 15
// digits with an optional point among them, optionally an exponent of up to four digits,
// all within 16 bytes; [t - 8, t + 32) must be readable. The significand is below 2^53, and
// with a power of ten up to 10^22 both are exact doubles: one product or quotient is then the
// correctly rounded value (Clinger's fast path); other exponents take the Eisel–Lemire method.
// False for any other shape, which first_number reads (the same bits wherever both apply).
inline bool common_number(const char* t, double& out) {
  Shape sh;
  if (!shape_of(t, digit_mask16(t), sh)) return false;
  std::uint64_t mant;
  if (sh.digits + (sh.n2 > 0) <= 8) {
    // The 8 bytes that end with the number; the bytes before the point move up over it.
    std::uint64_t w = load_word(t + sh.end - 8);
    if (sh.n2 > 0) {
      const std::uint64_t below = ~std::uint64_t{0} >> 8 >> (8 * sh.n2);
      w = ((w & below) << 8) | (w & ~(below | (0xFFULL << (8 * (7 - sh.n2)))));
    }
    mant = top_digits(w, sh.digits);
  } else {
    if (sh.n1 > 8 || sh.n2 > 8) return false;
    mant = top_digits(load_word(t + sh.sign + sh.n1 - 8), sh.n1) * kPow10Int[sh.n2] +
           top_digits(load_word(t + sh.end - 8), sh.n2);
  }
  return finish_number(t, sh, mant, out);
}

#if defined(VELTRANO_LOADER_SSSE3)
// Byte constants and nibble tables of the AVX2 scanner, 32 bytes each.
struct alignas(32) Splat {
  unsigned char b[32];
};
constexpr Splat splat(unsigned char c) {
  Splat s{};
  for (auto& x : s.b) x = c;
  return s;
}
// Classes of a byte, from its low and high nibble (twice, for both halves of a 32-byte
// register). For the shape of a number: digit 1, point 2, e or E 4, sign 8. The separators
// take the four high bits, one for each run of them by high nibble: '\t'..'\r' 16,
// '\x1c'..'\x1f' 32, ' ' and ',' 64, ';' 128. Anything else is 0.
enum : unsigned char { kDigitClass = 1, kPointClass = 2, kExpClass = 4, kSignClass = 8 };
constexpr Splat nibble_classes(bool high) {
  Splat s{};
  for (int i = 0; i < 32; ++i) {
    const int n = i % 16;
    unsigned c = 0;
    if (high) {
      c = n == 3               ? kDigitClass | 128
          : n == 2             ? kPointClass | kSignClass | 64
          : (n == 4 || n == 6) ? kExpClass
          : n == 0             ? 16
          : n == 1             ? 32
                               : 0;
    } else {
      if (n <= 9) c |= kDigitClass;
      if (n == 0xE) c |= kPointClass;
      if (n == 5) c |= kExpClass;
      if (n == 0xB || n == 0xD) c |= kSignClass;
      if (n >= 9 && n <= 0xD) c |= 16;
      if (n >= 0xC) c |= 32;
      if (n == 0 || n == 0xC) c |= 64;
      if (n == 0xB) c |= 128;
    }
    s.b[i] = static_cast<unsigned char>(c);
  }
  return s;
}
// Among the separators of high nibble 0, the line ends '\n' and '\r', by their low nibble.
constexpr Splat line_end_nibbles() {
  Splat s{};
  for (int i = 0; i < 32; ++i) s.b[i] = (i % 16 == 0xA || i % 16 == 0xD) ? 16 : 0;
  return s;
}
enum SplatIndex { kZero, kNibble, kLowClasses, kHighClasses, kLineEnds, kTopBit, kSigns };
constexpr Splat kSplats[] = {splat('0'),           splat(0x0F),        nibble_classes(false),
                             nibble_classes(true), line_end_nibbles(), splat(0x70),
                             splat(kSignClass)};
[[gnu::target("avx2")]] inline __m256i splat256(SplatIndex i) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(kSplats[i].b));
}
inline __m128i splat128(SplatIndex i) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kSplats[i].b));
}

// Byte shuffles of the AVX2 reader, one for each (n1, n2): the n1 digits before the point and
// the n2 after it (the window starts after the sign) moved to the top of 16 bytes without the
// point, the rest zero.
struct Shuffles {
  alignas(16) unsigned char row[16][16][16];
  constexpr Shuffles() : row{} {
    for (int n1 = 0; n1 < 16; ++n1) {
      for (int n2 = 0; n2 < 16; ++n2) {
        for (int i = 0; i < 16; ++i) {
          const int k = i - (16 - n1 - n2);  // the digit that lands at i
          const int from = k < n1 ? k : k + 1;
          row[n1][n2][i] = static_cast<unsigned char>(k < 0 || from > 15 ? 0x80 : from);
        }
      }
    }
  }
};
constexpr Shuffles kShuffles;

// Numbers whose power of ten lies beyond the exact doubles, out of line.
[[gnu::noinline]] inline bool far_number(std::uint64_t mant, int e10, bool neg, double& out) {
  if (!decimal_value(mant, e10, neg, out)) return false;
  if (!std::isfinite(out)) ++t_nonfinite;
  return true;
}

// The shape of the last number read in a column, kept so that the next one, most often of
// the same shape, needs no measuring: the classes of its bytes up to the last one measured
// decide every step of learn_shape, so a number with the same classes there has the same
// lengths, and only its digits and signs are read.
struct alignas(64) ShapeMemo {  // 64 bytes: its place in an array is one shift
  __m128i classes;
  __m128i shuffle;
  // The exponent's bytes (its sign and digits, elen in all) in the word loaded after the 'e',
  // as last read: the same bytes give the same power of ten.
  std::uint64_t eword = ~std::uint64_t{0};
  unsigned care = 1u << 16;  // the bytes compared; nothing learned yet: never equal
  int e10 = 0;               // the exponent's power of ten (mode 2)
  // The row of the last number of another shape, and how many rows in a row had one.
  std::uint32_t miss_row = 0;
  unsigned char misses = 0;
  unsigned char edig = 0;   // the first exponent digit; 0: no exponent
  unsigned char ne = 0;     // exponent digits
  unsigned char esign = 0;  // the exponent's sign; 0: none
  unsigned char ebeg = 0;   // the byte after the 'e'
  unsigned char elen = 0;
  unsigned char n2 = 0;  // digits after the point
  // How the significand meets its power of ten: 0 the quotient by the one at pow in
  // kSignedPow10, 1 the product, 2 beyond the exact powers (10^e10).
  unsigned char mode = 0;
  unsigned char pow = 0;
};

// The power of ten of the memo's exponent, read from the bytes at u: the place and the mode.
[[gnu::target("avx2,bmi,bmi2")]] inline void read_exponent(const char* u, std::uint64_t word,
                                                           ShapeMemo& m) {
  const int ex = exponent_digits(u + m.edig, m.ne);
  const int e10 = (u[m.esign] == '-' ? -ex : ex) - m.n2;  // no sign: u[0], a digit or point
  m.eword = word;
  m.e10 = e10;
  if (static_cast<unsigned>(e10 + 22) <= 44) {
    m.mode = e10 < 0 ? 0 : 1;
    m.pow = static_cast<unsigned char>(2 * (e10 < 0 ? -e10 : e10));
  } else {
    m.mode = 2;
  }
}

// The number of the memo's shape in the window u after its sign (raw: the window's bytes),
// gathered by one byte shuffle and summed in pairs, fours and eights by multiply-adds. The
// significand has at most 15 digits, so over a power of ten up to 10^22 it is one exact
// quotient or product (Clinger's fast path); other exponents take the Eisel–Lemire method.
[[gnu::target("avx2,bmi,bmi2")]] inline bool memo_value(const char* u, __m128i raw, ShapeMemo& m,
                                                        bool neg, double& out) {
  const __m128i v = _mm_shuffle_epi8(_mm_sub_epi8(raw, splat128(kZero)), m.shuffle);
  const __m128i pairs = _mm_maddubs_epi16(v, _mm_set1_epi16(0x010A));       // 10, 1
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // 100, 1
  const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));
  // The two halves of eight digits as doubles, the first times 10^8: both are exact integers
  // below 2^53, so their sum is the significand exactly.
  const __m128d halves = _mm_mul_pd(_mm_cvtepi32_pd(eights), _mm_set_pd(1.0, 1e8));
  const double d = _mm_cvtsd_f64(_mm_add_sd(halves, _mm_unpackhi_pd(halves, halves)));
  const double* pow = kSignedPow10.p + neg;
  if (m.edig == 0) [[likely]] {
    out = d / pow[m.pow];
    return true;
  }
  const std::uint64_t word = _bzhi_u64(load_word(u + m.ebeg), 8u * m.elen);
  if (word != m.eword) [[unlikely]]
    read_exponent(u, word, m);
  if (m.mode == 0) [[likely]] {
    out = d / pow[m.pow];
    return true;
  }
  if (m.mode == 1) {
    out = d * pow[m.pow];
    return true;
  }
  double far;
  if (!far_number(static_cast<std::uint64_t>(d), m.e10, neg, far)) return false;
  out = far;
  return true;
}

// Measures the number in the window u (classes cls) and keeps its shape: optional digits, a
// point with optional digits, 1 to 15 digits in all, an optional exponent of up to 4 digits,
// all within the 16 bytes, as first_number reads it. False for any other shape, which
// first_number reads (the same bits wherever both apply).
[[gnu::target("avx2,bmi,bmi2")]] inline bool learn_shape(const char* u, __m128i cls, ShapeMemo& m) {
  const unsigned stop = ~static_cast<unsigned>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_and_si128(cls, _mm_set1_epi8(kDigitClass)), _mm_set1_epi8(kDigitClass))));
  const Significand s = significand_at(u, stop);
  if (s.n1 + s.n2 - 1 >= 15 || s.known >= 16) return false;
  unsigned last = s.known, edig = 0, ne = 0, esign = 0;
  if ((static_cast<unsigned char>(u[s.end]) | 0x20) == 'e') {
    Exponent x;
    if (!exponent_at(u, s.end, stop, x)) return false;
    last = x.j + x.ne;
    if (x.ne > 0) {
      edig = x.j;
      ne = x.ne;
      esign = x.sign ? s.end + 1 : 0;
    }
  }
  m.classes = cls;
  m.shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffles.row[s.n1][s.n2]));
  m.care = (2u << last) - 1;
  m.edig = static_cast<unsigned char>(edig);
  m.ne = static_cast<unsigned char>(ne);
  m.esign = static_cast<unsigned char>(esign);
  m.n2 = static_cast<unsigned char>(s.n2);
  m.mode = 0;
  m.pow = static_cast<unsigned char>(2 * s.n2);
  if (edig != 0) {
    m.ebeg = static_cast<unsigned char>(s.end + 1);
    m.elen = static_cast<unsigned char>(edig + ne - m.ebeg);  // sign and digits
    m.eword = ~std::uint64_t{0};                              // read at first
  }
  return true;
}

// A number unlike the memo's shape, read by its own measure. A column keeps a shape that most
// of its numbers have, even when a few have others (columns written with the fewest digits
// mix a few shapes): the memo takes a new shape only after kMisses rows in a row without its
// own. row: the rows read so far.
inline constexpr unsigned kMisses = 4;
[[gnu::target("avx2,bmi,bmi2"), gnu::noinline]] inline bool unlike_number(
    const char* u, __m128i raw, __m128i cls, ShapeMemo& m, std::size_t row, bool neg, double& out) {
  const auto r = static_cast<std::uint32_t>(row);
  m.misses = r == m.miss_row + 1 ? m.misses + 1 : 1;
  m.miss_row = r;
  if (m.misses >= kMisses) {
    if (!learn_shape(u, cls, m)) return false;
    m.misses = 0;
    return memo_value(u, raw, m, neg, out);
  }
  ShapeMemo once;
  return learn_shape(u, cls, once) && memo_value(u, raw, once, neg, out);
}

// The number of the common shape at t, through its column's memo; c holds the classes of the
// bytes from t on, sign is 1 when t[0] is a sign, and [t - 8, t + 32) must be readable. False
// for any other shape.
[[gnu::target("avx2,bmi,bmi2")]] inline bool memo_number(const char* t, const unsigned char* c,
                                                         unsigned sign, ShapeMemo& m,
                                                         const std::size_t& row, double& out) {
  const unsigned c0 = static_cast<unsigned char>(t[0]);
  const char* u = t + sign;
  const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
  const __m128i cls = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + sign));
  const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(cls, m.classes)));
  if ((same & m.care) != m.care) [[unlikely]] {
    return unlike_number(u, raw, cls, m, row, c0 == '-', out);
  }
  return memo_value(u, raw, m, c0 == '-', out);
}

// The classes of the 64 bytes at p into cls, with the bit masks of the separators and of the
// line ends among them (the same as classify64's), and of the signs.
[[gnu::target("avx2")]] inline void classes64_avx2(const char* p, unsigned char* cls,
                                                   std::uint64_t& sep, std::uint64_t& eol,
                                                   std::uint64_t& signs) {
  sep = 0;
  eol = 0;
  signs = 0;
  for (int k = 0; k < 2; ++k) {
    const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    const __m256i nib = splat256(kNibble);
    const __m256i lo = _mm256_and_si256(raw, nib);
    const __m256i c =
        _mm256_and_si256(_mm256_shuffle_epi8(splat256(kLowClasses), lo),
                         _mm256_shuffle_epi8(splat256(kHighClasses),
                                             _mm256_and_si256(_mm256_srli_epi16(raw, 4), nib)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(cls + 32 * k), c);
    // A class of 16 or more is a separator: adding 0x70 sets its top bit.
    const __m256i top = splat256(kTopBit);
    const __m256i s = _mm256_adds_epu8(c, top);
    const __m256i l =
        _mm256_adds_epu8(_mm256_and_si256(c, _mm256_shuffle_epi8(splat256(kLineEnds), lo)), top);
    sep |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(s))} << (32 * k);
    eol |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(l))} << (32 * k);
    const __m256i g = _mm256_cmpeq_epi8(c, splat256(kSigns));
    signs |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(g))} << (32 * k);
  }
}
#endif

// Whether [b, e) is all ASCII and whether it holds a comma, in one pass.
struct TextFacts {
  bool ascii, comma;
};
inline TextFacts text_facts_plain(const char* b, const char* e) {
  const char* p = b;
  unsigned char high = 0;
  bool comma = false;
#if defined(__SSE2__)
  __m128i acc = _mm_setzero_si128(), com = _mm_setzero_si128();
  for (; e - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    acc = _mm_or_si128(acc, v);
    com = _mm_or_si128(com, _mm_cmpeq_epi8(v, _mm_set1_epi8(',')));
  }
  high = _mm_movemask_epi8(acc) != 0;
  comma = _mm_movemask_epi8(com) != 0;
#endif
  for (; p < e; ++p) {
    high |= static_cast<unsigned char>(*p) >> 7;
    comma |= *p == ',';
  }
  return {high == 0, comma};
}
#if defined(VELTRANO_LOADER_SSSE3)
[[gnu::target("avx2")]] inline TextFacts text_facts_avx2(const char* b, const char* e) {
  const char* p = b;
  __m256i acc = _mm256_setzero_si256(), com = _mm256_setzero_si256();
  const __m256i comma = _mm256_set1_epi8(',');
  for (; e - p >= 64; p += 64) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    acc = _mm256_or_si256(acc, _mm256_or_si256(v0, v1));
    com = _mm256_or_si256(
        com, _mm256_or_si256(_mm256_cmpeq_epi8(v0, comma), _mm256_cmpeq_epi8(v1, comma)));
  }
  const TextFacts rest = text_facts_plain(p, e);
  return {rest.ascii && _mm256_movemask_epi8(acc) == 0,
          rest.comma || _mm256_movemask_epi8(com) != 0};
}
#endif

// The facts of [b, e) by the widest reader the processor has (VELTRANO_SIMD=sse2: the plain).
inline TextFacts scan_facts(const char* b, const char* e) {
#if defined(VELTRANO_LOADER_SSSE3)
  if (numeric::simd_level() != numeric::SimdLevel::Sse2) return text_facts_avx2(b, e);
#endif
  return text_facts_plain(b, e);
}

// A comma between two digits is a decimal separator: rewrite it as a point.
inline void decimal_commas(char* b, char* e) {
  for (char* p = b; p < e;) {
    p = static_cast<char*>(std::memchr(p, ',', static_cast<std::size_t>(e - p)));
    if (!p) break;
    if (p > b && p + 1 < e && is_digit(p[-1]) && is_digit(p[1])) *p = '.';
    ++p;
  }
}

// Bit k of sep set where byte k of the 64 at p is a separator, of eol where it ends a line.
inline void classify64(const char* p, std::uint64_t& sep, std::uint64_t& eol) {
#if defined(__SSE2__)
  sep = 0;
  eol = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // '\t'..'\r', '\x1c'..' ', ';' and ','; ASCII, so signed comparisons hold.
    const __m128i ctl = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('\t' - 1)),
                                      _mm_cmplt_epi8(c, _mm_set1_epi8('\r' + 1)));
    const __m128i blank = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('\x1c' - 1)),
                                        _mm_cmplt_epi8(c, _mm_set1_epi8(' ' + 1)));
    const __m128i punct =
        _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(';')), _mm_cmpeq_epi8(c, _mm_set1_epi8(',')));
    const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('\n')),
                                      _mm_cmpeq_epi8(c, _mm_set1_epi8('\r')));
    const auto s =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(ctl, blank), punct)));
    const auto l = static_cast<unsigned>(_mm_movemask_epi8(ends));
    sep |= std::uint64_t{s} << (16 * k);
    eol |= std::uint64_t{l} << (16 * k);
  }
#else
  sep = 0;
  eol = 0;
  for (unsigned k = 0; k < 64; ++k) {
    sep |= std::uint64_t{is_sep(p[k])} << k;
    eol |= std::uint64_t{is_eol(p[k])} << k;
  }
#endif
}

}  // namespace veltrano::experimental::text_numbers
