#pragma once

// Arrow patches, filled bands, error bars and proxy legend entries.

#include <Eigen/Core>
#include <QColor>
#include <QPainterPath>
#include <memory>
#include <optional>
#include <string>

#include "plot/artist.h"
#include "plot/line.h"

namespace veltrano::plot {

enum class ArrowStyle {
  Arrow,        // "->"
  ArrowBack,    // "<-"
  ArrowBoth,    // "<->"
  FilledHead,   // "-|>"
  FilledBoth,   // "<|-|>"
  BracketA,     // "]-"
  BracketBoth,  // "]-["
  Fancy,        // "fancy"
  Simple,       // "simple"
  Wedge,        // "wedge"
};
// Throws PlotError("Estilo de seta desconhecido: '<text>'").
ArrowStyle parse_arrowstyle(std::string_view s);
std::string arrowstyle_name(ArrowStyle s);

struct ArrowProps {
  std::string arrowstyle = "->";
  double mutation_scale = 10;  // points: head sizes are fractions of it
  std::string color = "black";
  double linewidth = 1.5;  // points
  double alpha = 1;
  std::optional<double> zorder{};  // default 2
  Coords coords = Coords::Data;
  bool clip_on = false;
  std::optional<double> picker{};
};

// A straight arrow from tail to head in the artist's coordinate system.
class Arrow : public Artist {
 public:
  Arrow(QPointF tail, QPointF head, const ArrowProps& props);
  std::string kind() const override { return "arrow"; }
  void draw(RenderContext& ctx) const override;
  std::optional<QRectF> extent() const override;
  // On the shaft or the head, within the tolerance.
  bool contains(QPointF p, double tol_px) const override;

  QPointF tail() const { return tail_; }
  QPointF head() const { return head_; }
  void set_positions(QPointF tail, QPointF head) {
    tail_ = tail;
    head_ = head;
  }
  ArrowStyle style() const { return style_; }
  void set_style(ArrowStyle s) { style_ = s; }
  void set_style(std::string_view s) { style_ = parse_arrowstyle(s); }
  double mutation_scale() const { return mutation_; }
  void set_mutation_scale(double m) { mutation_ = m; }
  QColor color() const { return color_; }
  void set_color(const QColor& c) { color_ = c; }
  double linewidth() const { return linewidth_; }
  void set_linewidth(double w) { linewidth_ = w; }

  // Pixel geometry: strokes (open paths) and filled shapes.
  struct Geometry {
    QPainterPath stroked;
    QPainterPath filled;
  };
  Geometry geometry(double dpi) const;

 private:
  QPointF tail_, head_;
  ArrowStyle style_;
  double mutation_;
  QColor color_;
  double linewidth_;
};

struct FillProps {
  std::string color{};  // empty: the next colour of the cycle
  std::string edgecolor = "none";
  double linewidth = 0;  // of the edge, points
  double alpha = 1;
  std::optional<double> zorder{};  // default 1
  std::string label{};
  Coords coords = Coords::Data;
};

// The band between y1(x) and y2(x); NaN in any array splits the band.
class FillBetween : public Artist {
 public:
  FillBetween(Eigen::ArrayXd x, Eigen::ArrayXd y1, Eigen::ArrayXd y2, const FillProps& props,
              const QColor& color);
  std::string kind() const override { return "fill"; }
  void draw(RenderContext& ctx) const override;
  bool contains(QPointF p, double tol_px) const override;
  DataBounds data_bounds() const override;
  void add_obstacles(Obstacles& o) const override;
  bool has_legend_handle() const override { return true; }
  void draw_legend_handle(QPainter& p, const QRectF& box, double dpi) const override;
  QColor color() const { return color_; }
  void set_color(const QColor& c) { color_ = c; }
  const Eigen::ArrayXd& xdata() const { return x_; }
  const Eigen::ArrayXd& y1data() const { return y1_; }
  const Eigen::ArrayXd& y2data() const { return y2_; }

