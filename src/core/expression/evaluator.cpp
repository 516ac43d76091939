/*
 * Computes the value of an expression tree, in one pass when x and y are plain numbers and
 * otherwise over the shape of the array among them. run first asks run_tiles to compile the whole
 * tree into a tile program; if that declines, eval walks the tree once per block of up to kBlock
 * elements. The two paths must agree, so a change to an operation in one needs its counterpart in
 * the other. off_, len_ and scale_ tell every helper which block is current and how its work
 * counts, and must be set before eval or tile is called.
 */
#include "core/expression/evaluator.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/expression/arith.h"
#include "core/expression/functions.h"
#include "core/expression/kernels.h"
#include "core/expression/result_pool.h"
#include "core/expression/simd.h"
#include "core/expression/tile_program.h"

namespace veltrano::expression {
namespace {

using Eigen::Index;
using K = Value::Kind;

// Elements per block: a few blocks of temporaries stay in the first two cache levels.
constexpr Index kBlock = 4096;
// Work one evaluation may do before it is stopped, in rough nanoseconds (a few seconds). An
// operation on one element costs 1; costly functions count by their cost per element.
constexpr double kWorkLimit = 4e9;
// Elements the expression itself may create (np.linspace, np.arange, …) in one evaluation.
constexpr double kCreateLimit = 4.0 * static_cast<double>(kMaxArrayFromText);

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Guards the operations that read num or re, since a Text value carries its content in text.
// `where` completes the error message.
void no_text(const V& v, const std::string& where) {
  if (v.kind == K::Text) fail("um texto não pode ser usado em " + where);
}

// ---- work estimates ----

// Rough cost of one element of a call beyond the plain element operation, in nanoseconds.
double element_cost(Fn fn, bool complex) {
  switch (fn) {
    case Fn::Abs:
    case Fn::Real:
    case Fn::Imag:
    case Fn::Sqrt:
    case Fn::Square:
    case Fn::Conj:
    case Fn::Sign:
    case Fn::Floor:
    case Fn::Ceil:
    case Fn::Rint:
    case Fn::Trunc:
    case Fn::Deg2Rad:
    case Fn::Rad2Deg:
    case Fn::Maximum:
    case Fn::Minimum:
    case Fn::Heaviside:
    case Fn::Where:
    case Fn::Linspace:
    case Fn::Arange:
    case Fn::Zeros:
    case Fn::Ones:
    case Fn::Constant:
      return complex ? 4.0 : 1.0;
    case Fn::Sin:
    case Fn::Cos:
    case Fn::Exp:
    case Fn::Log:
      return complex ? 50.0 : 3.0;  // vector paths for reals
    case Fn::Power:
      return complex ? 70.0 : 20.0;
    // A function not listed above is charged as a costly one, so a cheap new function needs its
    // own case.
    default:
      return complex ? 50.0 : 15.0;
  }
}

// Boost's J of a non-integer order runs a continued fraction of about |x| steps while
// |v| ≲ |x| ≲ 90|v|; integer orders recur over the order.
double bessel_cost(double v, double x) {
  v = std::fabs(v);
  x = std::fabs(x);
  // Non-finite values must leave here: a NaN cost would make the budget total NaN, which never
  // compares greater than the limit. The max keeps the bound at 90.5 for orders below 1.
  if (!std::isfinite(v) || !std::isfinite(x) || v > kMaxBesselOrder || x > 90.5 * std::max(v, 1.0))
    return 100.0;
  // At x = 100, order 2 costs 100 + 3·2 = 106, while order 2.5 takes the next line and costs 100 +
  // 8·100 = 900.
  if (std::floor(v) == v) return 100.0 + 3.0 * v;
  return 100.0 + (x >= 0.5 * v ? 8.0 * x : 0.05 * v);
}

bool is_complex(const V& v) { return v.kind == K::Complex; }

// Shared by all evaluations in the process; atomic so that it can be switched while another thread
// evaluates.
std::atomic<bool> g_tiled{true};

// ---- the evaluator ----

class Evaluator {
 public:
  // The scope is held by reference and must outlive the evaluator. With a budget in the scope,
  // work and created elements add up across the evaluations that share it; without one, the count
  // starts afresh in own_.
  explicit Evaluator(const Scope& scope)
      : scope_(scope), budget_(scope.budget != nullptr ? *scope.budget : own_) {}

