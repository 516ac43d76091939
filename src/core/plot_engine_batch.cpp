// The batch figures of PlotEngine: overlay of samples and fits, calibration line, parameter
// table and stacked spectra, in a fixed article look.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

#include "core/plot_engine.h"
#include "plot/axes.h"
#include "plot/line.h"
#include "plot/patches.h"
#include "plot/text.h"

namespace veltrano {

// Draws measured data and fitted curves on the caller's axes, each renderer filling property
// structs and passing them to the plot functions. Stacking order carries the look: overlay fits go
// above their data, while calibration points go above their line. Colours come from the record or,
// failing that, from a palette indexed by position; measured samples and calibration points also
// pass through _safe_data_color, so red stays with the fits. The overlay writes its chosen colours
// back into the samples, the one change made to the input.
const std::string PlotEngine::FIT_RED = "#e74c3c";

const std::vector<std::string> PlotEngine::BATCH_PALETTE = {
    "#f1c40f", "#e91e63", "#1abc9c", "#2ecc71", "#7f8c8d",
    "#3498db", "#9b59b6", "#e67e22", "#16a085", "#2980b9"};

namespace {

plot::LegendProps small_legend(const std::string& loc = "best") {
  plot::LegendProps lp;
  lp.loc = loc;
  lp.fontsize = 9;
  lp.framealpha = 0.9;
  return lp;
}

// Wraps around the palette, so with ten colours position 12 gets entry 2.
const std::string& palette_entry(std::size_t i) {
  return PlotEngine::BATCH_PALETTE[i % PlotEngine::BATCH_PALETTE.size()];
}

}  // namespace

plot::Axes& PlotEngine::plot_batch_overlay(plot::Axes& ax, std::deque<SampleResult>& samples,
                                           bool show_fit, double lw, const std::string& marker,
                                           std::optional<int> markevery, double fit_lw) const {
  bool any_fit = false;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SampleResult& s = samples[i];
    // A palette colour goes through the red filter just like the sample's own. An empty colour
    // text comes back as nothing and then falls to the palette entry.
    const std::string color =
        _safe_data_color(s.color ? s.color : palette_entry(i)).value_or(palette_entry(i));
    // Stored so that a later drawing reuses this colour even if the sample has moved to another
    // position.
    s.color = color;
    plot::LineProps lp;
    lp.color = color;
    lp.linewidth = lw;
    lp.marker = marker;
    // By default about 25 markers per curve: 1000 points mark every 40th. Ten points would give a
    // step of 0, which is raised to 1, as is a zero or negative step from the caller.
    lp.markevery =
        markevery ? std::max(1, *markevery) : std::max(1, static_cast<int>(s.x.size() / 25));
    lp.alpha = 0.9;
    lp.zorder = 3;
    lp.label = s.label;
    plot::plot(ax, s.x, s.y, lp);

    // The data is already drawn here, so skipping loses only the fit. The size test also protects
    // the reads of the first and last x below.
    if (!show_fit || !s.func || !s.popt || s.x.size() == 0) continue;
    // The fit runs from the first to the last stored x, not from smallest to largest, and its 1500
    // points keep it smooth however few samples there are.
    const ArrayXd xf = linspace(s.x[0], s.x[s.x.size() - 1], 1500);
    ArrayXd yf;
    try {
      yf = s.func(xf, *s.popt);
    } catch (const std::exception&) {
      continue;  // a model that cannot be evaluated leaves the data alone
    }
    if (yf.size() != xf.size()) continue;
    plot::LineProps fp;
    fp.color = FIT_RED;
    fp.linewidth = fit_lw;
    fp.zorder = 6;
    plot::plot(ax, xf, yf, fp);
    any_fit = true;
  }
  // Fit curves carry no label of their own; this single proxy gives them one shared legend entry,
  // and only when at least one was drawn.
  if (any_fit) {
    plot::ProxyProps pp;
    pp.color = FIT_RED;
    pp.linewidth = fit_lw;
    ax.add_artist(std::make_shared<plot::LegendProxy>("Ajuste teórico", pp));
  }
  ax.legend(small_legend());
  return ax;
}

