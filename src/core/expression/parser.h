#pragma once

// Recursive-descent parser of the expression language.

#include <string_view>

#include "core/expression/ast.h"

namespace veltrano::expression {

// Deepest nesting of parentheses, calls, signs and powers an expression may have.
inline constexpr int kMaxNesting = 100;

// Parses a whole expression; throws UserError ("erro de sintaxe na posição N: ...").
NodePtr parse_expression(std::string_view text);

}  // namespace veltrano::expression
