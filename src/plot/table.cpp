/*
 * Lays out a grid of text cells in pixels inside an axes, paints it and answers hit tests. The
 * constructor parses the property strings once into colours and small codes, and the setters
 * change only such stored values. No geometry is kept: cell_rects works it out afresh from the
 * fonts, the axes rectangle and the scale factors, and drawing, extent and hit tests all rest on
 * it, so they agree after a change. Drawing measures with the context's dpi, the others with the
 * artist's own dpi().
 */
#include "plot/table.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "plot/axes.h"
#include "plot/colors.h"
#include "plot/figure.h"

namespace veltrano::plot {

namespace {

// The test is !(v > 0) rather than v <= 0 so that NaN is refused too; infinity passes it and needs
// the second check.
void check_positive(double v, const char* what) {
  if (!(v > 0) || !std::isfinite(v))
    throw PlotError(std::string("Tabela: ") + what + " deve ser um número positivo.");
}

}  // namespace

Table::Table(std::vector<std::string> headers, std::vector<std::vector<std::string>> rows,
             const TableProps& props)
    : header_(!headers.empty()),
      fontsize_(props.fontsize),
      row_scale_(props.row_scale),
      col_scale_(props.col_scale),
      linewidth_(props.linewidth),
      fit_(props.fit_columns) {
  check_positive(props.fontsize, "o tamanho da fonte");
  check_positive(props.row_scale, "a altura das linhas");
  check_positive(props.col_scale, "a largura das colunas");
  if (!(props.linewidth >= 0) || !std::isfinite(props.linewidth))
    throw PlotError("Tabela: a espessura das bordas deve ser um número não negativo.");
  if (props.loc == "center")
    loc_ = 0;
  else if (props.loc == "upper center" || props.loc == "top")
    loc_ = 1;
  else if (props.loc == "lower center" || props.loc == "bottom")
    loc_ = 2;
  else
    throw PlotError("Posição de tabela desconhecida: '" + props.loc +
                    "' (use \"center\", \"upper center\" ou \"lower center\").");
  align_ = static_cast<int>(parse_halign(props.cell_loc));
  const QColor face = parse_color(props.facecolor), edge = parse_color(props.edgecolor),
               text = parse_color(props.textcolor);
  // Header and body share one list, so with a header the first body row is row 1 in every index
  // taken or returned here.
  std::vector<std::vector<std::string>> all;
  if (header_) all.push_back(std::move(headers));
  for (auto& r : rows) all.push_back(std::move(r));
  // The longest row sets the column count: 2 headers over a row of 3 give 3 columns, and the
  // header gets an empty third cell. Every row of cells_ ends up ncols_ long, which the unchecked
  // indexing in cell_rects relies on.
  for (const auto& r : all) ncols_ = std::max(ncols_, static_cast<int>(r.size()));
  for (auto& r : all) {
    std::vector<Cell> row;
    for (int c = 0; c < ncols_; ++c)
      row.push_back({c < static_cast<int>(r.size()) ? std::move(r[static_cast<size_t>(c)]) : "",
                     face, edge, text, false});
    cells_.push_back(std::move(row));
  }
  zorder_ = props.zorder.value_or(3);
  coords_ = Coords::AxesFraction;
  clip_on_ = false;
}

// Negative indices must be refused here, because the callers cast to size_t, where -1 would become
// a huge index.
void Table::check_cell(int row, int col) const {
  if (row < 0 || row >= rows() || col < 0 || col >= ncols_)
    throw PlotError("Tabela: célula (" + std::to_string(row) + ", " + std::to_string(col) +
                    ") fora da tabela.");
}

Table::Cell& Table::cell(int row, int col) {
  check_cell(row, col);
  return cells_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

const Table::Cell& Table::cell(int row, int col) const {
  check_cell(row, col);
  return cells_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

// Both colours are parsed before either is stored, so an exception from parsing leaves the cell as
// it was. An empty text colour keeps the current one.
void Table::set_cell_colors(int row, int col, std::string_view face, std::string_view text) {
  Cell& c = cell(row, col);
  const QColor f = parse_color(face);
  const QColor t = text.empty() ? c.text_color : parse_color(text);
  c.face = f;
  c.text_color = t;
}

void Table::set_edgecolor(std::string_view c) {
  const QColor e = parse_color(c);
  for (auto& r : cells_)
    for (auto& cell : r) cell.edge = e;
}

void Table::set_fontsize(double pt) {
  check_positive(pt, "o tamanho da fonte");
  fontsize_ = pt;
}

// Both factors are checked before either is applied. Calls accumulate: scale(2, 1.5) twice widens
// columns by 4 and heightens rows by 2.25.
void Table::scale(double xs, double ys) {
  check_positive(xs, "a escala horizontal");
  check_positive(ys, "a escala vertical");
  col_scale_ *= xs;
  row_scale_ *= ys;
}

std::vector<std::vector<QRectF>> Table::cell_rects(double dpi) const {
  std::vector<std::vector<QRectF>> out;
  if (cells_.empty() || ncols_ == 0) return out;
  const QFont regular = make_font({"", fontsize_}, dpi),
              bold = make_font({"", fontsize_, true}, dpi);
  // Half the font size in pixels: 10 points at 144 dpi are 20 pixels, so the pad is 10. draw
  // computes the same value and the two must match, or text would no longer fit its column.
  const double pad = fontsize_ * dpi / 72.0 * 0.5;
  // A table not yet in an axes is laid out in a nominal area, so that its geometry can still be
  // asked for.
  const QRectF area = axes() ? axes()->rect_pixels() : QRectF(QPointF(0, 0), QSizeF(1000, 700));
  // Equal shares of the axes, 200 pixels each for 3 columns in 600; they stand only when fitting
  // is off.
  std::vector<double> widths(static_cast<size_t>(ncols_), area.width() / ncols_ * col_scale_);
  if (fit_) {
    for (int c = 0; c < ncols_; ++c) {
      double w = 0;
      for (const auto& r : cells_) {
        const Cell& cell = r[static_cast<size_t>(c)];
        // Each cell is measured in its own weight, so making one bold can widen its whole column.
        w = std::max(
            w, text_width(cell.bold ? bold : regular, QString::fromStdString(cell.text), dpi));
      }
      widths[static_cast<size_t>(c)] = (w + 2 * pad) * col_scale_;
    }
  }
  // One height serves all rows, taken from a single line of the regular font; cell content does
  // not change it.
  const double h = line_height(regular, dpi) * 1.4 * row_scale_;
  double total_w = 0;
  for (double w : widths) total_w += w;
  const double total_h = h * rows();
  // Nothing limits the table to the area. Being centred, a table 700 wide in an area 600 wide
  // sticks out 50 pixels on either side, whatever loc_ says about the vertical place.
  const double left = area.center().x() - total_w / 2;
  double top = area.center().y() - total_h / 2;
  if (loc_ == 1) top = area.top();
  if (loc_ == 2) top = area.bottom() - total_h;
  for (int r = 0; r < rows(); ++r) {
    std::vector<QRectF> row;
    double x = left;
    for (int c = 0; c < ncols_; ++c) {
      row.emplace_back(x, top + r * h, widths[static_cast<size_t>(c)], h);
      // The next box starts exactly where this one ends, so neighbours share an edge without a
      // gap.
      x += widths[static_cast<size_t>(c)];
    }
    out.push_back(std::move(row));
  }
  return out;
}

void Table::draw(RenderContext& ctx) const {
  QPainter& p = *ctx.painter;
  const auto rects = cell_rects(ctx.dpi);
  if (rects.empty()) return;
  const QFont regular = make_font({"", fontsize_}, ctx.dpi),
              bold = make_font({"", fontsize_, true}, ctx.dpi);
  const double pad = fontsize_ * ctx.dpi / 72.0 * 0.5;
  p.setPen(Qt::NoPen);
  for (int r = 0; r < rows(); ++r)
    for (int c = 0; c < ncols_; ++c)
      p.fillRect(rects[static_cast<size_t>(r)][static_cast<size_t>(c)],
                 with_alpha(cell(r, c).face, alpha_));
  // Edges after every fill, so that a neighbour's fill never covers half of a shared edge.
  if (linewidth_ > 0) {
    p.setBrush(Qt::NoBrush);
    for (int r = 0; r < rows(); ++r)
      for (int c = 0; c < ncols_; ++c) {
        // Both neighbours draw a shared edge, so where their colours differ the later cell in row
        // order, the right or lower one, is on top.
        QPen pen(with_alpha(cell(r, c).edge, alpha_));
        pen.setWidthF(ctx.px(linewidth_));
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.drawRect(rects[static_cast<size_t>(r)][static_cast<size_t>(c)]);
      }
  }
  for (int r = 0; r < rows(); ++r)
    for (int c = 0; c < ncols_; ++c) {
      const Cell& cell = this->cell(r, c);
      if (cell.text.empty()) continue;
      const QFont& f = cell.bold ? bold : regular;
      const QString txt = QString::fromStdString(cell.text);
      const QRectF box = rects[static_cast<size_t>(r)][static_cast<size_t>(c)];
      const double w = text_width(f, txt, ctx.dpi);
      double x = box.center().x() - w / 2;
      if (align_ == 0) x = box.left() + pad;
      if (align_ == 2) x = box.right() - pad - w;
      // drawText takes the baseline, not the top. With the box centre at 100, a line height of 20
      // and an ascent of 15, the line starts at 90 and its baseline is 105.
      const double y = box.center().y() - line_height(f, ctx.dpi) / 2 + font_ascent(f, ctx.dpi);
      p.setFont(f);
      p.setPen(with_alpha(cell.text_color, alpha_));
      p.drawText(QPointF(x, y), txt);
    }
  if (auto e = extent()) ctx.add_extent(*e);
}

std::optional<QRectF> Table::extent() const {
  const auto rects = cell_rects(dpi());
  if (rects.empty()) return std::nullopt;
  const double half = 0.5 * linewidth_ * dpi() / 72.0;
  // The boxes form a gapless grid, so the first and last cells span it all. The pen straddles the
  // outline, hence half its width more on each side.
  return rects.front().front().united(rects.back().back()).adjusted(-half, -half, half, half);
}

bool Table::contains(QPointF p, double tol_px) const {
  const auto e = extent();
  return e && e->adjusted(-tol_px, -tol_px, tol_px, tol_px).contains(p);
}

std::optional<std::pair<int, int>> Table::cell_at(QPointF px) const {
  const auto rects = cell_rects(dpi());
  for (size_t r = 0; r < rects.size(); ++r)
    for (size_t c = 0; c < rects[r].size(); ++c)
      if (rects[r][c].contains(px)) return std::pair{static_cast<int>(r), static_cast<int>(c)};
  return std::nullopt;
}

std::shared_ptr<Table> table(Axes& ax, std::vector<std::string> headers,
                             std::vector<std::vector<std::string>> rows, const TableProps& props) {
  auto t = std::make_shared<Table>(std::move(headers), std::move(rows), props);
  ax.add_artist(t);
  return t;
}

}  // namespace veltrano::plot