void PlotEngine::calibration_box(plot::Axes& ax, const std::string& text) {
  plot::TextProps tp;
  tp.fontsize = 10;
  tp.family = "monospace";
  tp.ha = "left";
  tp.va = "top";
  // Axes fractions keep the box in its corner whatever the data limits are.
  tp.coords = plot::Coords::AxesFraction;
  tp.zorder = 10;
  plot::BoxProps box;
  box.facecolor = "white";
  box.edgecolor = "gray";
  box.alpha = 0.9;
  box.pad = 0.4;
  tp.bbox = box;
  plot::text(ax, 0.04, 0.96, text, tp);
}

plot::Axes& PlotEngine::plot_calibration(plot::Axes& ax, const CalibrationRecord& calib,
                                         const std::optional<std::string>& color,
                                         const std::string& point_color, bool show_equation,
                                         const std::string& ylabel, const std::string& marker,
                                         double markersize) const {
  // The line is a fit, so a red colour given by the caller is kept; an empty text counts as no
  // colour.
  const std::string line_color = color && !color->empty() ? *color : FIT_RED;
  const std::string pc = _safe_data_color(point_color).value_or("#2c3e50");
  // Error bars need one error per y value; with a different count the points are drawn as bare
  // markers.
  if (calib.errors && calib.errors->size() == calib.y.size()) {
    plot::ErrorBarProps ep;
    ep.color = pc;
    ep.marker = marker;
    ep.markersize = markersize;
    ep.capsize = 4;
    ep.zorder = 5;
    ep.label = "Dados";
    plot::errorbar(ax, calib.x, calib.y, *calib.errors, ep);
  } else {
    plot::LineProps lp;
    lp.color = pc;
    lp.linestyle = "none";
    lp.marker = marker;
    lp.markersize = markersize;
    lp.zorder = 5;
    lp.label = "Dados";
    plot::plot(ax, calib.x, calib.y, lp);
  }
  plot::LineProps fl;
  fl.color = line_color;
  fl.linewidth = 2.0;
  fl.zorder = 4;
  fl.label = "Ajuste Linear";
  plot::plot(ax, calib.fit_x, calib.fit_y, fl);

  if (calib.categories && !calib.categories->empty()) {
    // One tick per sample position; missing names stay blank, extra ones are dropped.
    std::vector<double> ticks;
    std::vector<std::string> names;
    // Both lists grow once per pass, so ticks and labels have equal length whatever the number of
    // categories.
    for (Eigen::Index i = 0; i < calib.x.size(); ++i) {
      ticks.push_back(calib.x[i]);
      const auto k = static_cast<std::size_t>(i);
      names.push_back(k < calib.categories->size() ? (*calib.categories)[k] : std::string());
    }
    ax.set_xticks(std::move(ticks));
    ax.set_xticklabels(std::move(names));
  }
  ax.set_ylabel(ylabel);

  if (show_equation) {
    char r2[64];
    // Four decimals round a near-perfect fit up: 0.99996 is shown as 1.0000.
    std::snprintf(r2, sizeof r2, "%.4f", calib.r2);
    calibration_box(ax, calib.equation + "\nR² = " + r2);
  }
  ax.legend(small_legend());
  return ax;
}

plot::Axes& PlotEngine::plot_spectra_stack(plot::Axes& ax,
                                           const std::vector<StackedSpectrum>& stacked, double lw,
                                           bool show_offset_label) const {
  for (std::size_t i = 0; i < stacked.size(); ++i) {
    const StackedSpectrum& s = stacked[i];
    // Unlike the overlay, the given colour is used without the red filter, since no fits are drawn
    // here.
    const std::string color = s.color && !s.color->empty() ? *s.color : palette_entry(i);
    plot::LineProps lp;
    lp.color = color;
    lp.linewidth = lw;
    lp.label = s.label;
    plot::plot(ax, s.x, s.y_shifted, lp);
    // Names the curve at its right-hand end, in its own colour. Reading the last element needs a
    // non-empty spectrum, and the two leading spaces keep the text off the line.
    if (show_offset_label && s.x.size() > 0) {
      plot::TextProps tp;
      tp.color = color;
      tp.fontsize = 8;
      tp.ha = "left";
      tp.va = "center";
      plot::text(ax, s.x[s.x.size() - 1], s.y_shifted[s.y_shifted.size() - 1], "  " + s.label, tp);
    }
  }
  // The curves are shifted vertically, so numbers on this axis would not be the measured values.
  ax.yaxis().ticks_visible = false;
  ax.yaxis().labels_visible = false;
  ax.legend(small_legend("upper left"));
  return ax;
}

}  // namespace veltrano
