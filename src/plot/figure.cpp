#include "plot/figure.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "plot/colors.h"

namespace veltrano::plot {

namespace {
// Past this many pixels a side no image or widget could hold the figure, and pixel counts would
// leave the range of int.
constexpr double kMaxSidePixels = 1e6;
constexpr double kMaxDpi = 1e6;
// Least room, in inches, for tick marks, tick numbers and an axis label at the default sizes
// (bottom: x numbers and label; left: y numbers of a few digits and label; top: a title).
// Each is below the default fraction of a 10 x 7 in figure, which so keeps its layout.
constexpr double kMinLeftIn = 0.95, kMinRightIn = 0.25, kMinBottomIn = 0.62, kMinTopIn = 0.45;

// A default margin widened to its least room, within a figure too small for both sides. Margins
// that need no widening come back exactly as given.
std::pair<double, double> margins(double lo, bool lo_set, double lo_min_in, double hi,
                                  bool hi_set, double hi_min_in, double size_in) {
  double a = lo, b = 1 - hi;
  const bool grow_lo = !lo_set && lo_min_in / size_in > lo;
  const bool grow_hi = !hi_set && hi_min_in / size_in > 1 - hi;
  if (!grow_lo && !grow_hi) return {lo, hi};
  if (grow_lo) a = lo_min_in / size_in;
  if (grow_hi) b = hi_min_in / size_in;
  // Keep at least a third of the figure for the panels.
  constexpr double kMaxMargins = 2.0 / 3.0;
  if (a + b > kMaxMargins) {
    const double s = kMaxMargins / (a + b);
    if (grow_lo) a = std::max(lo, a * s);
    if (grow_hi) b = std::max(1 - hi, b * s);
  }
  return {a, grow_hi ? 1 - b : hi};
}

// The tests are written as !(x > 0) so that NaN, for which every comparison is false, is refused
// too.
void check_geometry(double w, double h, double dpi) {
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
    throw PlotError("Tamanho de figura inválido.");
  if (!(dpi > 0) || !(dpi <= kMaxDpi)) throw PlotError("Resolução (dpi) inválida.");
  if (std::max(w, h) * dpi > kMaxSidePixels)
    throw PlotError(
        "Figura grande demais para essa resolução (mais de um milhão de pixels por lado).");
}
}  // namespace

Figure::Figure(double width_in, double height_in, double dpi)
    : w_in_(width_in), h_in_(height_in), dpi_(dpi) {
  check_geometry(width_in, height_in, dpi);
}

// Callers may still hold axes or artists of this figure, so clear() unlinks them before the
// figure's memory goes away.
Figure::~Figure() { clear(); }

void Figure::set_size_inches(double w, double h) {
  check_geometry(w, h, dpi_);
  w_in_ = w;
  h_in_ = h;
  ++revision_;
}

void Figure::set_dpi(double dpi) {
  check_geometry(w_in_, h_in_, dpi);
  dpi_ = dpi;
  ++revision_;
}

// Rounds to whole pixels: 10 x 7 inches at 100 dpi give 1000 x 700. render() uses the unrounded
// pixel_sizef() instead, so the two can differ by up to half a pixel a side.
QSize Figure::pixel_size() const {
  return {static_cast<int>(std::lround(w_in_ * dpi_)), static_cast<int>(std::lround(h_in_ * dpi_))};
}

void Figure::set_facecolor(std::string_view c) { face_ = parse_color(c); }

// The axes must already have been built with this figure as parent; this only appends them, on top
// of the earlier ones in paint order.
std::shared_ptr<Axes> Figure::add_axes(std::shared_ptr<Axes> ax) {
  if (!ax || ax->figure() != this) throw PlotError("Eixos de outra figura.");
  axes_.push_back(ax);
  ++revision_;
  return ax;
}

Axes::GridSpot Figure::grid_spot(int nrows, int ncols, int index) {
  if (nrows < 1 || ncols < 1 || index < 1 || index > nrows * ncols)
    throw PlotError("Posição de subgráfico inválida.");
  Axes::GridSpot spot;
  spot.nrows = nrows;
  spot.ncols = ncols;
  // With 2 rows, 3 columns and index 5: row 4 / 3 = 1 and column 4 % 3 = 1, both counted from 0.
  spot.row0 = spot.row1 = (index - 1) / ncols;
  spot.col0 = spot.col1 = (index - 1) % ncols;
  return spot;
}

std::vector<std::shared_ptr<Axes>> Figure::subplots(int nrows, int ncols,
                                                    const SubplotsOptions& opts) {
  if (nrows < 1 || ncols < 1) throw PlotError("Grade de subgráficos inválida.");
  if ((!opts.height_ratios.empty() && static_cast<int>(opts.height_ratios.size()) != nrows) ||
      (!opts.width_ratios.empty() && static_cast<int>(opts.width_ratios.size()) != ncols))
    throw PlotError("As proporções não correspondem ao número de linhas ou colunas.");
  if (opts.wspace) params_.wspace = *opts.wspace;
  if (opts.hspace) params_.hspace = *opts.hspace;
  std::vector<std::shared_ptr<Axes>> out;
  for (int r = 0; r < nrows; ++r)
    for (int c = 0; c < ncols; ++c) {
      Axes::GridSpot spot;
      spot.nrows = nrows;
      spot.ncols = ncols;
      spot.row0 = spot.row1 = r;
      spot.col0 = spot.col1 = c;
      spot.height_ratios = opts.height_ratios;
      spot.width_ratios = opts.width_ratios;
      auto ax = add_axes<Axes>(grid_cell(spot));
      ax->set_grid_spot(spot);
      if (opts.sharex && !out.empty()) ax->sharex(*out.front());
      if (opts.sharey && !out.empty()) ax->sharey(*out.front());
      // Shared directions number only the outer panels: the bottom row, the left column.
      if (opts.sharex && r < nrows - 1) ax->xaxis().labels_visible = false;
      if (opts.sharey && c > 0) ax->yaxis().labels_visible = false;
      out.push_back(ax);
    }
  return out;
}

QRectF Figure::grid_cell(const Axes::GridSpot& s) const {
  // Cells share the free space after the gaps; a gap is wspace (hspace) times the mean cell size.
  auto spans = [](int n, double lo, double hi, double space, const std::vector<double>& ratios) {
    std::vector<double> r = ratios.empty() ? std::vector<double>(n, 1.0) : ratios;
    const double total = std::accumulate(r.begin(), r.end(), 0.0);
    const double mean_cell = (hi - lo) / (n + space * (n - 1));
    const double gap = space * mean_cell;
    const double cells = mean_cell * n;
    std::vector<std::pair<double, double>> out;
    double pos = lo;
    for (int i = 0; i < n; ++i) {
      const double len = cells * r[i] / total;
      out.emplace_back(pos, pos + len);
      pos += len + gap;
    }
    return out;
  };
  const auto [left_m, right_m] = margins(params_.left, params_.left_set, kMinLeftIn, params_.right,
                                         params_.right_set, kMinRightIn, w_in_);
  const auto [bottom_m, top_m] = margins(params_.bottom, params_.bottom_set, kMinBottomIn,
                                         params_.top, params_.top_set, kMinTopIn, h_in_);
  const auto cols = spans(s.ncols, left_m, right_m, params_.wspace, s.width_ratios);
  // Rows run from the top.
  const auto rows = spans(s.nrows, 1 - top_m, 1 - bottom_m, params_.hspace, s.height_ratios);
  const double left = cols[s.col0].first, right = cols[s.col1].second;
  const double top = 1 - rows[s.row0].first, bottom = 1 - rows[s.row1].second;
  return QRectF(left, bottom, right - left, top - bottom);
}

void Figure::subplots_adjust(std::optional<double> left, std::optional<double> right,
                             std::optional<double> bottom, std::optional<double> top,
                             std::optional<double> wspace, std::optional<double> hspace) {
  if (left) params_.left = *left, params_.left_set = true;
  if (right) params_.right = *right, params_.right_set = true;
  if (bottom) params_.bottom = *bottom, params_.bottom_set = true;
  if (top) params_.top = *top, params_.top_set = true;
  if (wspace) params_.wspace = *wspace;
  if (hspace) params_.hspace = *hspace;
  ++revision_;
}

void Figure::remove_axes(Axes* ax) {
  auto it = std::find_if(axes_.begin(), axes_.end(), [ax](const auto& p) { return p.get() == ax; });
  if (it == axes_.end()) return;
  // The copy keeps the axes alive after erase, which may drop the last other reference, until
  // detach() has run.
  auto keep = *it;
  axes_.erase(it);
  keep->detach();
  ++revision_;
}

// Walks backwards because later axes are painted over earlier ones.
std::shared_ptr<Axes> Figure::axes_at(QPointF px) const {
  for (auto it = axes_.rbegin(); it != axes_.rend(); ++it)
    if ((*it)->contains_pixel(px)) return *it;
  return nullptr;
}

std::vector<std::shared_ptr<Axes>> Figure::axes_under(QPointF px) const {
  std::vector<std::shared_ptr<Axes>> out;
  for (auto it = axes_.rbegin(); it != axes_.rend(); ++it)
    if ((*it)->contains_pixel(px)) out.push_back(*it);
  return out;
}

// Finds the owning pointer for a raw one by address; null when the axes are not in this figure.
std::shared_ptr<Axes> Figure::shared_from(const Axes* ax) const {
  for (const auto& a : axes_)
    if (a.get() == ax) return a;
  return nullptr;
}

void Figure::add_artist(std::shared_ptr<Artist> a) {
  if (!a) return;
  a->remove();
  // No axes, only the figure, as the new owner. This method does not itself bump revision_.
  a->attach(nullptr, this);
  artists_.push_back(std::move(a));
}

void Figure::remove_artist(Artist* a) {
  auto it =
      std::find_if(artists_.begin(), artists_.end(), [a](const auto& p) { return p.get() == a; });
  if (it == artists_.end()) return;
  (*it)->attach(nullptr, nullptr);
  // Comes after the unlinking, since erase may destroy the artist.
  artists_.erase(it);
}

void Figure::clear() {
  // Moving the list out first means that axes_ is already empty while detach() runs. The clear()
  // that follows is there because a moved-from vector has no guaranteed content.
  auto old = std::move(axes_);
  axes_.clear();
  for (auto& ax : old) ax->detach();
  for (auto& a : artists_) a->attach(nullptr, nullptr);
  artists_.clear();
  ++revision_;
}

QRectF Figure::render(QPainter& p, bool paint_background) const {
  RenderContext ctx;
  ctx.painter = &p;
  ctx.dpi = dpi_;
  ctx.device_rect = QRectF(QPointF(0, 0), pixel_sizef());
  // Everything is prepared before anything is painted.
  const PrepareContext prep{.dpi = dpi_};
  for (const auto& ax : axes_) ax->prepare(prep);
  std::vector<Artist*> order;
  for (const auto& a : artists_) order.push_back(a.get());
  std::stable_sort(order.begin(), order.end(), Artist::draws_before);
  for (Artist* a : order) a->prepare(prep);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  if (paint_background && face_.alpha() > 0) p.fillRect(ctx.device_rect, face_);
  // A legend goes above the content of every axes it overlaps: one that a later axes (a twin,
  // an inset) would cover is painted after all of them.
  for (size_t i = 0; i < axes_.size(); ++i) {
    const auto lg = axes_[i]->get_legend();
    if (!lg || !lg->visible()) continue;
    const auto frame = lg->extent();
    if (!frame) continue;
    for (size_t j = i + 1; j < axes_.size(); ++j)
      if (axes_[j]->rect_pixels().intersects(*frame)) {
        ctx.deferred.push_back(lg.get());
        break;
      }
  }
  for (const auto& ax : axes_) {
    p.save();
    ax->draw(ctx);
    p.restore();
  }
  for (const Artist* a : ctx.deferred) {
    p.save();
    a->draw(ctx);
    p.restore();
    if (auto e = a->extent()) ctx.add_extent(*e);
  }
  for (const Artist* a : order) {
    if (!a->visible()) continue;
    p.save();
    a->draw(ctx);
    p.restore();
    if (auto e = a->extent()) ctx.add_extent(*e);
  }
  return ctx.extent.value_or(QRectF());
}

// Runs a full render on a one-pixel image and keeps only the extent collected on the way; the
// pixels are never read.
QRectF Figure::tight_bbox() const {
  QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
  // Dots per metre: 100 dpi give 3937. Fonts sized in points take their pixel size from the paint
  // device, so the image must carry the figure's dpi for text to measure the same.
  const int dpm = static_cast<int>(std::lround(dpi_ / 0.0254));
  img.setDotsPerMeterX(dpm);
  img.setDotsPerMeterY(dpm);
  QPainter p(&img);
  p.setClipRect(QRect(0, 0, 1, 1));
  return render(p, false);
}

}  // namespace veltrano::plot
