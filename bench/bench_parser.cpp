// Expression engine throughput: whole-grid and long-sample evaluations as a draw does them.

#include <benchmark/benchmark.h>

#include "core/parser_engine.h"

namespace {

using veltrano::ArrayXd;
using veltrano::ArrayXXd;

// Times the expression engine on fixed formulas, over square grids for functions of x and y and
// over one long array for a function of x. Except in the last benchmark, the parameters are parsed
// and the function is built before the timed loop, so only the evaluation is measured. Each
// benchmark reports evaluated points as items, which makes rates comparable across sizes.
void BM_Grid400_SinRadius(benchmark::State& state) {
  const veltrano::ParserEngine p;
  const veltrano::ParameterSet ps = p.parse_parameters("BOX=");
  const ArrayXd v = ArrayXd::LinSpaced(400, -10.0, 10.0);
  const ArrayXXd X = v.transpose().replicate(400, 1);
  const ArrayXXd Y = v.replicate(1, 400);
  const veltrano::Function2D f = p.build_2d_function("sin(sqrt(x**2+y**2))", &ps);
  for (auto _ : state) benchmark::DoNotOptimize(p.safe_evaluate_2d(f, X, Y));
  state.SetItemsProcessed(state.iterations() * X.size());
}
BENCHMARK(BM_Grid400_SinRadius)->Unit(benchmark::kMillisecond);

// The same over square grids of several sizes: small (call overhead), cache-sized and large.
void BM_GridSinRadius(benchmark::State& state) {
  const veltrano::ParserEngine p;
  const veltrano::ParameterSet ps = p.parse_parameters("BOX=");
  const auto n = static_cast<Eigen::Index>(state.range(0));
  const ArrayXd v = ArrayXd::LinSpaced(n, -10.0, 10.0);
  // Each row of X repeats v and each column of Y repeats v, so element (i, j) is the point x =
  // v[j], y = v[i]. Swapping the two replicate calls would transpose the grid.
  const ArrayXXd X = v.transpose().replicate(n, 1);
  const ArrayXXd Y = v.replicate(1, n);
  const veltrano::Function2D f = p.build_2d_function("sin(sqrt(x**2+y**2))", &ps);
  for (auto _ : state) benchmark::DoNotOptimize(p.safe_evaluate_2d(f, X, Y));
  state.SetItemsProcessed(state.iterations() * X.size());
}
// 400 repeats the input of BM_Grid400_SinRadius; 3000 means 9,000,000 points, or 72 MB of doubles
// for each coordinate array.
BENCHMARK(BM_GridSinRadius)
    ->Arg(100)
    ->Arg(400)
    ->Arg(2000)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond);

void BM_Samples1M_Damped(benchmark::State& state) {
  const veltrano::ParserEngine p;
  const veltrano::ParameterSet ps = p.parse_parameters("BOX=");
  const ArrayXd x = ArrayXd::LinSpaced(1000000, 0.0, 20.0);
  const veltrano::Function1D f = p.build_1d_function("x**2*exp(-x)+sin(3*x)", &ps);
  for (auto _ : state) benchmark::DoNotOptimize(p.safe_evaluate_1d(f, x));
  state.SetItemsProcessed(state.iterations() * x.size());
}
BENCHMARK(BM_Samples1M_Damped)->Unit(benchmark::kMillisecond);

// A draw with a deferred parameter and a block that is parsed again, as every draw does.
void BM_Grid400_WithParameters(benchmark::State& state) {
  const veltrano::ParserEngine p;
  const ArrayXd v = ArrayXd::LinSpaced(400, -3.0, 3.0);
  const ArrayXXd X = v.transpose().replicate(400, 1);
  const ArrayXXd Y = v.replicate(1, 400);
  for (auto _ : state) {
    // Parsing and building stay inside the loop, so the item rate here includes them. r2 depends
    // on x and y, so it has no single value at this point, unlike A and s.
    const veltrano::ParameterSet ps = p.parse_parameters("A=2, s=0.7\nr2=x**2+y**2\nBOX=nota");
    const veltrano::Function2D f = p.build_2d_function("A*exp(-r2/(2*s**2))*cos(3*x)", &ps);
    benchmark::DoNotOptimize(p.safe_evaluate_2d(f, X, Y));
  }
  state.SetItemsProcessed(state.iterations() * X.size());
}
BENCHMARK(BM_Grid400_WithParameters)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
