// Writes one PNG and one PDF that show every artist kind, for people to look at.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cmath>

#include "plot/export.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "plot/patches.h"
#include "plot/text.h"

using namespace veltrano::plot;
using Eigen::ArrayXd;

namespace {

// Fills the given figure with a 2 by 2 grid of axes, one block per axes, and leaves saving to the
// caller, so the same figure can be exported twice. The blocks share nothing but fig and axs, so
// one can change without touching the others.
void build_gallery(Figure& fig) {
  fig.subplots_adjust(0.08, 0.92, 0.08, 0.93, 0.3, 0.45);
  // The height ratios 1.2 to 1 give the upper row about 55% of the height that the two rows share.
  auto axs = fig.subplots(2, 2, {.height_ratios = {1.2, 1}});
  // Lines: styles, markers, spacing, opacity, legend "best".
  {
    auto& ax = axs[0];
    ArrayXd x = ArrayXd::LinSpaced(200, -10, 10);
    plot(*ax, x, x.sin(), {.label = "sin(x)", .picker = 8});
    plot(*ax, x, 0.8 * x.cos(), {.linestyle = "--", .label = "0.8 cos(x)"});
    plot(*ax, x, 0.5 * (x / 2).sin(), {.linewidth = 2, .linestyle = ":", .label = "pontilhado"});
    plot(*ax, x, -0.6 + 0.1 * x.cos(), {.linestyle = "-.", .label = "traço-ponto"});
    const char* markers[] = {"o", "s", "^", "v", "D", "+", "x", "*", "."};
    // Marker i takes five points from x = -9 + 2i to -8 + 2i: the first group covers -9 to -8, the
    // last 7 to 8, with one unit free between neighbours. The bound 9 must match the length of
    // markers.
    for (int i = 0; i < 9; ++i) {
      ArrayXd mx = ArrayXd::LinSpaced(5, -9 + 2 * i, -8 + 2 * i);
      // The height 1.25 keeps the markers above the curves, which reach at most 1. They carry no
      // label, so they add no legend entries.
      plot(
          *ax, mx, ArrayXd::Constant(5, 1.25),
          {.color = "k", .linestyle = "none", .marker = markers[i], .markersize = 6, .alpha = 0.8});
    }
    ax->set_title("Linhas e marcadores", 12);
    ax->set_xlabel("x (rad)");
    ax->set_ylabel("amplitude");
    ax->grid(true, {.linestyle = "--", .alpha = 0.5});
    ax->legend({.loc = "best", .fontsize = 9, .shadow = true});
  }
  // Band, horizontal lines, error bars, proxy entry, twin axis.
  {
    auto& ax = axs[1];
    ArrayXd t = ArrayXd::LinSpaced(60, 0, 6);
    ArrayXd m = (-t / 2).exp();
    // The band is 0.08 to each side of exp(-t/2). At t = 6 the curve is down to about 0.05, so the
    // lower edge ends just below zero.
    fill_between(*ax, t, m - 0.08, m + 0.08, {.color = "#3498db", .alpha = 0.25, .label = "±σ"});
    plot(*ax, t, m,
         {.color = "#2980b9",
          .linewidth = 2.5,
          .marker = "o",
          .markersize = 4,
          .markevery = 6,
          .label = "média"});
    axhline(*ax, 0.5, {.color = "#27ae60", .linewidth = 1.2, .linestyle = ":", .label = "I(0)"});
    ArrayXd ex = ArrayXd::LinSpaced(7, 0.5, 5.5);
    // The points sit 0.03 above the curve with errors of 0.05, so each bar runs from 0.02 below
    // the curve to 0.08 above it, which is the band's upper edge.
    errorbar(
        *ax, ex, (-ex / 2).exp() + 0.03, ArrayXd::Constant(7, 0.05),
        {.color = "#e67e22", .marker = "s", .markersize = 5, .capsize = 4, .label = "medidas"});
    auto proxy = std::make_shared<LegendProxy>("Ajuste teórico", ProxyProps{.color = "#e74c3c"});
    auto handles = ax->legend_handles();
    // The proxy stands for no artist on the axes, so it has to be appended by hand; it becomes the
    // last entry.
    handles.push_back(proxy);
    std::vector<std::string> labels;
    // Labels are read from the handles in the same order, so that label i belongs to handle i.
    for (auto& h : handles) labels.push_back(h->label());
    ax->legend(handles, labels, {.loc = "upper right", .fontsize = 9, .framealpha = 0.9});
    auto tw = ax->twinx();
    // This is the derivative of exp(-t/2), running from -0.5 up to about -0.025 on the twin's own
    // y scale.
    plot(*tw, t, -0.5 * (-t / 2).exp(), {.color = "#8e44ad", .linestyle = ":", .alpha = 0.75});
    tw->set_ylabel("d/dx", 10);
    ax->set_title("Faixa, linhas horizontais, barras de erro", 12);
    ax->set_xlabel("tempo (s)");
  }
  // Text boxes and the ten arrow styles.
  {
    auto& ax = axs[2];
    // Fixed limits give the hand-placed rows below known room: y goes from 10.2 down to 1.2 in
    // steps of one, inside 0 to 11.
    ax->set_xlim(0, 10);
    ax->set_ylim(0, 11);
    const char* styles[] = {"->", "<-",  "<->",   "-|>",    "<|-|>",
                            "]-", "]-[", "fancy", "simple", "wedge"};
    for (int i = 0; i < 10; ++i) {
      const double y = 10.2 - i;
      arrow(*ax, {0.6, y}, {3.6, y},
            {.arrowstyle = styles[i], .mutation_scale = 14, .color = "#2c3e50", .linewidth = 1.2});
      text(*ax, 3.9, y, styles[i], {.fontsize = 9, .family = "DejaVu Sans Mono", .va = "center"});
    }
    text(*ax, 7.2, 8.5, "caixa arredondada\nduas linhas",
         {.fontsize = 11,
          .ha = "center",
          .va = "center",
          .bbox = BoxProps{.pad = 0.5, .facecolor = "white", .edgecolor = "gray"}});
    text(*ax, 7.2, 5.5, "girado 20°",
         {.fontsize = 11,
          .color = "crimson",
          .rotation = 20,
          .ha = "center",
          .va = "center",
          .bbox = BoxProps{.facecolor = "#fdebd0", .edgecolor = "#e67e22"}});
    // Axes fractions tie this text to the lower right corner whatever the data limits are; right
    // and bottom alignment make it grow inwards from there.
    text(*ax, 0.98, 0.02, "fração dos eixos",
         {.fontsize = 10,
          .ha = "right",
          .va = "bottom",
          .bbox = BoxProps{.pad = 0.3, .alpha = 0.8},
          .coords = Coords::AxesFraction});
    ax->set_title("Textos e estilos de seta", 12);
    ax->xaxis().labels_visible = false;
    ax->spine(Side::Top).visible = false;
    ax->spine(Side::Right).visible = false;
  }
  // Square box, big numbers with an offset, coloured ticks, dark face.
  {
    auto& ax = axs[3];
    ArrayXd x = ArrayXd::LinSpaced(300, 0, 4e5);
    ArrayXd y = 1e-4 * (x / 6e4).sin();
    // One missing sample in the middle of the 300, near x = 2e5.
    y[150] = NAN;
    plot(*ax, x, y, {.color = "gold", .linewidth = 2, .label = "com NaN"});
    ax->set_box_aspect(1.0);
    ax->set_facecolor("#1a1a2e");
    ax->tick_params(QColor("darkcyan"), 9);
    for (Side s : {Side::Left, Side::Right, Side::Top, Side::Bottom})
      ax->spine(s).color = QColor("darkcyan");
    ax->set_title("Caixa 1:1, escala 1e5", 12);
    ax->legend({.loc = "lower left",
                .fontsize = 8,
                .textcolor = "white",
                .facecolor = "#1a1a2e",
                .edgecolor = "white"});
  }
  // Passing the figure instead of an axes puts the title at 97.5% of the figure's height, above
  // the top edge of the subplots at 0.93.
  text(fig, 0.5, 0.975, "Galeria do VELTRANO",
       {.fontsize = 14, .bold = true, .ha = "center", .va = "center"});
}

}  // namespace

TEST(Gallery, WritesPngAndPdf) {
  Figure fig(12, 9, 100);
  build_gallery(fig);
  const QString dir = VELTRANO_ARTIFACT_DIR;
  QDir().mkpath(dir);
  save_png(fig, dir + "/plot_gallery.png", {.dpi = 100, .tight = true});
  save_pdf(fig, dir + "/plot_gallery.pdf", {.tight = true});
  // QFile reports size 0 for a file that does not exist, so a failed save fails here too. The
  // bounds only rule out nearly empty files; how the picture looks is left to the reader.
  EXPECT_GT(QFile(dir + "/plot_gallery.png").size(), 10000);
  EXPECT_GT(QFile(dir + "/plot_gallery.pdf").size(), 2000);
}