  // x decides the shape if it is an array, otherwise y does. An array of any other shape enters
  // the evaluation whole.
  Value run(const Node& root) {
    const Value* shape = nullptr;
    if (scope_.x != nullptr && scope_.x->is_array())
      shape = scope_.x;
    else if (scope_.y != nullptr && scope_.y->is_array())
      shape = scope_.y;
    // With no array to block over, blocked_ stays false and a single pass gives the answer, even
    // if a parameter is an array.
    if (shape == nullptr) return to_value(eval(root));

    blocked_ = true;
    s_ndim_ = shape->ndim();
    s_rows_ = shape->rows();
    s_cols_ = shape->cols();
    const Index total = s_rows_ * s_cols_;
    if (std::optional<Value> fast = run_tiles(root, total)) return std::move(*fast);
    // The result is written block by block straight into the array handed back.
    K kind = K::Real;
    std::shared_ptr<double> out_re;
    ArrayXXcd out_cx;
    // The test off_ == 0 lets an empty array through once, so its errors are still raised and the
    // kind of its empty result is known.
    for (off_ = 0; off_ == 0 || off_ < total; off_ += kBlock) {
      // For 10000 elements the blocks hold 4096, 4096 and 1808; the first is charged 10000/4096 ≈
      // 2.44 times and the others not at all.
      len_ = std::min(kBlock, total - off_);
      // Every block repeats the work of the first, so the first is charged for all of them:
      // an evaluation too costly stops after one block.
      scale_ = off_ != 0   ? 0.0
               : len_ == 0 ? 1.0
                           : static_cast<double>(total) / static_cast<double>(len_);
      V r = eval(root);
      if (!r.sliced) return to_value(r);  // does not depend on the block
      if (off_ == 0) {
        kind = r.kind;
        if (kind == K::Complex)
          out_cx.resize(s_rows_, s_cols_);
        else
          out_re = result_storage(static_cast<std::size_t>(total));
      }
      // A block may come back complex after real ones. The storage is then widened once, and the
      // current block is written by the branch below. A real block after complex ones needs no
      // such step, because as_complex_array lifts it.
      if (r.kind == K::Complex && kind != K::Complex) {
        // Only the blocks before this one are written.
        out_cx.resize(s_rows_, s_cols_);
        Eigen::Map<ArrayXcd>(out_cx.data(), off_) =
            Eigen::Map<const Eigen::ArrayXd>(out_re.get(), off_).cast<cd>();
        out_re.reset();
        kind = K::Complex;
      }
      if (kind == K::Complex) {
        Eigen::Map<ArrayXcd>(out_cx.data() + off_, len_) = as_complex_array(r);
      } else {
        Eigen::Map<Eigen::ArrayXd>(out_re.get() + off_, len_) = r.re;
        // The result stays boolean only while every block is; one Real block makes the whole array
        // Real.
        if (kind == K::Bool && r.kind != K::Bool) kind = K::Real;
      }
    }
    if (kind == K::Complex) return Value::complex_array(std::move(out_cx), s_ndim_);
    return Value::real_array(std::move(out_re), s_rows_, s_cols_, s_ndim_, kind == K::Bool);
  }

 private:
  // ---- real element-wise expressions as straight-line programs over tiles ----
  //
  // Most expressions drawn are arithmetic and elementary functions of real arrays. Those are
  // compiled into a list of element loops run tile by tile: the inputs are read where they lie,
  // temporaries live in a few tile-sized buffers kept between calls, and the last operation
  // writes straight into the result. Every element sees the same operations in the same order
  // as in the general evaluation below, and the same work is charged in the same order, so the
  // results and the errors are the same; anything else (complex numbers, comparisons, texts,
  // other functions, arrays of other shapes) is left to the general evaluation.

  using Operand = tiles::Operand;
  using TileOp = tiles::TileOp;
  using Instr = tiles::Instr;
  // A program being compiled. Its charges are kept aside instead of going to the budget at once,
  // so a compilation given up halfway leaves the budget untouched for the general evaluation.
  struct Tiles {
    std::vector<Instr> code;
    std::vector<std::pair<double, double>> charges;  // (elements, cost) in evaluation order
    std::vector<bool> busy;                          // slots in use while compiling
    int slots = 0;
  };
  // Thrown from any depth of tile() and caught in run_tiles, which drops the unfinished program.
  struct NotTiled {};  // the expression needs the general evaluation

