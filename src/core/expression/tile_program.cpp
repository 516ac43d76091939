#include "core/expression/tile_program.h"

#include <algorithm>
#include <cmath>

#include "core/expression/kernels.h"
#include "core/expression/vector_math.h"

namespace veltrano::expression::tiles {

using Eigen::Index;

namespace {

template <class F>
void tile_map2(const Instr& in, const double* pa, const double* pb, double* o, Index n, F f) {
  if (pa != nullptr && pb != nullptr) {
    for (Index i = 0; i < n; ++i) o[i] = f(pa[i], pb[i]);
  } else if (pa != nullptr) {
    for (Index i = 0; i < n; ++i) o[i] = f(pa[i], in.b.num);
  } else {
    for (Index i = 0; i < n; ++i) o[i] = f(in.a.num, pb[i]);
  }
}

}  // namespace

void fuse(std::vector<Instr>& code) {
  std::vector<int> uses(code.size(), 0);
  for (const Instr& in : code) {
    if (in.a.reg >= 0) ++uses[static_cast<std::size_t>(in.a.reg)];
    if (in.b.reg >= 0) ++uses[static_cast<std::size_t>(in.b.reg)];
  }
  // Whether the buffer holding o at instruction k still holds it at instruction i.
  const auto intact = [&](const Operand& o, std::size_t k, std::size_t i) {
    const int kept = code[static_cast<std::size_t>(o.reg)].slot;
    for (std::size_t m = k + 1; m < i; ++m) {
      if (kept >= 0 && code[m].slot == kept && code[m].op != TileOp::Absorbed) return false;
    }
    return true;
  };
  // The single-use instruction behind operand o of instruction i, if it may be absorbed.
  const auto absorbable = [&](std::size_t i, const Operand& o) -> Instr* {
    if (o.reg < 0 || uses[static_cast<std::size_t>(o.reg)] != 1) return nullptr;
    const auto k = static_cast<std::size_t>(o.reg);
    Instr& src = code[k];
    const Operand& arg = src.a.reg >= 0 ? src.a : src.b;
    if (arg.reg < 0 || !intact(arg, k, i)) return nullptr;
    return &src;
  };
  const auto square_of = [&](std::size_t i, Operand& o) {
    Instr* sq = absorbable(i, o);
    if (sq == nullptr || sq->op != TileOp::Unary || sq->unary != ElemUnary::Square) return false;
    sq->op = TileOp::Absorbed;
    o = sq->a;
    return true;
  };
  // The argument's last step, when it may run in the function's loop.
  const auto absorb_argument = [&](std::size_t i) {
    Instr& in = code[i];
    if (in.fused_arg || in.pre.any()) return;
    Instr* st = absorbable(i, in.a);
    if (st == nullptr) return;
    // A Fused loop of two arrays (not with an operation after: no such loop), a negation or
    // an operation with a number.
    if (st->op == TileOp::Fused && !in.post.on && st->a.reg >= 0 && st->b.reg >= 0 &&
        intact(st->b, static_cast<std::size_t>(in.a.reg), i)) {
      in.fused_arg = true;
      in.fused = st->fused;
      in.a = st->a;
      in.b = st->b;
      st->op = TileOp::Absorbed;
      return;
    }
    PreStep p;
    if (st->op == TileOp::Unary && st->unary == ElemUnary::Negate) {
      p.negate = true;
    } else if (st->op == TileOp::Arith && (st->a.reg < 0) != (st->b.reg < 0)) {
      p.arith = true;
      p.op = st->arith;
      p.num_first = st->a.reg < 0;
      p.num = p.num_first ? st->a.num : st->b.num;
    } else {
      return;
    }
    in.pre = p;
    in.a = st->a.reg >= 0 ? st->a : st->b;
    st->op = TileOp::Absorbed;
  };
  for (std::size_t i = 0; i < code.size(); ++i) {
    Instr& in = code[i];
    if (in.op == TileOp::Call) {
      absorb_argument(i);
      // An operation on the result alone right after it: the call moves into its place.
      if (in.fused_arg || in.post.on || i + 1 >= code.size() || uses[i] != 1) continue;
      Instr& nx = code[i + 1];
      const int me = static_cast<int>(i);
      if (nx.op != TileOp::Arith || (nx.a.reg == me) == (nx.b.reg == me)) continue;
      const bool first = nx.a.reg == me;
      const Operand other = first ? nx.b : nx.a;
      Instr call = in;
      call.slot = nx.slot;
      call.post.on = true;
      call.post.result_first = first;
      call.post.op = nx.arith;
      call.c = other;
      // A square as the other operand is taken in the loop too.
      if (Instr* sq = absorbable(i + 1, other);
          sq != nullptr && sq->op == TileOp::Unary && sq->unary == ElemUnary::Square) {
        call.post.square = true;
        call.c = sq->a;
        sq->op = TileOp::Absorbed;
      }
      nx = call;
      code[i].op = TileOp::Absorbed;
      continue;
    }
    if (in.op != TileOp::Arith) continue;
    FusedOp f;
    f.op = in.arith;
    f.square_a = square_of(i, in.a);
    f.square_b = square_of(i, in.b);
    const bool root = i + 1 < code.size() && uses[i] == 1 && code[i + 1].op == TileOp::Unary &&
                      code[i + 1].unary == ElemUnary::Sqrt &&
                      code[i + 1].a.reg == static_cast<int>(i);
    if (!f.square_a && !f.square_b && !root) continue;
    in.op = TileOp::Fused;
    in.fused = f;
    if (root) {
      Instr& next = code[i + 1];
      next.op = TileOp::Fused;
      next.fused = f;
      next.fused.root = true;
      next.a = in.a;
      next.b = in.b;
      in.op = TileOp::Absorbed;
    }
  }
}

namespace {

// A call's function of its step of pa into o, as separate loops (no vector loop takes the step).
void step_then_call(const Instr& in, const double* pa, double* o, Index n) {
  if (in.pre.any()) {
    elem_step(in.pre, pa, o, n);
    pa = o;
  }
  real_unary(in.fn, pa, o, n);
}

}  // namespace

void run(const std::vector<Instr>& code, int slots, Index total, double* out) {
  thread_local std::vector<double> scratch;  // kept between calls: no fresh pages each time
  const std::size_t need = static_cast<std::size_t>(slots) * kTile;
  if (scratch.size() < need) scratch.resize(need);
  std::vector<const double*> at(code.size());
  std::vector<double> keep;  // a tile kept aside, rarely needed
  for (Index off = 0; off < total; off += kTile) {
    const Index n = std::min(kTile, total - off);
    for (std::size_t i = 0; i < code.size(); ++i) {
      const Instr& in = code[i];
      if (in.op == TileOp::Input) {
        at[i] = in.input + off;
        continue;
      }
      if (in.op == TileOp::Absorbed) continue;
      double* o = i + 1 == code.size() ? out + off
                                       : scratch.data() + static_cast<std::size_t>(in.slot) * kTile;
      const double* pa = in.a.reg >= 0 ? at[static_cast<std::size_t>(in.a.reg)] : nullptr;
      const double* pb = in.b.reg >= 0 ? at[static_cast<std::size_t>(in.b.reg)] : nullptr;
      switch (in.op) {
        case TileOp::Input:
        case TileOp::Absorbed:
          break;
        case TileOp::Fused:
          elem_fused(in.fused, pa, in.a.num, pb, in.b.num, o, n);
          break;
        case TileOp::Arith:
          elem_binary(in.arith, pa, in.a.num, pb, in.b.num, o, n);
          break;
        case TileOp::Unary:
          elem_unary(in.unary, pa, o, n);
          break;
        case TileOp::Call:
          if (in.post.on) {
            PostStep post = in.post;
            post.other = in.c.reg >= 0 ? at[static_cast<std::size_t>(in.c.reg)] : nullptr;
            post.num = in.c.num;
            if (!vector_apply_post(in.fn, pa, o, n, in.pre, post)) {
              // No vector variant: the step, the function, then the operation. The result
              // may take the other operand's buffer (its loop reads each element first).
              if (post.other == o) {
                keep.assign(o, o + n);
                post.other = keep.data();
              }
              step_then_call(in, pa, o, n);
              const FusedOp f{post.op, !post.result_first && post.square,
                              post.result_first && post.square, false};
              if (post.result_first)
                elem_fused(f, o, 0.0, post.other, post.num, o, n);
              else
                elem_fused(f, post.other, post.num, o, 0.0, o, n);
            }
          } else if (in.fused_arg) {
            if (!vector_apply_fused(in.fn, in.fused, pa, pb, o, n)) {
              elem_fused(in.fused, pa, 0.0, pb, 0.0, o, n);  // no vector variant
              real_unary(in.fn, o, o, n);
            }
          } else if (!in.pre.any() || !vector_apply(in.fn, pa, o, n, in.pre)) {
            step_then_call(in, pa, o, n);
          }
          break;
        case TileOp::PowScalar:
        case TileOp::Pow:
          tile_map2(in, pa, pb, o, n, [](double x, double y) { return std::pow(x, y); });
          break;
        case TileOp::FloorDiv:
          tile_map2(in, pa, pb, o, n, floordiv_ieee);
          break;
        case TileOp::Mod:
          tile_map2(in, pa, pb, o, n, mod_ieee);
          break;
        case TileOp::Fill:
          std::fill(o, o + n, in.b.num);
          break;
        case TileOp::Copy:
          std::copy(pa, pa + n, o);
          break;
      }
      at[i] = o;
    }
  }
}

}  // namespace veltrano::expression::tiles
