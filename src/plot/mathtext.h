#pragma once

// Text with mathematics: the parts between paired, unescaped dollars are set as mathematics
// (TeX names of Greek letters and symbols, sub- and superscripts, \frac, \sqrt, \mathrm, ...);
// a text without paired dollars is drawn exactly as it stands. Glyphs are drawn as text, so a
// PDF keeps them as text; only fraction bars and radicals are lines.

#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <vector>

class QPainter;

namespace veltrano::plot {

// Whether the text holds at least one pair of unescaped dollars.
bool has_math(const QString& s);

// One line of text laid out once, then measured and drawn alike (the figure's dpi).
class RichLine {
 public:
  RichLine(const QString& s, const QFont& font, double dpi);

  double width() const { return width_; }
  // Above and below the baseline: at least the font's own, more for fractions and scripts.
  double ascent() const { return ascent_; }
  double descent() const { return descent_; }
  bool is_math() const { return math_; }

  // Draws with its left end of the baseline at `origin`, in the painter's pen colour.
  void draw(QPainter& p, QPointF origin) const;

  struct Item {
    enum class Kind { Glyphs, Rule, Stroke } kind = Kind::Glyphs;
    QString text{};
    QFont font{};
    QPointF pos{};        // baseline start of glyphs
    QRectF rect{};        // rules
    QPainterPath path{};  // strokes (radical signs)
    double stroke = 0;    // their width
  };
  const std::vector<Item>& items() const { return items_; }

 private:
  std::vector<Item> items_;
  double width_ = 0, ascent_ = 0, descent_ = 0;
  bool math_ = false;
};

}  // namespace veltrano::plot