  // Makes every block boundary a tile boundary as well.
  static_assert(kBlock % tiles::kTile == 0);

  // Takes the lowest free slot and adds one only when all are busy. busy never shrinks, so slots
  // ends as the number of buffers needed at the peak.
  int take_slot(Tiles& t) {
    for (std::size_t i = 0; i < t.busy.size(); ++i) {
      if (!t.busy[i]) {
        t.busy[i] = true;
        return static_cast<int>(i);
      }
    }
    t.busy.push_back(true);
    t.slots = static_cast<int>(t.busy.size());
    return t.slots - 1;
  }
  // Plain numbers have no register, and inputs are given no slot by tile_value, so neither has a
  // buffer to free.
  void release(Tiles& t, const Operand& o) {
    if (o.reg >= 0 && t.code[static_cast<std::size_t>(o.reg)].slot >= 0)
      t.busy[static_cast<std::size_t>(t.code[static_cast<std::size_t>(o.reg)].slot)] = false;
  }
  // The operands are released before the slot is taken, so an instruction may write over its own
  // input: in (x+1)*2 both operations use slot 0. This holds because each intermediate result is
  // used once, by its parent node.
  Operand emit(Tiles& t, Instr in, std::initializer_list<Operand> used) {
    for (const Operand& o : used) release(t, o);
    in.slot = take_slot(t);
    t.code.push_back(in);
    return Operand{static_cast<int>(t.code.size()) - 1, 0.0};
  }
  // Folding numbers can leave the reals, as (-8)**0.5 does in scalar_pow. The program has no
  // complex values, so compilation stops there.
  static double number_of(const V& v) {
    if (v.array() || v.kind != K::Real) throw NotTiled{};
    return v.num.real();
  }
  static V number_v(double d) {
    V r;
    r.num = d;
    return r;
  }

  // A real value entering the program: an array of the evaluation's shape or a real number.
  Operand tile_value(Tiles& t, const Value& v) {
    if (!v.is_array()) {
      if (v.kind() != K::Real) throw NotTiled{};
      return Operand{-1, v.number().real()};
    }
    // Bool arrays are turned away along with other shapes, since tiles are computed as plain
    // reals.
    if (v.kind() != K::Real || !matches_block_shape(v.ndim(), v.rows(), v.cols())) throw NotTiled{};
    t.charges.emplace_back(static_cast<double>(len_), 1.0);
    Instr in;
    in.op = TileOp::Input;
    // The instruction keeps a bare pointer, so the Value must stay alive until tiles::run has
    // finished. Those reached through the scope do.
    in.input = v.real_data().data();
    t.code.push_back(in);
    return Operand{static_cast<int>(t.code.size()) - 1, 0.0};
  }

  // Looks names up in the order name() uses, so a variable hides a parameter and a parameter hides
  // a constant. Deferred parameters and unknown names are given up here, and name() then raises
  // their errors.
  Operand tile_name(Tiles& t, const Node& n) {
    if (const Value* v = variable(n.name)) return tile_value(t, *v);
    if (const ParameterSet::Entry* e = parameter(n.name)) {
      if (const double* d = std::get_if<double>(e)) return Operand{-1, *d};
      if (const Value* v = std::get_if<Value>(e)) return tile_value(t, *v);
      throw NotTiled{};
    }
    if (n.builtin >= 0) {
      const NameDef& d = table()[static_cast<std::size_t>(n.builtin)];
      if (d.fn == Fn::Constant) return Operand{-1, d.value};
    }
    throw NotTiled{};
  }

