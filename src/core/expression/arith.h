#pragma once

// Arithmetic, powers and comparisons of evaluation values: over plain numbers with errors
// where an array would give inf or NaN, over arrays element by element (IEEE 754).

#include "core/expression/ast.h"
#include "core/expression/kernels.h"

namespace veltrano::expression {

V scalar_arith(BinOp op, const V& a, const V& b);
V scalar_pow(const V& a, const V& b);
V array_arith(BinOp op, const V& a, const V& b);
V array_pow(const V& a, const V& b);
V compare(CmpOp op, const V& a, const V& b);

}  // namespace veltrano::expression
