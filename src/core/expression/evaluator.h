#pragma once

// Evaluation of a parsed expression over numbers, sample arrays and grids.

#include "core/expression/ast.h"
#include "core/parser_engine.h"

namespace veltrano::expression {

// What a name can stand for during one evaluation: the variables, then the parameters (deferred
// entries are unresolved and fail when used), then the name table.
struct Budget {
  double work = 0;     // element operations done
  double created = 0;  // elements of arrays the text made (np.linspace, …)
};

struct Scope {
  const Value* x = nullptr;
  const Value* y = nullptr;
  const ParameterSet* params = nullptr;
  Budget* budget = nullptr;  // shared by several evaluations; null: one of its own
};

// Evaluates the tree. Over arrays the work is done in cache-sized blocks of elements; the result
// is the same as one evaluation over the whole arrays. Throws UserError.
Value evaluate(const Node& root, const Scope& scope);

// Real element-wise expressions over arrays are compiled into element loops run over tiles
// (see evaluator.cpp); switching that off leaves everything to the general evaluation, for
// tests that compare the two. Returns the previous setting.
bool set_tiled_evaluation(bool on);

}  // namespace veltrano::expression