  // Takes only functions of one argument that have a real loop. A hidden name, an unknown function
  // or a wrong argument count also goes back to call(), which words the error.
  Operand tile_call(Tiles& t, const Node& n) {
    const NameDef* d = nullptr;
    if (n.kind == NodeKind::NpCall) {
      if (variable("np") != nullptr || parameter("np") != nullptr || n.builtin < 0)
        throw NotTiled{};
      d = &np_table()[static_cast<std::size_t>(n.builtin)];
    } else {
      if (variable(n.name) != nullptr || parameter(n.name) != nullptr || n.builtin < 0)
        throw NotTiled{};
      d = &table()[static_cast<std::size_t>(n.builtin)];
    }
    if (d->fn == Fn::Constant || n.kids.size() != 1 || d->min_args > 1 || d->max_args < 1 ||
        !has_real_unary(d->fn))
      throw NotTiled{};
    const Operand a = tile(t, *n.kids[0]);
    const double cost = element_cost(d->fn, false);
    if (a.reg < 0) {  // a number: charged as one element, like the general evaluation
      t.charges.emplace_back(1.0, cost);
      // Evaluated now, so the program sees only the resulting number. The label lacks the np.
      // prefix, which does not show: run_tiles discards an error raised here, and call() raises it
      // again.
      V r = unary_fn(d->fn, n.name, number_v(a.num));
      return Operand{-1, number_of(r)};
    }
    // Two charges, in the order call() makes them: the function's own cost, then one per element
    // of the result.
    t.charges.emplace_back(static_cast<double>(len_), cost);
    t.charges.emplace_back(static_cast<double>(len_), 1.0);
    Instr in;
    in.fn = d->fn;
    in.a = a;
    if (d->fn == Fn::Sqrt) {
      in.op = TileOp::Unary;
      in.unary = ElemUnary::Sqrt;
    } else if (d->fn == Fn::Square) {
      in.op = TileOp::Unary;
      in.unary = ElemUnary::Square;
    } else {
      in.op = TileOp::Call;
    }
    return emit(t, in, {a});
  }

  // Chooses its operation by the exponent exactly as array_pow does. An array exponent takes Pow,
  // whether the base is an array or a number.
  Operand tile_power(Tiles& t, const Node& n) {
    const Operand a = tile(t, *n.kids[0]);
    const Operand b = tile(t, *n.kids[1]);
    if (a.reg < 0 && b.reg < 0)
      return Operand{-1, number_of(scalar_pow(number_v(a.num), number_v(b.num)))};
    t.charges.emplace_back(static_cast<double>(len_), element_cost(Fn::Power, false));
    Instr in;
    in.a = a;
    in.b = b;
    if (b.reg >= 0) {
      in.op = TileOp::Pow;
    } else if (b.num == 2.0) {
      in.op = TileOp::Unary;
      in.unary = ElemUnary::Square;
    } else if (b.num == 1.0) {
      in.op = TileOp::Copy;
    } else if (b.num == 0.0) {
      in.op = TileOp::Fill;
      // Fill writes b.num, so the exponent 0 is replaced by the value that power gives, 1.
      in.b.num = 1.0;
    } else if (b.num == -1.0) {
      in.op = TileOp::Unary;
      in.unary = ElemUnary::Reciprocal;
    } else if (b.num == 0.5) {
      in.op = TileOp::Unary;
      in.unary = ElemUnary::Sqrt;
    } else {
      in.op = TileOp::PowScalar;
    }
    return emit(t, in, {a, b});
  }

  // Compiles a node after its operands and returns where its value will be: a register when reg is
  // not negative, otherwise a number already folded into num, for which no instruction exists.
  Operand tile(Tiles& t, const Node& n) {
    switch (n.kind) {
      case NodeKind::Number:
        return Operand{-1, n.number};
      case NodeKind::Name:
        return tile_name(t, n);
      case NodeKind::Call:
      case NodeKind::NpCall:
        return tile_call(t, n);
      case NodeKind::Negate: {
        const Operand a = tile(t, *n.kids[0]);
        if (a.reg < 0) return Operand{-1, -a.num};
        t.charges.emplace_back(static_cast<double>(len_), 1.0);
        Instr in;
        in.op = TileOp::Unary;
        in.unary = ElemUnary::Negate;
        in.a = a;
        return emit(t, in, {a});
      }
      case NodeKind::Chain: {
        Operand acc = tile(t, *n.kids[0]);
        for (std::size_t i = 0; i < n.ops.size(); ++i) {
          const Operand rhs = tile(t, *n.kids[i + 1]);
          const BinOp op = n.ops[i];
          // Folding follows the order of the chain: 2*3*x becomes 6*x, but x*2*3 keeps both
          // multiplications, because regrouping floating-point operations could change the last
          // digits.
          if (acc.reg < 0 && rhs.reg < 0) {
            acc = Operand{-1, number_of(scalar_arith(op, number_v(acc.num), number_v(rhs.num)))};
            continue;
          }
          const bool costly = op == BinOp::FloorDiv || op == BinOp::Mod;
          t.charges.emplace_back(static_cast<double>(len_), costly ? 15.0 : 1.0);
          Instr in;
          in.a = acc;
          in.b = rhs;
          if (op == BinOp::FloorDiv) {
            in.op = TileOp::FloorDiv;
          } else if (op == BinOp::Mod) {
            in.op = TileOp::Mod;
          } else {
            // The cast below needs Add, Sub, Mul and Div to have the same values in both enums, so
            // they must be changed together.
            static_assert(static_cast<int>(BinOp::Div) == static_cast<int>(ElemOp::Div));
            in.op = TileOp::Arith;
            in.arith = static_cast<ElemOp>(static_cast<int>(op));
          }
          acc = emit(t, in, {acc, rhs});
        }
        return acc;
      }
      case NodeKind::Power:
        return tile_power(t, n);
      // Comparisons, imaginary numbers, texts and np.<name> constants end up here; one of them
      // anywhere sends the whole expression to the general evaluation.
      default:
        throw NotTiled{};
    }
  }

