#pragma once

// Real element-wise expressions as straight-line programs run tile by tile. The evaluator
// compiles a program (the instructions below, in evaluation order, with buffer slots for the
// temporaries); fuse folds its cheap steps into the loops that consume them and run executes it.
// Every element sees the operations of the general evaluation in its order, so the bits are the
// same.

#include <Eigen/Core>
#include <vector>

#include "core/expression/functions.h"
#include "core/expression/simd.h"

namespace veltrano::expression::tiles {

struct Operand {
  int reg = -1;  // instruction whose result it is; -1: the number num
  double num = 0;
};
enum class TileOp {
  Input,
  Arith,
  Unary,
  Call,
  PowScalar,
  Pow,
  FloorDiv,
  Mod,
  Fill,
  Copy,
  Fused,
  Absorbed
};
struct Instr {
  TileOp op = TileOp::Input;
  ElemOp arith = ElemOp::Add;
  ElemUnary unary = ElemUnary::Sqrt;
  FusedOp fused;
  PreStep pre;             // of a Call
  bool fused_arg = false;  // a Call whose argument is fused(a, b)
  // A Call's result combined with c in its loop (when post.on; its other and num come from
  // c as the program runs).
  PostStep post;
  Operand c;
  Fn fn = Fn::Sin;
  Operand a, b;
  const double* input = nullptr;  // whole array of an Input
  int slot = -1;                  // buffer of its result (inputs have none)
};

// Elements per tile: a multiple of the vector width, so that the same elements fall on the
// vector and the scalar paths of a function as in blocks of the general evaluation; small
// enough that the temporaries stay in the first cache level.
constexpr Eigen::Index kTile = 2048;

// Cheap steps folded into the loop that consumes them, with the same operations per element
// (so the same bits): squares feeding an arithmetic operation and a square root right after
// it become one Fused loop; a negation, an operation with a number or a Fused loop of two
// arrays right before a function, and an operation on its result right after it, go into
// the function's loop. An instruction is absorbed only when its result has no other use,
// and only while nothing in between writes the buffer holding its own operand.
void fuse(std::vector<Instr>& code);

// The program over total elements, the last instruction writing into out; slots: the number of
// temporary buffers its instructions use.
void run(const std::vector<Instr>& code, int slots, Eigen::Index total, double* out);

}  // namespace veltrano::expression::tiles
