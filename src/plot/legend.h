#pragma once

// Legends: entries from labelled artists (or given handles and labels), placed at one of the
// eleven named locations of common plotting libraries.

#include <QColor>
#include <memory>
#include <string>
#include <vector>

#include "plot/artist.h"

namespace veltrano::plot {

// The location names in code order: 0 "best", 1 "upper right", 2 "upper left", 3 "lower left",
// 4 "lower right", 5 "right", 6 "center left", 7 "center right", 8 "lower center",
// 9 "upper center", 10 "center".
const std::vector<std::string>& legend_locations();
// Code of a name (PlotError("Posição de legenda desconhecida: '<text>'") when unknown).
int parse_legend_location(std::string_view name);

class Axes;
// What an axes and every axes drawn over its box (a twin) show, `skip` left out: the obstacles
// a legend or a box placed "best" avoids.
Obstacles obstacles_under(const Axes& ax, const Artist* skip = nullptr);
// How many of the obstacles the rectangle r (figure pixels) covers.
double covered_obstacles(const QRectF& r, const Obstacles& obs);

struct LegendProps {
  std::string loc = "best";
  double fontsize = 10;
  std::string textcolor = "black";
  std::string facecolor = "white";
  std::string edgecolor = "#cccccc";
  bool frameon = true;
  bool shadow = false;
  double framealpha = 0.8;
  bool fancybox = true;  // rounded frame corners
  int ncols = 1;
  std::string title{};
  std::optional<double> picker{};  // tolerance in points; nullopt: not pickable
  std::optional<double> zorder{};  // default 5
};

class Legend : public Artist {
 public:
  struct Entry {
    std::shared_ptr<Artist> handle;  // shares the artist (a proxy lives only here)
    std::string text;
    QColor text_color;
    double fontsize;
  };

  Legend(std::vector<std::shared_ptr<Artist>> handles, std::vector<std::string> labels,
         const LegendProps& props);

  std::string kind() const override { return "legend"; }
  void draw(RenderContext& ctx) const override;
  std::optional<QRectF> extent() const override;
  bool contains(QPointF p, double tol_px) const override;

  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<std::string> texts() const;
  void set_texts(const std::vector<std::string>& t);
  int loc() const { return loc_; }  // the code asked for (0 = best)
  std::string loc_name() const;
  void set_loc(std::string_view name) { loc_ = parse_legend_location(name); }
  int placed_loc() const;  // the code actually used (best resolved)
  double fontsize() const { return fontsize_; }
  void set_fontsize(double s);
  QColor textcolor() const { return textcolor_; }
  void set_textcolor(const QColor& c);
  QColor facecolor() const { return face_; }
  void set_facecolor(const QColor& c) { face_ = c; }
  QColor edgecolor() const { return edge_; }
  void set_edgecolor(const QColor& c) { edge_ = c; }
  bool frameon() const { return frameon_; }
  void set_frameon(bool f) { frameon_ = f; }
  bool shadow() const { return shadow_; }
  void set_shadow(bool s) { shadow_ = s; }
  double framealpha() const { return framealpha_; }
  void set_framealpha(double a) { framealpha_ = a; }
  const std::string& title() const { return title_; }

  // The frame in figure pixels where the legend is drawn now.
  QRectF frame_rect() const;

 private:
  struct RowMetrics {
    double ascent, descent;
  };
  RowMetrics row_metrics(double dpi) const;
  QSizeF box_size(double dpi) const;
  QRectF rect_at(int code, double dpi) const;
  int best_location(double dpi) const;
  std::vector<Entry> entries_;
  int loc_ = 0;
  double fontsize_;
  QColor textcolor_, face_, edge_;
  bool frameon_, shadow_, fancybox_;
  double framealpha_;
  int ncols_;
  std::string title_;
};

}  // namespace veltrano::plot
