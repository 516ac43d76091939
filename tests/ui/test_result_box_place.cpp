// Result boxes of the experimental views leave the data: the fit box and the Raman box move from
// the upper left when the data are there, stay when it is free, and the legend keeps clear.

#include "exp_fixture.h"
#include "plot/legend.h"
#include "plot/text.h"

namespace veltrano::testing {
namespace {

double falling(double x) { return 3.0 * std::exp(-x / 1.5) + 0.2 + 0.01 * std::sin(37 * x); }

// Bands at the left edge of the window, high where the box is.
double left_bands(double x) {
  auto lor = [](double x, double a, double x0, double g) {
    return a * g * g / ((x - x0) * (x - x0) + g * g);
  };
  return lor(x, 100, 440, 9) + lor(x, 60, 470, 12) + 0.3 * std::sin(3 * x);
}

struct BoxCase {
  const char* name;
  double (*f)(double);
  double a, b;
  bool raman;
  bool moves;
};

class ResultBoxPlace : public ExpTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(ResultBoxPlace, CoversNoDataWhereItCanAndStaysWhereItCovers) {
  const BoxCase& k = GetParam();
  import(write_series(QStringLiteral("d.dat"), 2000, k.a, k.b, k.f));
  ASSERT_TRUE(c().set("show_uncertainties", false));
  dialogs.clear();
  if (k.raman) {
    c().get<QPushButton>("raman_deconv_btn")->click();
    settle();
  } else {
    set("fit_type", QStringLiteral("Ajuste Inteligente (IA)"));
    key(Qt::Key_G);
  }
  ASSERT_TRUE(dialogs.shown.empty());
  ws()->canvas->grab();  // drawn: boxes placed
  const auto texts = ax()->texts();
  ASSERT_EQ(texts.size(), 1u);
  const auto& box = texts[0];
  ASSERT_TRUE(box->best_place());
  const QRectF placed = *box->extent();
  const plot::Obstacles obs = plot::obstacles_under(*ax(), box.get());
  if (const auto lg = ax()->get_legend()) {
    EXPECT_FALSE(lg->frame_rect().intersects(placed));
  }
  EXPECT_TRUE(ax()->rect_pixels().contains(placed));
  ws()->canvas->grab().save(
      artifact(QStringLiteral("ui_result_box_") + QString::fromLatin1(k.name) + ".png"));

  box->set_best_place(false);  // where it was always put
  const QRectF given = *box->extent();
  if (k.moves) {
    EXPECT_GT(plot::covered_obstacles(given, obs), 0);
    EXPECT_LT(plot::covered_obstacles(placed, obs), plot::covered_obstacles(given, obs));
  } else {
    EXPECT_EQ(placed, given);
  }
}

INSTANTIATE_TEST_SUITE_P(Views, ResultBoxPlace,
                         ::testing::Values(BoxCase{"fit_falling", falling, 0, 10, false, true},
                                           BoxCase{"fit_free_corner", gauss, 0, 10, false, false},
                                           BoxCase{"raman_left_bands", left_bands, 420, 620, true,
                                                   true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltrano::testing
