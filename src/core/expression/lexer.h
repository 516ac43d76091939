#pragma once

// Tokens of the expression language.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veltrano::expression {

enum class Tok {
  Number,     // value in number
  Imaginary,  // 1j: value in number
  Name,
  Text,
  Plus,
  Minus,
  Star,
  StarStar,
  Slash,
  SlashSlash,
  Percent,
  Less,
  LessEq,
  Greater,
  GreaterEq,
  EqEq,
  NotEq,
  LParen,
  RParen,
  Comma,
  Dot,
  End
};

struct Token {
  Tok kind = Tok::End;
  std::string text;        // names and texts; the spelling of other tokens
  double number = 0;       // numbers
  std::size_t column = 1;  // 1-based position in characters
};

// Splits an expression into tokens; throws UserError on a character that belongs to no token.
std::vector<Token> tokenize(std::string_view src);

// The description of a token for messages ("fim da expressão", "')'", "nome 'x'").
std::string describe(const Token& t);

}  // namespace veltrano::expression
