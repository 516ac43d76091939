// One picture per family of colour-mapped and tabular artists (PNG and PDF in the test artifacts),
// each checked for what it must show: colours at known places, labels in the PDF's text.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cmath>

#include "field_helpers.h"
#include "plot/colorbar.h"
#include "plot/contour.h"
#include "plot/export.h"
#include "plot/figure.h"
#include "plot/image.h"
#include "plot/quiver.h"
#include "plot/streamplot.h"
#include "plot/table.h"

using namespace veltrano::plot;
using namespace field_test;

namespace {

QString artifact(const QString& name) {
  QDir().mkpath(VELTRANO_ARTIFACT_DIR);
  return QString(VELTRANO_ARTIFACT_DIR) + "/" + name;
}

// Writes both files; returns the PNG as painted (figure pixels, 100 dpi) and the PDF's text.
struct Written {
  QImage png;
  QString pdf_text;
  QByteArray pdf_bytes;
};
Written write(const Figure& fig, const QString& stem) {
  save_png(fig, artifact(stem + ".png"));
  save_pdf(fig, artifact(stem + ".pdf"));
  Written w;
  w.png = QImage(artifact(stem + ".png"));
  QFile f(artifact(stem + ".pdf"));
  if (f.open(QIODevice::ReadOnly)) w.pdf_bytes = f.readAll();
  w.pdf_text = pdf_text(artifact(stem + ".pdf"));
  return w;
}

QPointF at(const Axes& ax, double x, double y) { return ax.to_pixels({x, y}, Coords::Data); }

}  // namespace

TEST(FieldGallery, ImagesDarkToBrightWithColourBars) {
  Figure fig(10, 4.5, 100);
  auto axs = fig.subplots(1, 2, {.wspace = 0.45});
  const Grid gx = make_grid(400, 400, -10, 10, -10, 10, [](double x, double) { return x; });
  const Grid gy = make_grid(60, 30, -10, 10, -5, 5, [](double, double y) { return y; });
  auto a = imshow(*axs[0], gx.z, {.extent = std::array<double, 4>{-10, 10, -10, 10}});
  auto b = imshow(*axs[1], gy.z,
                  {.cmap = "coolwarm",
                   .interpolation = "bilinear",
                   .extent = std::array<double, 4>{-10, 10, -5, 5}});
  axs[0]->set_title("Imshow de x (viridis)");
  axs[1]->set_title("Imshow de y (coolwarm, suave)");
  auto cb0 = colorbar(*axs[0], *a, {.label = "valor de x"});
  auto cb1 = colorbar(*axs[1], *b, {.shrink = 0.5});
  const Written w = write(fig, "fields_image");
  const Colormap& vir = get_colormap("viridis");
  const Colormap& cw = get_colormap("coolwarm");
  EXPECT_LT(color_distance(pixel(w.png, at(*axs[0], -9.9, 0)), vir.color(0)), 8);
  EXPECT_LT(color_distance(pixel(w.png, at(*axs[0], 9.9, 0)), vir.color(1)), 8);
  // First row at the bottom.
  EXPECT_LT(color_distance(pixel(w.png, at(*axs[1], 0, -4.9)), cw.color(0)), 12);
  EXPECT_LT(color_distance(pixel(w.png, at(*axs[1], 0, 4.9)), cw.color(1)), 12);
  // The bars: the top of each is the map's last colour, the bottom its first.
  const QRectF r0 = cb0->rect_pixels(), r1 = cb1->rect_pixels();
  EXPECT_LT(
      color_distance(pixel(w.png, r0.center() - QPointF(0, r0.height() * 0.49)), vir.color(1)), 8);
  EXPECT_LT(color_distance(pixel(w.png, r1.center() + QPointF(0, r1.height() * 0.49)), cw.color(0)),
            8);
  EXPECT_NEAR(r1.height(), axs[1]->rect_pixels().height() / 2, 1.5);
  // The bar stands right of its axes, which gave up the room.
  EXPECT_GT(r0.left(), axs[0]->rect_pixels().right());
  EXPECT_LT(r0.right(), axs[1]->rect_pixels().left());
  // The image is embedded as an image; the ticks and label stay text.
  EXPECT_TRUE(w.pdf_bytes.contains("/Subtype /Image"));
  EXPECT_TRUE(w.pdf_text.contains("valor de x")) << w.pdf_text.toStdString();
  EXPECT_TRUE(w.pdf_text.contains("Imshow de x"));
}

