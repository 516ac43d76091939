#pragma once

// Text in any coordinate system, optionally inside a (rounded) box.

#include <QColor>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plot/artist.h"

namespace veltrano::plot {

struct BoxProps {
  bool rounded = true;
  double pad = 0.3;                 // in units of the font size
  std::string facecolor = "white";  // "none" for no fill
  std::string edgecolor = "black";  // "none" for no edge
  double linewidth = 1.0;           // points
  double alpha = 1.0;               // of fill and edge together
};

struct TextProps {
  double fontsize = 10;  // points
  std::string color = "black";
  std::string family{};  // empty: default family
  bool bold = false;
  bool italic = false;
  double rotation = 0;  // degrees, counter-clockwise
  std::string ha = "left";
  std::string va = "baseline";
  double linespacing = 1.2;
  std::optional<BoxProps> bbox{};
  double alpha = 1;
  std::optional<double> zorder{};  // default 3
  Coords coords = Coords::Data;
  bool clip_on = false;
  std::optional<double> picker{};
  // On axes: when its box at the given place covers data, the text moves to the corner or edge
  // of the axes where it covers the least (as the legend's "best").
  bool best_place = false;
};

class RichLine;

// Lines between paired dollars are set as mathematics (plot/mathtext.h).
class Text : public Artist {
 public:
  Text(QPointF pos, std::string text, const TextProps& props);

  std::string kind() const override { return "text"; }
  void prepare(const PrepareContext& ctx) override;
  void draw(RenderContext& ctx) const override;
  std::optional<QRectF> extent() const override;
  // On the text itself or inside its box.
  bool contains(QPointF p, double tol_px) const override;

  QPointF position() const { return pos_; }
  void set_position(QPointF p) { pos_ = p; }
  const std::string& text() const { return text_; }
  void set_text(std::string t) { text_ = std::move(t); }
  double fontsize() const { return font_.size; }
  void set_fontsize(double s) { font_.size = s; }
  const FontSpec& font() const { return font_; }
  void set_family(std::string f) { font_.family = std::move(f); }
  void set_bold(bool b) { font_.bold = b; }
  QColor color() const { return color_; }
  void set_color(const QColor& c) { color_ = c; }
  void set_color(std::string_view c);
  void set_color(const char* c) { set_color(std::string_view(c)); }
  double rotation() const { return rotation_; }
  void set_rotation(double deg) { rotation_ = deg; }
  HAlign ha() const { return ha_; }
  VAlign va() const { return va_; }
  void set_ha(HAlign a) { ha_ = a; }
  void set_va(VAlign a) { va_ = a; }
  double linespacing() const { return linespacing_; }
  void set_linespacing(double s) { linespacing_ = s; }
  const std::optional<BoxProps>& bbox() const { return bbox_; }
  void set_bbox(std::optional<BoxProps> b);
  bool best_place() const { return best_place_; }
  void set_best_place(bool b) {
    best_place_ = b;
    shift_ = {};
  }

  // Geometry in figure pixels: the unrotated text block (relative to the anchor, which is at the
  // origin) and the box around it; rotation is about the anchor.
  struct Layout {
    QPointF anchor;
    QRectF text_rect;  // relative to the anchor
    QRectF box_rect;   // text_rect grown by the pad
    double rotation = 0;
  };
  Layout layout(double dpi) const;

 protected:
  // Where the anchor is in figure pixels (the position, mapped from its coordinates).
  virtual QPointF anchor() const { return to_pixels(pos_); }

 private:
  std::vector<RichLine> rich_lines(const QFont& font, double dpi) const;
  QPointF pos_;
  std::string text_;
  FontSpec font_;
  QColor color_;
  double rotation_ = 0;
  HAlign ha_ = HAlign::Left;
  VAlign va_ = VAlign::Baseline;
  double linespacing_ = 1.2;
  std::optional<BoxProps> bbox_;
  QColor box_face_, box_edge_;
  bool best_place_ = false;
  QPointF shift_{};  // pixels from the given place to the one chosen when prepared
};

// Factories: a text on ax, or on the figure itself (where data coordinates, the default, mean
// figure fractions).
std::shared_ptr<Text> text(Axes& ax, double x, double y, std::string s,
                           const TextProps& props = {});
std::shared_ptr<Text> text(Figure& fig, double x, double y, std::string s, TextProps props = {});

}  // namespace veltrano::plot