 private:
  std::vector<QPolygonF> polygons() const;
  Eigen::ArrayXd x_, y1_, y2_;
  QColor color_;
  std::optional<QColor> edge_;
  double edge_width_;
};

struct ErrorBarProps {
  std::string color{};             // empty: the next colour of the cycle
  std::string linestyle = "none";  // line through the points
  double linewidth = 1.5;
  std::string marker = "o";
  double markersize = 6;
  std::string ecolor{};     // empty: the colour
  double elinewidth = 1.5;  // points
  double capsize = 0;       // half-width of the caps, points
  double alpha = 1;
  std::optional<double> zorder{};  // default 2
  std::string label{};
};

// Points with vertical (and optionally horizontal) error bars; half-lengths given per point.
class ErrorBar : public Artist {
 public:
  ErrorBar(Eigen::ArrayXd x, Eigen::ArrayXd y, Eigen::ArrayXd yerr, Eigen::ArrayXd xerr,
           const ErrorBarProps& props, const QColor& color);
  std::string kind() const override { return "errorbar"; }
  void draw(RenderContext& ctx) const override;
  bool contains(QPointF p, double tol_px) const override;
  DataBounds data_bounds() const override;
  void add_obstacles(Obstacles& o) const override;
  bool has_legend_handle() const override { return true; }
  void draw_legend_handle(QPainter& p, const QRectF& box, double dpi) const override;
  const Eigen::ArrayXd& xdata() const { return x_; }
  const Eigen::ArrayXd& ydata() const { return y_; }
  const Eigen::ArrayXd& yerr() const { return yerr_; }
  double capsize() const { return capsize_; }
  QColor color() const { return color_; }

 private:
  Eigen::ArrayXd x_, y_, yerr_, xerr_;
  QColor color_, ecolor_;
  LineStyle style_;
  double linewidth_, elinewidth_, capsize_;
  Marker marker_;
  double markersize_;
};

// A legend entry with no data: a line sample, a marker or a filled square.
struct ProxyProps {
  std::string color = "black";
  std::string linestyle = "-";  // "none" for a marker or patch only
  double linewidth = 1.5;
  std::string marker{};
  double markersize = 6;
  bool patch = false;  // a filled square instead of a line sample
  double alpha = 1;
};

class LegendProxy : public Artist {
 public:
  LegendProxy(std::string label, const ProxyProps& props);
  std::string kind() const override { return "proxy"; }
  void draw(RenderContext&) const override {}
  bool has_legend_handle() const override { return true; }
  void draw_legend_handle(QPainter& p, const QRectF& box, double dpi) const override;
  QColor color() const { return color_; }

 private:
  QColor color_;
  LineStyle style_;
  double linewidth_;
  Marker marker_;
  double markersize_;
  bool patch_;
};

// Factories: each makes the artist (colour from the axes' cycle when none is asked) and adds it
// to ax.
std::shared_ptr<Arrow> arrow(Axes& ax, QPointF tail, QPointF head, const ArrowProps& props = {});
std::shared_ptr<FillBetween> fill_between(Axes& ax, Eigen::ArrayXd x, Eigen::ArrayXd y1,
                                          Eigen::ArrayXd y2, const FillProps& props = {});
std::shared_ptr<ErrorBar> errorbar(Axes& ax, Eigen::ArrayXd x, Eigen::ArrayXd y,
                                   Eigen::ArrayXd yerr, const ErrorBarProps& props = {},
                                   Eigen::ArrayXd xerr = Eigen::ArrayXd());

// Shared by lines, proxies and error bars in legends.
void draw_line_handle(QPainter& p, const QRectF& box, double dpi, const QColor& color,
                      double linewidth, LineStyle style, Marker marker, double markersize,
                      std::optional<QColor> mfc = {}, std::optional<QColor> mec = {});

}  // namespace veltrano::plot