  std::optional<Value> run_tiles(const Node& root, Index total) {
    // An empty array is left to run, as len_ would be zero in the division below. A bare name has
    // no operation that could write the result.
    if (total <= 0 || root.kind == NodeKind::Name || !g_tiled.load(std::memory_order_relaxed))
      return std::nullopt;
    Tiles t;
    off_ = 0;
    len_ = std::min(kBlock, total);
    try {
      const Operand r = tile(t, root);
      // Everything folded to one number, and the general evaluation returns it as a number instead
      // of an array.
      if (r.reg < 0) return std::nullopt;
    } catch (const NotTiled&) {
      return std::nullopt;
    } catch (const UserError&) {
      return std::nullopt;  // the general evaluation reports it where it arises
    }
    // The charges of the first block, scaled to all of them, as the general evaluation makes.
    scale_ = static_cast<double>(total) / static_cast<double>(len_);
    // This runs outside the try, so passing the limit ends the evaluation; falling back instead
    // would charge the same work twice. It also comes before the result is allocated.
    for (const auto& [elements, cost] : t.charges) charge(elements, cost);
    tiles::fuse(t.code);
    std::shared_ptr<double> out = result_storage(static_cast<std::size_t>(total));
    tiles::run(t.code, t.slots, total, out.get());
    return Value::real_array(std::move(out), s_rows_, s_cols_, s_ndim_);
  }

  void charge(double elements, double cost_per_element = 1.0) {
    // scale_ is 0 after the first block, so later blocks add nothing and cannot fail here.
    budget_.work += elements * cost_per_element * scale_;
    if (budget_.work > kWorkLimit)
      fail("expressão trabalhosa demais para avaliar (arrays grandes ou funções custosas demais)");
  }

  // Work of one call, charged before it runs.
  void charge_call(const NameDef& d, const std::vector<V>& a) {
    Index n = 1;
    bool cplx = false;
    for (const V& v : a) {
      n = std::max(n, v.length());
      cplx = cplx || is_complex(v);
    }
    // Estimates the length of a recurrence from its degree argument, capped at kMaxDegree. A
    // non-finite degree counts as 0 to keep the budget finite.
    const auto degree = [&](const V& v) {
      const double d = std::fabs(v.num.real());
      return std::isfinite(d) ? std::min(d, static_cast<double>(kMaxDegree)) : 0.0;
    };
    switch (d.fn) {
      case Fn::Legendre:
        charge(static_cast<double>(n), 5.0 + 8.0 * degree(a[0]));
        return;
      case Fn::SphHarm:
        charge(static_cast<double>(n), 300.0 + 9.0 * degree(a[1]));
        return;
      case Fn::Bessel: {
        if (is_complex(a[0]) || is_complex(a[1])) return;  // refused by the function
        // Called for its check alone, before the loop below indexes both arrays up to n.
        shape_of({&a[0], &a[1]});
        const V& v = a[0];
        const V& x = a[1];
        double work = 0;
        // The cost depends strongly on order and argument, so it is summed element by element
        // instead of taking one rate for all.
        for (Index i = 0; i < n; ++i)
          work +=
              bessel_cost(v.array() ? v.re[i] : v.num.real(), x.array() ? x.re[i] : x.num.real());
        charge(work);
        return;
      }
      default:
        charge(static_cast<double>(n), element_cost(d.fn, cplx));
    }
  }