TEST(FieldGallery, ContourLinesCarryTheirValues) {
  Figure fig(10, 4.5, 100);
  auto axs = fig.subplots(1, 2, {.wspace = 0.25});
  const Grid g = make_grid(200, 200, -10, 10, -10, 10,
                           [](double x, double y) { return std::sin(x) * std::cos(y); });
  auto cs = contour(*axs[0], g.x, g.y, g.z, {.levels = 20});
  cs->clabel({.fontsize = 9});
  const Grid r =
      make_grid(120, 120, -10, 10, -10, 10, [](double x, double y) { return x * x + y * y; });
  auto circles = contour(*axs[1], r.x, r.y, r.z,
                         {.level_values = {4, 16, 36, 64}, .cmap = "plasma", .linewidth = 2});
  circles->clabel({.fontsize = 10});
  axs[0]->set_title("sin(x)·cos(y), 20 níveis");
  axs[1]->set_title("x² + y²: círculos");
  for (auto& ax : axs) ax->set_box_aspect(1.0);
  const Written w = write(fig, "fields_contour");
  // Every label drawn is text in the PDF (rotated text may come out in pieces: compare without
  // blanks).
  QString flat = w.pdf_text;
  flat.remove(QRegularExpression("\\s"));
  const auto labels = cs->label_placements(fig.dpi());
  ASSERT_GT(labels.size(), 10u);
  for (const auto& l : labels) EXPECT_TRUE(flat.contains(l.text)) << l.text.toStdString();
  for (const char* want : {"4", "16", "36", "64"})
    EXPECT_TRUE(flat.contains(QString::fromUtf8(want))) << want;
  EXPECT_FALSE(w.pdf_bytes.contains("/Subtype /Image"));  // lines and text only
  // The circle of radius 4 is drawn in its level's colour nearly all the way round (the label
  // takes a short piece).
  const QColor want = circles->level_color(1);
  int hits = 0;
  for (int k = 0; k < 72; ++k) {
    const double t = k * M_PI / 36;
    hits += best_match(w.png, at(*axs[1], 4 * std::cos(t), 4 * std::sin(t)), want) < 40;
  }
  EXPECT_GE(hits, 60);
  EXPECT_LE(hits, 71);  // and its label interrupts it
}

TEST(FieldGallery, FilledContoursWithBandedColourBar) {
  Figure fig(8, 5, 100);
  auto ax = fig.add_subplot();
  const Grid g = make_grid(200, 200, -10, 10, -10, 10,
                           [](double x, double y) { return std::sin(x) * std::cos(y); });
  auto cf = contourf(*ax, g.x, g.y, g.z, {.levels = 50});
  auto cb = colorbar(*ax, *cf, {.label = "z"});
  ax->set_title("Contourf, 50 níveis");
  const Written w = write(fig, "fields_contourf");
  const size_t nb = cf->bands().size();
  ASSERT_GE(nb, 20u);
  // The maximum of sin(x)cos(y) at (π/2, 0) is in the top band, the minimum in the bottom one.
  EXPECT_LT(color_distance(pixel(w.png, at(*ax, M_PI / 2, 0)), cf->level_color(nb - 1)), 6);
  EXPECT_LT(color_distance(pixel(w.png, at(*ax, -M_PI / 2, 0)), cf->level_color(0)), 6);
  // The bar shows the same bands: its middle has the colour of the band holding 0.
  const QRectF br = cb->rect_pixels();
  const QPointF mid = cb->to_pixels({0.5, 0.01}, Coords::Data);
  EXPECT_TRUE(br.contains(mid));
  size_t band0 = 0;
  while (band0 + 1 < nb && cf->levels()[band0 + 1] <= 0.01) ++band0;
  EXPECT_LT(color_distance(pixel(w.png, mid), cf->level_color(band0)), 6);
  EXPECT_TRUE(w.pdf_text.contains("Contourf"));
}

