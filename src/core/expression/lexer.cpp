/*
 * Turns expression text into a flat list of tokens in one left-to-right pass. The main loop tries
 * blanks, numbers, names, quoted texts and operators in that order, and moves two counters
 * together: a byte offset for slicing the UTF-8 input and a character column for messages. A
 * character that fits no branch, or bytes that are not valid UTF-8, end the pass with a UserError,
 * so callers get a complete list or none. A complete list ends with an End token, which the parser
 * relies on to stop.
 */
#include "core/expression/lexer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/user_error.h"

namespace veltrano::expression {
namespace {

// Decodes one UTF-8 code point at s[i]; returns its length, 0 when malformed.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) {
  // Needs i < s.size(), which the loops in tokenize check first. The lead byte gives the length
  // and the top bits, and each following byte adds six more. For é, bytes C3 A9: 0xC3 & 0x1F is 3,
  // then (3 << 6) | 0x29 is 0xE9.
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  if (b < 0x80) {
    cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    cp = b & 0x1F;
    len = 2;
  } else if ((b & 0xF0) == 0xE0) {
    cp = b & 0x0F;
    len = 3;
  } else if ((b & 0xF8) == 0xF0) {
    cp = b & 0x07;
    len = 4;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // The smallest value that needs each length, indexed by len. Without it one character could be
  // spelled in several ways: C0 AF decodes to 0x2F, below 0x80, and is refused.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Letters outside ASCII: the alphabetic blocks of the scripts users write names in. Signs,
// punctuation and super/subscripts inside those blocks are not letters.
bool is_unicode_letter(char32_t c) {
  // ASCII is left to is_ascii_letter, which the callers test as well. Combining accents are in
  // none of the ranges below, so é as one code point is a letter, but e followed by U+0301 is not
  // a name.
  if (c < 0x80) return false;
  if (c == 0xAA || c == 0xB5 || c == 0xBA) return true;
  if (c >= 0xC0 && c <= 0x24F) return c != 0xD7 && c != 0xF7;
  if (c >= 0x250 && c <= 0x2AF) return true;  // IPA
  if (c >= 0x370 && c <= 0x3FF)               // Greek
    return c != 0x375 && c != 0x37E && c != 0x384 && c != 0x385 && c != 0x387 && c != 0x3F6 &&
           !(c >= 0x378 && c <= 0x37A) && !(c >= 0x380 && c <= 0x383) && c != 0x38B && c != 0x38D &&
           c != 0x3A2;
  if (c >= 0x400 && c <= 0x52F) return !(c >= 0x482 && c <= 0x489);  // Cyrillic
  if (c >= 0x531 && c <= 0x556) return true;                         // Armenian
  if (c >= 0x561 && c <= 0x587) return true;
  if (c >= 0x5D0 && c <= 0x5EA) return true;    // Hebrew
  if (c >= 0x620 && c <= 0x64A) return true;    // Arabic
  if (c >= 0x1E00 && c <= 0x1FBC) return true;  // Latin and Greek extended
  if ((c >= 0x1FC2 && c <= 0x1FCC) || (c >= 0x1FD0 && c <= 0x1FDB) ||
      (c >= 0x1FE0 && c <= 0x1FEC) || (c >= 0x1FF2 && c <= 0x1FFC))
    return true;
  // Letterlike symbols: ℂ ℏ ℓ ℕ ℝ ℤ Ω Å ℵ …
  if (c == 0x2102 || c == 0x2107 || (c >= 0x210A && c <= 0x2113) || c == 0x2115 ||
      (c >= 0x2119 && c <= 0x211D) || c == 0x2124 || c == 0x2126 || c == 0x2128 ||
      (c >= 0x212A && c <= 0x212D) || (c >= 0x212F && c <= 0x2139))
    return true;
  if (c >= 0x0905 && c <= 0x0939) return true;  // Devanagari
  if (c >= 0x0E01 && c <= 0x0E30) return true;  // Thai
  if (c >= 0x10D0 && c <= 0x10FA) return true;  // Georgian
  if (c >= 0x3041 && c <= 0x3096) return true;  // Hiragana
  if (c >= 0x30A1 && c <= 0x30FA) return true;  // Katakana
  if (c >= 0x4E00 && c <= 0x9FFF) return true;  // CJK
  if (c >= 0xAC00 && c <= 0xD7A3) return true;  // Hangul
  return false;
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters that can't be seen in a message are named by their code (U+00A0).
bool invisible(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || (c >= 0x2000 && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF;
}

std::string code_point(char32_t c) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "U+";
  const int digits = c > 0xFFFF ? 6 : 4;
  for (int k = digits - 1; k >= 0; --k) out += hex[(c >> (4 * k)) & 0xF];
  return out;
}

[[noreturn]] void fail(std::size_t column, const std::string& what) {
  throw UserError("erro de sintaxe na posição " + std::to_string(column) + ": " + what);
}

// from_chars leaves the value untouched when out of range; the literal then means +inf or 0.
double number_value(std::string_view lit) {
  double v = 0;
  auto [ptr, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), v);
  (void)ptr;
  if (ec == std::errc()) return v;
  // Decimal magnitude: position of the first significant digit plus the exponent.
  std::size_t epos = lit.find_first_of("eE");
  std::string_view mant = lit.substr(0, epos);
  long long exp10 = 0;
  if (epos != std::string_view::npos) {
    std::string_view e = lit.substr(epos + 1);
    bool neg = !e.empty() && e[0] == '-';
    if (!e.empty() && (e[0] == '-' || e[0] == '+')) e.remove_prefix(1);
    // The cap keeps the sum from overflowing however many digits the exponent has. It is still far
    // above the digit count that kMaxLength allows, so the sign tested at the end stays right.
    for (char c : e) exp10 = std::min<long long>(exp10 * 10 + (c - '0'), 1000000000LL);
    if (neg) exp10 = -exp10;
  }
  std::size_t dot = mant.find('.');
  std::size_t int_digits = dot == std::string_view::npos ? mant.size() : dot;
  long long first = 0;
  bool found = false;
  long long idx = 0;
  // Finds first so that the mantissa equals 0.d... times 10^first: 12 gives 2, and 0.001 gives 1 -
  // 3 = -2.
  for (std::size_t k = 0; k < mant.size(); ++k) {
    if (mant[k] == '.') continue;
    if (mant[k] != '0') {
      first = static_cast<long long>(int_digits) - idx;
      found = true;
      break;
    }
    ++idx;
  }
  if (!found) return 0.0;
  // The sign is enough, since a value out of range is far from 1. 1e400 gives 1 + 400, so
  // infinity; 0.001e-400 gives -2 - 400, so 0.
  return first + exp10 > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

std::string describe(const Token& t) {
  switch (t.kind) {
    case Tok::End:
      return "fim da expressão";
    case Tok::Name:
      return "nome '" + t.text + "'";
    case Tok::Number:
    case Tok::Imaginary:
      return "número " + t.text;
    case Tok::Text:
      return "texto";
    default:
      return "'" + t.text + "'";
  }
}

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  std::size_t column = 1;  // in characters
  // For operators only: adding len to both counters is right because they are ASCII, one byte per
  // character. The text is cut out before i moves.
  auto push = [&](Tok k, std::size_t len, std::size_t col) {
    Token t;
    t.kind = k;
    t.text = std::string(s.substr(i, len));
    t.column = col;
    out.push_back(std::move(t));
    i += len;
    column += len;
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
      ++i;
      ++column;
      continue;
    }
    // A point starts a number only if a digit follows; otherwise it is a Dot token. So np.pi gives
    // Name, Dot, Name, while np.5 gives a Name and the number .5.
    if (is_digit(c) || (c == '.' && i + 1 < s.size() && is_digit(s[i + 1]))) {
      std::size_t j = i;
      while (j < s.size() && is_digit(s[j])) ++j;
      if (j < s.size() && s[j] == '.') {
        ++j;
        while (j < s.size() && is_digit(s[j])) ++j;
      }
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        // An e after a number has to be an exponent, so 2ex is an error here rather than 2
        // followed by a name. The position is where the missing digit belongs: 1e+ at column 1
        // reports 4.
        if (k >= s.size() || !is_digit(s[k]))
          fail(column + (k - i), "expoente incompleto no número");
        while (k < s.size() && is_digit(s[k])) ++k;
        j = k;
      }
      Token t;
      t.text = std::string(s.substr(i, j - i));
      // Converted before the j is added, because number_value may read all that follows the e as
      // digits.
      t.number = number_value(t.text);
      t.column = column;
      t.kind = Tok::Number;
      if (j < s.size() && (s[j] == 'j' || s[j] == 'J')) {
        t.kind = Tok::Imaginary;
        t.text += s[j];
        ++j;
      }
      column += j - i;
      i = j;
      out.push_back(std::move(t));
      continue;
    }
    char32_t cp = 0;
    std::size_t len = decode_utf8(s, i, cp);
    if (len == 0) fail(column, "texto com codificação inválida (UTF-8)");
    if (is_ascii_letter(c) || is_unicode_letter(cp)) {
      Token t;
      t.kind = Tok::Name;
      t.column = column;
      std::size_t j = i;
      while (j < s.size()) {
        char32_t q = 0;
        std::size_t l = decode_utf8(s, j, q);
        if (l == 0) fail(column, "texto com codificação inválida (UTF-8)");
        // Digits need no test for the first place, since a leading digit was taken as a number
        // above. x² stops after x, and the next round rejects ² at column 2.
        if (!(is_ascii_letter(s[j]) || is_digit(s[j]) || is_unicode_letter(q))) break;
        j += l;
        ++column;
      }
      t.text = std::string(s.substr(i, j - i));
      i = j;
      out.push_back(std::move(t));
      continue;
    }
    if (c == '\'' || c == '"') {
      Token t;
      t.kind = Tok::Text;
      t.column = column;
      // There are no escapes: a backslash is kept as it is, and the text ends at the first quote
      // of the opening kind. The other kind may appear inside.
      std::size_t j = i + 1;
      std::size_t col = column + 1;
      bool closed = false;
      while (j < s.size()) {
        if (s[j] == c) {
          closed = true;
          ++j;
          break;
        }
        char32_t q = 0;
        std::size_t l = decode_utf8(s, j, q);
        if (l == 0) fail(col, "texto com codificação inválida (UTF-8)");
        t.text.append(s.substr(j, l));
        j += l;
        ++col;
      }
      if (!closed) fail(column, "texto sem aspas de fechamento");
      i = j;
      // Counts the closing quote: 'ab' at column 1 leaves col at 4, so the next token is at 5.
      column = col + 1;
      out.push_back(std::move(t));
      continue;
    }
    // One byte of lookahead lets the longer operator win: *** becomes StarStar, then Star. At the
    // end of the input the null character matches no operator.
    const char n = i + 1 < s.size() ? s[i + 1] : '\0';
    const std::size_t col = column;
    switch (c) {
      case '+':
        push(Tok::Plus, 1, col);
        break;
      case '-':
        push(Tok::Minus, 1, col);
        break;
      case '*':
        n == '*' ? push(Tok::StarStar, 2, col) : push(Tok::Star, 1, col);
        break;
      case '/':
        n == '/' ? push(Tok::SlashSlash, 2, col) : push(Tok::Slash, 1, col);
        break;
      case '%':
        push(Tok::Percent, 1, col);
        break;
      case '<':
        n == '=' ? push(Tok::LessEq, 2, col) : push(Tok::Less, 1, col);
        break;
      case '>':
        n == '=' ? push(Tok::GreaterEq, 2, col) : push(Tok::Greater, 1, col);
        break;
      case '(':
        push(Tok::LParen, 1, col);
        break;
      case ')':
        push(Tok::RParen, 1, col);
        break;
      case ',':
        push(Tok::Comma, 1, col);
        break;
      case '.':
        push(Tok::Dot, 1, col);
        break;
      case '=':
        if (n == '=') {
          push(Tok::EqEq, 2, col);
          break;
        }
        fail(col, "atribuição ('=') não é permitida em expressões");
      case '!':
        if (n == '=') {
          push(Tok::NotEq, 2, col);
          break;
        }
        // A lone ! is no operator and gets the message for an invalid character.
        [[fallthrough]];
      default: {
        std::string what = "caractere inválido ";
        if (invisible(cp)) {
          what += code_point(cp);
        } else {
          what += '\'';
          what += s.substr(i, len);
          what += '\'';
        }
        fail(col, what);
      }
    }
  }
  // The column is one past the last character, so 1+ reports its missing operand at position 3.
  Token end;
  end.kind = Tok::End;
  end.column = column;
  out.push_back(end);
  return out;
}

}  // namespace veltrano::expression