  static Value to_value(const V& v) {
    if (v.kind == K::Text) return Value::text(v.text);
    if (!v.array()) {
      if (v.kind == K::Complex) return Value(v.num);
      if (v.kind == K::Bool) return Value::boolean(v.num.real() != 0.0);
      return Value(v.num.real());
    }
    const Index rows = v.rows;
    // A one-dimensional value is stored as a single column, whatever its cols says.
    const Index cols = v.ndim == 1 ? 1 : v.cols;
    if (v.kind == K::Complex)
      return Value::complex_array(Eigen::Map<const ArrayXXcd>(v.cx.data(), rows, cols), v.ndim);
    ArrayXXd a = Eigen::Map<const ArrayXXd>(v.re.data(), rows, cols);
    return v.kind == K::Bool ? Value::bool_array(std::move(a), v.ndim)
                             : Value::real_array(std::move(a), v.ndim);
  }

  // False whenever no blocking is under way. For one dimension the columns are not compared.
  bool matches_block_shape(int ndim, Index rows, Index cols) const {
    return blocked_ && ndim == s_ndim_ && rows == s_rows_ && (ndim == 1 || cols == s_cols_);
  }

  // An array value enters the evaluation: the current block of it when it has the shape being
  // blocked over, else whole.
  V from_array(K kind, int ndim, Index rows, Index cols, const double* re, const cd* cx) {
    V r;
    r.kind = kind;
    r.ndim = ndim;
    r.rows = rows;
    r.cols = ndim == 1 ? 1 : cols;
    Index start = 0, n = rows * r.cols;
    // In the third block of a 10000-element array, start is 8192 and n is 1808. The sliced mark
    // tells run that the result changes from block to block.
    if (matches_block_shape(ndim, rows, r.cols)) {
      r.sliced = true;
      start = off_;
      n = len_;
    }
    // Charged before the elements are copied, so an array too large for the budget is refused
    // without the copy.
    charge(static_cast<double>(n));
    if (kind == K::Complex)
      r.cx = Eigen::Map<const ArrayXcd>(cx + start, n);
    else
      r.re = Eigen::Map<const Eigen::ArrayXd>(re + start, n);
    return r;
  }

  V from_value(const Value& v) {
    V r;
    r.kind = v.kind();
    if (v.is_text()) {
      r.text = v.as_text();
      return r;
    }
    if (!v.is_array()) {
      r.num = v.number();
      if (r.kind != K::Complex) r.num = cd(r.num.real(), 0.0);
      return r;
    }
    if (v.is_complex())
      return from_array(K::Complex, v.ndim(), v.rows(), v.cols(), nullptr, v.complex_data().data());
    return from_array(v.kind(), v.ndim(), v.rows(), v.cols(), v.real_data().data(), nullptr);
  }

  V from_created(Eigen::ArrayXd a) {
    // A zero scale_ marks a repeat of the first block, so an array is counted once although each
    // block builds it again.
    if (scale_ > 0) budget_.created += static_cast<double>(a.size());  // made again per block
    if (budget_.created > kCreateLimit)
      fail("a expressão cria arrays grandes demais (mais de " +
           std::to_string(static_cast<long>(kCreateLimit)) + " valores)");
    // If the length matches the blocked shape, the array is sliced like x: np.linspace(0, 1, N)
    // then pairs point by point with an x of N values.
    return from_array(K::Real, 1, a.size(), 1, a.data(), nullptr);
  }

