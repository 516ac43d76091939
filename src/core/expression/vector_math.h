#pragma once

// Element-wise elementary functions over whole blocks through the C library's vector variants
// (glibc's libmvec, 4 doubles per call with AVX2) where the processor has them.

#include <cstddef>

#include "core/expression/functions.h"
#include "core/expression/simd.h"

namespace veltrano::expression {

// out[i] = fn(step(in[i])) for i < n, the step rounded as in its own loop; false when fn has no
// vector variant here (nothing written).
bool vector_apply(Fn fn, const double* in, double* out, std::ptrdiff_t n, const PreStep& step = {});
// The same followed by an operation on each result, in the same loop.
bool vector_apply_post(Fn fn, const double* in, double* out, std::ptrdiff_t n, const PreStep& step,
                       const PostStep& post);

// out[i] = fn(f(a[i], b[i])) with the FusedOp computed in the function's loop, rounded as in its
// own loop; false when fn has no vector variant here (nothing written).
bool vector_apply_fused(Fn fn, const FusedOp& f, const double* a, const double* b, double* out,
                        std::ptrdiff_t n);

}  // namespace veltrano::expression
