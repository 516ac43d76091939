#pragma once

// Recursive-descent parser of the expression language.

#include <cstddef>
#include <string_view>

#include "core/expression/ast.h"

namespace veltrano::expression {

// Deepest nesting of parentheses, calls, signs and powers an expression may have.
inline constexpr int kMaxNesting = 100;
// Longest expression text accepted, in bytes (it bounds the memory of the tree).
inline constexpr std::size_t kMaxLength = std::size_t{1} << 20;

// Parses a whole expression; throws UserError ("erro de sintaxe na posição N: ...").
NodePtr parse_expression(std::string_view text);

}  // namespace veltrano::expression