  // Evaluates operands left to right, so the first error in reading order is the one reported. The
  // recursion is as deep as the tree.
  V eval(const Node& n) {
    switch (n.kind) {
      case NodeKind::Number: {
        V r;
        r.num = n.number;
        return r;
      }
      case NodeKind::Imaginary: {
        V r;
        r.kind = K::Complex;
        r.num = cd(0.0, n.number);
        return r;
      }
      case NodeKind::Text: {
        V r;
        r.kind = K::Text;
        r.text = n.name;
        return r;
      }
      case NodeKind::Name:
        return name(n);
      case NodeKind::NpName:
        return np_name(n);
      case NodeKind::Call:
      case NodeKind::NpCall:
        return call(n);
      case NodeKind::Negate:
        return negate(eval(*n.kids[0]));
      case NodeKind::Chain: {
        V acc = eval(*n.kids[0]);
        for (std::size_t i = 0; i < n.ops.size(); ++i) {
          V rhs = eval(*n.kids[i + 1]);
          // Accumulating from the left gives a-b-c the meaning (a-b)-c.
          acc = arith(n.ops[i], acc, rhs);
        }
        return acc;
      }
      case NodeKind::Power: {
        V base = eval(*n.kids[0]);
        V expo = eval(*n.kids[1]);
        no_text(base, "potências");
        no_text(expo, "potências");
        // Two numbers must take the scalar path, where division by zero and overflow are errors
        // and not inf.
        if (!base.array() && !expo.array()) return scalar_pow(base, expo);
        V r = array_pow(base, expo);
        // Charged afterwards because length and kind are read from the result.
        charge(static_cast<double>(r.length()), element_cost(Fn::Power, is_complex(r)));
        return r;
      }
      case NodeKind::Compare: {
        V left = eval(*n.kids[0]);
        for (std::size_t i = 0; i < n.cmps.size(); ++i) {
          V right = eval(*n.kids[i + 1]);
          V r = compare(n.cmps[i], left, right);
          charge(static_cast<double>(r.length()));
          // The last link returns before the array test below, so a single comparison of arrays is
          // allowed and only a longer chain is refused.
          if (i + 1 == n.cmps.size()) return r;
          if (r.array())
            fail("comparação encadeada (como 0 < x < 1) não vale para arrays; use (0 < x)*(x < 1)");
          // A false link ends the chain without evaluating the rest. In 0 < 2 < 1 the first link
          // holds, 2 becomes the left side, and 2 < 1 gives the answer.
          if (r.num.real() == 0.0) return r;
          left = std::move(right);
        }
        return left;
      }
    }
    return {};
  }

  V arith(BinOp op, const V& a, const V& b) {
    no_text(a, "contas");
    no_text(b, "contas");
    if (!a.array() && !b.array()) return scalar_arith(op, a, b);
    V r = array_arith(op, a, b);
    const bool costly = op == BinOp::FloorDiv || op == BinOp::Mod;
    charge(static_cast<double>(r.length()), is_complex(r) ? 4.0 : costly ? 15.0 : 1.0);
    return r;
  }

  V negate(const V& a) {
    no_text(a, "contas");
    V r = a;
    // Negating a truth value gives -1 or 0, so the result has to count as a number.
    if (r.kind == K::Bool) r.kind = K::Real;
    if (!a.array()) {
      r.num = -a.num;
      if (r.kind != K::Complex) r.num = cd(-a.num.real(), 0.0);
    } else if (a.kind == K::Complex) {
      r.cx = -a.cx;
    } else {
      r.re = -a.re;
    }
    charge(static_cast<double>(r.length()));
    return r;
  }

  const ParameterSet::Entry* parameter(const std::string& name) const {
    return scope_.params == nullptr ? nullptr : scope_.params->find(name);
  }

  // x and y are variables only when the scope supplies them; otherwise the name is looked up among
  // the parameters.
  const Value* variable(const std::string& name) const {
    if (name == "x" && scope_.x != nullptr) return scope_.x;
    if (name == "y" && scope_.y != nullptr) return scope_.y;
    return nullptr;
  }

  V name(const Node& n) {
    if (const Value* v = variable(n.name)) return from_value(*v);
    if (const ParameterSet::Entry* e = parameter(n.name)) {
      if (const double* d = std::get_if<double>(e)) {
        V r;
        r.num = *d;
        return r;
      }
      if (const Value* v = std::get_if<Value>(e)) return from_value(*v);
      // A parameter that could not be calculated does harm only when it is used: the stored reason
      // is reported here, at its first mention.
      const auto& d = std::get<DeferredParameter>(*e);
      fail("o parâmetro " + quoted(n.name) + " (= " + d.text + ") não pôde ser calculado" +
           (d.reason.empty() ? "" : ": " + d.reason));
    }
    if (n.builtin >= 0) {
      const NameDef& d = table()[static_cast<std::size_t>(n.builtin)];
      if (d.fn == Fn::Constant) {
        V r;
        r.num = d.value;
        return r;
      }
      fail(quoted(n.name) + " é uma função: use " + n.name + "(...)");
    }
    if (n.name == "np") fail("'np' é um prefixo: use np.<nome>, como np.sin(x)");
    fail("nome " + quoted(n.name) + " não definido");
  }

  // A variable or parameter named np hides the whole prefix, so np.<name> fails instead of quietly
  // reaching the built-in.
  void check_namespace() const {
    if (variable("np") != nullptr || parameter("np") != nullptr)
      fail("'np' foi definido como parâmetro e não dá mais acesso às funções np.<nome>");
  }

