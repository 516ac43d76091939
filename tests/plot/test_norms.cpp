// Logarithmic and symmetric-log normalisations of a colour mapping.

#include <gtest/gtest.h>

#include <cmath>

#include "plot/colormap.h"
#include "plot/norms.h"

namespace veltrano::plot {
namespace {

TEST(Norms, ForwardAndInverseAgreeAndMarkTheEnds) {
  const struct {
    Norm norm;
    double lo, hi;
  } cases[] = {{{NormKind::Linear, 1}, -2, 6},
               {{NormKind::Log, 1}, 1e-3, 1e4},
               {{NormKind::SymLog, 0.01}, -50, 1e3}};
  for (const auto& c : cases) {
    EXPECT_NEAR(c.norm.forward(c.lo, c.lo, c.hi), 0, 1e-12);
    EXPECT_NEAR(c.norm.forward(c.hi, c.lo, c.hi), 1, 1e-12);
    for (double t : {0.0, 0.1, 0.37, 0.5, 0.9, 1.0}) {
      const double v = c.norm.inverse(t, c.lo, c.hi);
      EXPECT_NEAR(c.norm.forward(v, c.lo, c.hi), t, 1e-9) << static_cast<int>(c.norm.kind);
    }
  }
  // A decade a step on a log scale; values of no decade take the NaN colour.
  const Norm log{NormKind::Log, 1};
  EXPECT_NEAR(log.forward(10, 1, 1000), 1.0 / 3, 1e-12);
  EXPECT_TRUE(std::isnan(log.forward(0, 1, 1000)));
  EXPECT_TRUE(std::isnan(log.forward(-1, 1, 1000)));
  // Symmetric: zero in the middle of a symmetric range, opposite values mirror each other.
  const Norm sym{NormKind::SymLog, 0.1};
  EXPECT_NEAR(sym.forward(0, -100, 100), 0.5, 1e-12);
  EXPECT_NEAR(sym.forward(-3, -100, 100), 1 - sym.forward(3, -100, 100), 1e-12);
  EXPECT_TRUE(std::isnan(sym.forward(NAN, -100, 100)));
}

TEST(Norms, AMappingColoursThroughItsNormAndKeepsTheLinearPath) {
  ColorMapping m("viridis");
  m.set_clim(-1000, 1000);
  const QRgb lin = m.rgba(10);
  const unsigned rev = m.revision();
  m.set_norm({NormKind::SymLog, 1});
  EXPECT_GT(m.revision(), rev);
  // Near zero the symmetric-log scale has moved well away from the middle colour.
  EXPECT_NE(m.rgba(10), lin);
  EXPECT_EQ(m.rgba(10), m.cmap().rgb(m.normalize(10)));
  EXPECT_EQ(m.rgba(-2000), m.cmap().sample(0));  // under: the first colour
  m.set_norm({NormKind::Log, 1});
  m.set_clim(1, 1000);
  EXPECT_EQ(m.rgba(-5), m.nan_color().rgba());
  EXPECT_EQ(m.rgba(std::sqrt(1000.0)), m.cmap().rgb(0.5));
  m.set_norm({});
  EXPECT_TRUE(m.norm().linear());
}

TEST(Norms, ColourBarTicksAndTheirTexts) {
  EXPECT_EQ(norm_ticks({NormKind::Log, 1}, 2e-3, 50), (std::vector<double>{1e-2, 1e-1, 1, 10}));
  EXPECT_EQ(norm_ticks({NormKind::Log, 1}, 1, 30), (std::vector<double>{1, 2, 5, 10, 20}));
  EXPECT_EQ(norm_ticks({NormKind::SymLog, 0.1}, -50, 200),
            (std::vector<double>{-10, -1, -0.1, 0, 0.1, 1, 10, 100}));
  EXPECT_LE(norm_ticks({NormKind::Log, 1}, 1e-30, 1e30).size(), 11u);
  EXPECT_TRUE(norm_ticks({NormKind::Log, 1}, -1, 10).empty());
  EXPECT_TRUE(norm_ticks({NormKind::Linear, 1}, 0, 10).empty());
  const struct {
    double v;
    const char* text;
  } texts[] = {{0, "0"},         {1, "1"}, {10, "10"},     {1000, "10³"},
               {-0.01, "−10⁻²"}, {2, "2"}, {0.05, "0.05"}, {1e12, "10¹²"}};
  for (const auto& t : texts) EXPECT_EQ(norm_tick_text(t.v), t.text) << t.v;
}

}  // namespace
}  // namespace veltrano::plot