TEST(FieldGallery, QuiverArrowsColouredByMagnitude) {
  Figure fig(6, 6, 100);
  auto ax = fig.add_subplot();
  const int n = 20;
  const VectorField g = rotation_field(n);
  // Unit arrows, coloured by the magnitude (1 where it vanishes).
  const Eigen::ArrayXXd m = (g.m == 0).select(1.0, g.m);
  const Eigen::ArrayXXd u = g.u / m, v = g.v / m;
  auto q = quiver(*ax, g.x, g.y, u, v, m, {.cmap = "plasma", .alpha = 0.85});
  ax->set_title("Campo vetorial (y, −x)");
  const Written w = write(fig, "fields_quiver");
  // Every arrow is centred on its grid point: the point's pixel has the arrow's colour.
  int checked = 0;
  for (int r = 0; r < n; r += 3)
    for (int c = 0; c < n; c += 3) {
      const QColor want = over_white(q->arrow_color(r * n + c), 0.85);
      EXPECT_LT(best_match(w.png, at(*ax, g.x[c], g.y[r]), want), 10) << r << "," << c;
      ++checked;
    }
  EXPECT_EQ(checked, 49);
  // Brighter away from the origin (plasma runs from dark blue to yellow).
  EXPECT_GT(q->arrow_color(0).lightness(), q->arrow_color(9 * n + 9).lightness());
}

TEST(FieldGallery, StreamlinesOfARotation) {
  Figure fig(6, 6, 100);
  auto ax = fig.add_subplot();
  const VectorField g = rotation_field(80);
  auto s = streamplot(*ax, g.x, g.y, g.u, g.v, g.m,
                      {.options = {.density = 1.2}, .cmap = "plasma", .linewidth = 1.5});
  ax->set_box_aspect(1.0);
  ax->set_title("Streamplot (y, −x)");
  const Written w = write(fig, "fields_stream");
  ASSERT_GT(s->lines().size(), 8u);
  // Where a closed line of radius r passes, the picture has plasma's colour of r.
  int closed = 0, matched = 0;
  for (const auto& line : s->lines()) {
    if (!line.closed) continue;
    ++closed;
    const QPointF p = line.points[line.points.size() / 4];
    const QColor want = s->color_mapping()->color(std::hypot(p.x(), p.y()));
    matched += best_match(w.png, at(*ax, p.x(), p.y()), want) < 30;
  }
  EXPECT_GT(closed, 5);
  EXPECT_GE(matched, closed - 1);
}

TEST(FieldGallery, TableWithHeaderBand) {
  Figure fig(7, 3, 100);
  auto ax = fig.add_subplot();
  ax->set_axis_visible(false);
  auto t = table(*ax, {"Amostra", "A (u.a.)", "τ (ms)", "R²"},
                 {{"Amostra 1", "1.234", "0.52", "0.9987"},
                  {"Amostra 2 (longa)", "0.98", "0.61", "0.9950"},
                  {"Amostra 3", "1.05", "0.49", "0.9991"}},
                 {.fontsize = 11, .edgecolor = "#c9d6e0"});
  t->scale(1, 1.6);
  for (int c = 0; c < t->cols(); ++c) {
    t->set_cell_colors(0, c, "#1a2a3a", "white");
    t->cell(0, c).bold = true;
  }
  for (int r = 1; r < t->rows(); ++r) {
    for (int c = 0; c < t->cols(); ++c) t->set_cell_colors(r, c, r % 2 ? "#ffffff" : "#eef3f7");
    t->cell(r, 0).bold = true;
  }
  ax->set_title("Parâmetros do ajuste", 14);
  const Written w = write(fig, "fields_table");
  const auto rects = t->cell_rects(fig.dpi());
  const auto inside = [&](int r, int c) { return rects[r][c].topLeft() + QPointF(3, 3); };
  EXPECT_LT(color_distance(pixel(w.png, inside(0, 1)), QColor("#1a2a3a")), 4);
  EXPECT_LT(color_distance(pixel(w.png, inside(1, 1)), QColor("#ffffff")), 4);
  EXPECT_LT(color_distance(pixel(w.png, inside(2, 1)), QColor("#eef3f7")), 4);
  for (const char* want : {"Amostra", "τ (ms)", "Amostra 2 (longa)", "0.9991"})
    EXPECT_TRUE(w.pdf_text.contains(QString::fromUtf8(want))) << want;
}