  V np_name(const Node& n) {
    check_namespace();
    if (n.builtin < 0) fail("np." + n.name + " não existe");
    const NameDef& d = np_table()[static_cast<std::size_t>(n.builtin)];
    if (d.fn != Fn::Constant) fail("np." + n.name + " é uma função: use np." + n.name + "(...)");
    V r;
    r.num = d.value;
    return r;
  }

  V call(const Node& n) {
    const bool np = n.kind == NodeKind::NpCall;
    const std::string shown = np ? "np." + n.name : n.name;
    const NameDef* d = nullptr;
    if (np) {
      check_namespace();
      if (n.builtin < 0) fail("função " + shown + " não existe");
      d = &np_table()[static_cast<std::size_t>(n.builtin)];
    } else {
      // Hiding applies to calls as well: with a parameter called sin, sin(x) is an error and does
      // not reach the built-in function.
      if (variable(n.name) != nullptr || parameter(n.name) != nullptr)
        fail(quoted(n.name) + " é um parâmetro ou variável, não uma função");
      if (n.builtin < 0) fail("função " + quoted(n.name) + " não definida");
      d = &table()[static_cast<std::size_t>(n.builtin)];
    }
    if (d->fn == Fn::Constant) fail(quoted(shown) + " é uma constante, não uma função");
    const int got = static_cast<int>(n.kids.size());
    // apply indexes the arguments without checking, so the count has to be settled here against
    // the limits in the table.
    if (got < d->min_args || got > d->max_args) {
      std::string expected = d->min_args == d->max_args ? std::to_string(d->min_args)
                                                        : "de " + std::to_string(d->min_args) +
                                                              " a " + std::to_string(d->max_args);
      fail(quoted(shown) + " espera " + expected +
           (d->max_args == 1 ? " argumento" : " argumentos") + ", recebeu " + std::to_string(got));
    }
    std::vector<V> args;
    args.reserve(n.kids.size());
    for (const NodePtr& k : n.kids) args.push_back(eval(*k));
    for (const V& a : args) no_text(a, shown + "()");
    // The estimate comes before the call, so a function that would run too long is stopped before
    // it starts.
    charge_call(*d, args);
    V r = apply(d->fn, shown, args);
    charge(static_cast<double>(r.length()));
    return r;
  }

  V apply(Fn fn, const std::string& shown, std::vector<V>& a) {
    switch (fn) {
      case Fn::Legendre:
        return legendre(shown, a[0], a[1]);
      case Fn::Bessel: {
        // The shapes are checked before the kernel runs; the returned pointer is not needed.
        shape_of({&a[0], &a[1]});
        return bessel(shown, a[0], a[1]);
      }
      case Fn::SphHarm:
        return sph_harm(shown, a[0], a[1], a[2], a[3]);
      case Fn::Linspace:
        return from_created(linspace(shown, a));
      case Fn::Arange:
        return from_created(arange(shown, a));
      case Fn::Zeros:
      case Fn::Ones:
        return from_created(
            Eigen::ArrayXd::Constant(count_arg(shown, a[0]), fn == Fn::Ones ? 1.0 : 0.0));
      case Fn::ArcTan2:
      case Fn::Hypot:
      case Fn::Maximum:
      case Fn::Minimum:
      case Fn::Heaviside:
      case Fn::Power:
        shape_of({&a[0], &a[1]});
        return binary_fn(fn, shown, a[0], a[1]);
      case Fn::Where:
        return where(a[0], a[1], a[2]);
      default:
        return unary_fn(fn, shown, a[0]);
    }
  }

  const Scope& scope_;
  // Set once run has an array to block over; until then from_array takes every array whole.
  bool blocked_ = false;
  int s_ndim_ = 0;
  Index s_rows_ = 0, s_cols_ = 0;
  // Start and length of the current block, counted in storage order over the whole array.
  Index off_ = 0, len_ = 0;
  double scale_ = 1.0;  // charges count this many times (blocks still to come)
  // Must stay declared before budget_, which may refer to it.
  Budget own_;
  Budget& budget_;
};

}  // namespace

// Returns the previous setting, so a caller can restore it afterwards.
bool set_tiled_evaluation(bool on) { return g_tiled.exchange(on); }

// An Evaluator serves one evaluation, because run leaves its block state behind.
Value evaluate(const Node& root, const Scope& scope) {
  Evaluator e(scope);
  return e.run(root);
}

}  // namespace veltrano::expression
