/*
 * Checks which artists enter a legend, where its frame lands and how it is drawn. Positions are
 * compared in pixels: the legend's frame_rect against the rectangle of its axes or against data
 * points passed through to_pixels. Locations are codes that index legend_locations(); loc keeps
 * what was asked for, while placed_loc tells where "best" ended up. An axes holds one legend at a
 * time, so each new call to legend replaces the one before.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "plot/figure.h"
#include "plot/line.h"
#include "plot/patches.h"
#include "plot/text.h"

using namespace veltrano::plot;
using Eigen::ArrayXd;

TEST(Legend, EntriesComeFromLabelledArtistsInOrderPlusProxies) {
  Figure fig;
  auto ax = fig.add_subplot();
  ArrayXd x = ArrayXd::LinSpaced(10, 0, 1);
  plot(*ax, x, x, {.label = "Dados"});
  plot(*ax, x, 2 * x);  // no label
  // A label that starts with an underscore keeps the artist out of the legend.
  plot(*ax, x, 3 * x, {.label = "_oculta"});
  fill_between(*ax, x, x, 2 * x, {.label = "Incerteza"});
  axhline(*ax, 0.5, {.label = "I(0)"});
  // The string of a text is not its label, so it adds no entry.
  text(*ax, 0.5, 0.5, "não entra");
  auto lg = ax->legend({.fontsize = 9});
  EXPECT_EQ(lg->texts(), (std::vector<std::string>{"Dados", "Incerteza", "I(0)"}));
  EXPECT_EQ(lg->axes(), ax.get());
  EXPECT_EQ(ax->get_legend(), lg);
  auto handles = ax->legend_handles();
  handles.push_back(
      std::make_shared<LegendProxy>("Ajuste teórico", ProxyProps{.color = "#e74c3c"}));
  std::vector<std::string> labels;
  for (auto& h : handles) labels.push_back(h->label());
  auto lg2 = ax->legend(handles, labels, {.loc = "upper left"});
  EXPECT_EQ(lg2->texts().back(), "Ajuste teórico");
  // The local pointer keeps the old legend alive, but it no longer belongs to an axes.
  EXPECT_EQ(lg->axes(), nullptr);  // replaced
  lg2->set_texts({"A"});
  // Texts are assigned by position. Three artists and the proxy make four entries, so a list of
  // one blanks the other three instead of leaving their old texts.
  EXPECT_EQ(lg2->texts(), (std::vector<std::string>{"A", "", "", ""}));
  lg2->set_fontsize(14);
  EXPECT_EQ(lg2->entries().front().fontsize, 14);
  ax->remove_legend();
  EXPECT_EQ(ax->get_legend(), nullptr);
  EXPECT_THROW(ax->legend({.loc = "top"}), PlotError);
  EXPECT_THROW(ax->legend({.textcolor = "nope"}), PlotError);
}

TEST(Legend, NamedLocationsSitInsideTheAxes) {
  Figure fig;
  auto ax = fig.add_subplot();
  plot(*ax, ArrayXd::LinSpaced(2, 0, 1), ArrayXd::LinSpaced(2, 0, 1), {.label = "curva"});
  const QRectF r = ax->rect_pixels();
  // In pixels: half of 10 points at 100 dpi is 5 * 100 / 72, about 6.94.
  const double pad = 0.5 * 10 * 100 / 72.0;  // half the font size
  EXPECT_EQ(legend_locations().size(), 11u);
  // Starts at 1 because "best" has no fixed place to compare with; it has its own test below.
  for (size_t code = 1; code < legend_locations().size(); ++code) {
    SCOPED_TRACE(legend_locations()[code]);
    auto lg = ax->legend({.loc = legend_locations()[code]});
    EXPECT_EQ(lg->loc(), static_cast<int>(code));
    EXPECT_EQ(lg->loc_name(), legend_locations()[code]);
    const QRectF f = lg->frame_rect();
    EXPECT_TRUE(r.contains(f));
    const std::string& n = legend_locations()[code];
    // Names are tested word by word, so "upper left" is checked at its top and its left edge,
    // while "center left" is checked only at the left.
    if (n.find("upper") != std::string::npos) {
      EXPECT_NEAR(f.top(), r.top() + pad, 1e-6);
    }
    if (n.find("lower") != std::string::npos) {
      EXPECT_NEAR(f.bottom(), r.bottom() - pad, 1e-6);
    }
    if (n.find("left") != std::string::npos) {
      EXPECT_NEAR(f.left(), r.left() + pad, 1e-6);
    }
    if (n.find("right") != std::string::npos) {
      EXPECT_NEAR(f.right(), r.right() - pad, 1e-6);
    }
    // Needs the whole name, since "center left" and "upper center" contain the word too.
    if (n == "center") {
      EXPECT_NEAR(f.center().x(), r.center().x(), 1e-6);
    }
  }
}

TEST(Legend, BestAvoidsTheData) {
  Figure fig;
  auto ax = fig.add_subplot();
  ArrayXd x = ArrayXd::LinSpaced(200, 0, 1);
  // A rising diagonal fills the upper right and the lower left: upper left is free.
  plot(*ax, x, x, {.label = "diagonal"});
  auto lg = ax->legend();
  EXPECT_EQ(lg->loc_name(), "best");
  // Code 2 is the upper left.
  EXPECT_EQ(lg->placed_loc(), 2);
  // Data in the upper half only: the first free place is lower left.
  Figure fig2;
  auto ax2 = fig2.add_subplot();
  plot(*ax2, x, 0.95 + 0.05 * (40 * x).sin(), {.label = "alto"});
  // The curve stays between 0.90 and 1.00, so these limits press it against the top and leave the
  // lower part empty.
  ax2->set_ylim(0, 1.05);
  auto lg2 = ax2->legend();
  // The upper places with codes 1 and 2 are blocked by the curve, which leaves 3 as the first free
  // one.
  EXPECT_EQ(lg2->placed_loc(), 3);
  const QRectF f = lg2->frame_rect();
  // Recomputes every fifth point of the curve and checks in pixels that the frame covers none of
  // them.
  for (Eigen::Index i = 0; i < x.size(); i += 5)
    EXPECT_FALSE(
        f.contains(ax2->to_pixels({x[i], 0.95 + 0.05 * std::sin(40 * x[i])}, Coords::Data)));
}

TEST(Legend, VisibilityFramePickingAndColours) {
  Figure fig;
  auto ax = fig.add_subplot();
  plot(*ax, ArrayXd::LinSpaced(2, 0, 1), ArrayXd::LinSpaced(2, 0, 1), {.label = "curva"});
  auto lg = ax->legend({.loc = "upper left",
                        .fontsize = 12,
                        .textcolor = "white",
                        .facecolor = "#1a1a2e",
                        .edgecolor = "white",
                        .frameon = false,
                        .shadow = true,
                        .framealpha = 0.9,
                        .picker = 5});
  EXPECT_EQ(lg->textcolor(), QColor("white"));
  // The face colour is kept even though the frame is switched off.
  EXPECT_EQ(lg->facecolor(), QColor("#1a1a2e"));
  EXPECT_FALSE(lg->frameon());
  EXPECT_TRUE(lg->shadow());
  EXPECT_TRUE(lg->pickable());
  // Picking works on the frame's rectangle, so it hits even when no frame is drawn.
  EXPECT_TRUE(lg->contains(lg->frame_rect().center(), 0));
  lg->set_visible(false);  // a hidden legend still exists but is not hit
  EXPECT_FALSE(lg->contains(lg->frame_rect().center(), 0));
  EXPECT_EQ(ax->get_legend(), lg);
  // Bigger font, bigger box.
  lg->set_visible(true);
  const QRectF small = ax->legend({.fontsize = 8})->frame_rect();
  const QRectF big = ax->legend({.fontsize = 16})->frame_rect();
  // Doubling the font size should nearly double the width; 1.8 leaves some tolerance.
  EXPECT_GT(big.width(), 1.8 * small.width());
}

TEST(Legend, DrawnAboveAndPlacedAwayFromTheTwinsLines) {
  Figure fig(6, 4, 100);
  auto ax = fig.add_axes(QRectF(0.1, 0.1, 0.8, 0.8));
  const ArrayXd x = ArrayXd::LinSpaced(200, 0, 1);
  plot(*ax, x, ArrayXd::Constant(200, 0.0), {.label = "principal"});
  // With limits of -1 to 1 the labelled line at 0 runs through the middle, so the places at
  // mid-height are taken as well.
  ax->set_ylim(-1, 1);
  auto twin = ax->twinx();
  // The twin's thick line runs across the upper half: best keeps out of it.
  plot(*twin, x, ArrayXd::Constant(200, 0.8), {.color = "red", .linewidth = 40});
  // The twin has its own y scale; equal limits put 0.8 at a tenth of the height below the top.
  twin->set_ylim(-1, 1);
  auto lg = ax->legend({.loc = "best"});
  // Both lower corners are free of lines, so either is accepted.
  EXPECT_TRUE(lg->placed_loc() == 3 || lg->placed_loc() == 4) << lg->placed_loc();

  // Put where the twin's line passes, the legend still covers it.
  lg->set_loc("upper right");
  QImage img(fig.pixel_size(), QImage::Format_RGB32);
  // A new QImage holds undefined pixels, so it needs a known background before painting.
  img.fill(Qt::white);
  {
    // The inner scope ends the painter before the pixels are read.
    QPainter p(&img);
    fig.render(p);
  }
  const QRectF fr = lg->frame_rect();
  // A spot just inside the lower right corner, where only the frame should cover the line, without
  // letters in the way.
  const QPoint inside = (fr.bottomRight() + QPointF(-4, -3)).toPoint();
  const QColor under = QColor(img.pixel(inside));
  // The frame is white at 0.8 opacity over the red line: mostly white, not red.
  EXPECT_GT(under.green(), 180) << under.name().toStdString();
  const double line_y = twin->to_pixels({0.5, 0.8}, Coords::Data).y();
  // Makes sure that the line really passes behind the frame; otherwise the two pixel checks below
  // would prove nothing.
  ASSERT_TRUE(fr.top() < line_y && line_y < fr.bottom());
  // Six pixels left of the frame the line is bare and pure red. Six pixels inside, white at 0.8
  // over red gives a green value of about 204, which clears the bound of 180.
  EXPECT_EQ(QColor(img.pixel(QPoint(int(fr.left()) - 6, int(line_y)))), QColor(Qt::red));
  EXPECT_GT(QColor(img.pixel(QPoint(int(fr.left()) + 6, int(line_y)))).green(), 180);
}
