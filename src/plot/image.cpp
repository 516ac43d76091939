/*
 * Paints a grid of numbers as a colour picture stretched over a rectangle in data coordinates. The
 * constructor checks the grid and the extent and sets up the colour mapping; prepare turns the
 * values into a cached picture, and draw stretches that picture over the rectangle from
 * pixel_rect. Drawing only reads the cache, so prepare must run after a change of values, mapping
 * or opacity before it shows. Extent and interpolation are read at draw time and need no
 * recolouring.
 */
#include "plot/image.h"

#include <QPainter>
#include <cmath>

#include "plot/axes.h"

namespace veltrano::plot {

namespace {

// An unknown name throws before the caller assigns the result, so a failed set_interpolation keeps
// the previous mode.
bool parse_smooth(std::string_view s) {
  if (s == "nearest" || s == "none" || s.empty()) return false;
  if (s == "bilinear" || s == "smooth" || s == "antialiased") return true;
  throw PlotError("Interpolação de imagem desconhecida: '" + std::string(s) +
                  "' (use \"nearest\" ou \"bilinear\").");
}

// Past this many cells the colour image could not be allocated (and no screen shows them).
constexpr Eigen::Index kMaxCells = Eigen::Index{1} << 27;

// Both limits are needed: 20000 x 10000 passes the side test but has 200 million cells, over the
// 2^27 (134217728) allowed. The side limit also keeps the casts to int in prepare in range.
void check_size(const Eigen::ArrayXXd& z) {
  if (z.rows() < 1 || z.cols() < 1) throw PlotError("Imagem sem dados: a grade está vazia.");
  if (z.rows() > 65535 || z.cols() > 65535 || z.size() > kMaxCells)
    throw PlotError(
        "Imagem grande demais: no máximo 65535 linhas ou colunas e 134 milhões de "
        "células.");
}

// Reversed edges (x0 > x1) are accepted and mirror the picture; equal ones are refused because
// value_at divides by the differences.
void check_extent(const std::array<double, 4>& e) {
  for (double v : e)
    if (!std::isfinite(v)) throw PlotError("Extensão de imagem inválida: use números finitos.");
  if (e[0] == e[1] || e[2] == e[3])
    throw PlotError("Extensão de imagem inválida: a largura e a altura não podem ser zero.");
}

}  // namespace

// z has been moved from once the body runs, so everything below must read z_.
Image::Image(Eigen::ArrayXXd z, const ImageProps& props) : z_(std::move(z)) {
  check_size(z_);
  smooth_ = parse_smooth(props.interpolation);
  // With 4 columns the default x range is -0.5 to 3.5, which puts the centre of column 0 at x = 0.
  ext_ = props.extent.value_or(std::array<double, 4>{-0.5, z_.cols() - 0.5, -0.5, z_.rows() - 0.5});
  check_extent(ext_);
  mapping_ = make_mapping(props.mapping, props.cmap, props.vmin, props.vmax, z_.data(),
                          static_cast<size_t>(z_.size()));
  set_alpha(props.alpha);
  zorder_ = props.zorder.value_or(0);
  label_ = props.label;
  picker_ = props.picker;
}

// The check comes before the move, so a refused grid leaves the old values in place. The extent is
// kept: a grid of another shape is stretched over the same rectangle.
void Image::set_data(Eigen::ArrayXXd z) {
  check_size(z);
  z_ = std::move(z);
  cache_dirty_ = true;
}

void Image::set_extent(const std::array<double, 4>& e) {
  check_extent(e);
  ext_ = e;
}

void Image::set_interpolation(std::string_view name) { smooth_ = parse_smooth(name); }

void Image::prepare(const PrepareContext&) {
  // The mapping can be shared with other artists and change without a call on this image, hence
  // the comparison of its revision next to the dirty flag.
  if (cache_dirty_ || cache_rev_ != mapping_->revision() || cache_alpha_ != alpha_) {
    const int w = static_cast<int>(z_.cols()), h = static_cast<int>(z_.rows());
    cache_ = QImage(w, h, QImage::Format_ARGB32);
    cache_dirty_ = false;
    if (cache_.isNull()) return;  // out of memory: nothing is drawn
    // Eigen stores the grid column by column, so each row is gathered into a contiguous buffer for
    // map.
    std::vector<double> row(static_cast<size_t>(w));
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) row[static_cast<size_t>(c)] = z_(r, c);
      // Row 0 of the data is the bottom line of the picture.
      auto* line = reinterpret_cast<QRgb*>(cache_.scanLine(h - 1 - r));
      mapping_->map(row.data(), row.size(), line, alpha_);
    }
    cache_rev_ = mapping_->revision();
    cache_alpha_ = alpha_;
    cache_dirty_ = false;
  }
}

// The signs carry the direction: corners at (100, 400) and (300, 100) give width 200 and height
// -300, the normal upright case.
QRectF Image::pixel_rect() const {
  const QPointF a = to_pixels({ext_[0], ext_[2]}), b = to_pixels({ext_[1], ext_[3]});
  return QRectF(a, b);  // may have negative width/height when an axis runs backwards
}

void Image::draw(RenderContext& ctx) const {
  const QRectF r = pixel_rect();
  if (!std::isfinite(r.width()) || !std::isfinite(r.height())) return;
  const QImage& img = cache_;
  if (img.isNull()) return;
  QPainter& p = *ctx.painter;
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform, smooth_);
  // a is the (x0, y0) corner: the image's bottom-left. Mirror when an axis runs backwards.
  const QRectF n = r.normalized();
  // The cached picture already has y0 at its bottom, so only a positive height, with y0 above y1
  // on screen, needs a vertical mirror.
  const bool flip_x = r.width()<0, flip_y = r.height()> 0;  // pixel y grows downward
  if (flip_x || flip_y) {
    // Mirroring about the centre maps n onto itself, so the same target rectangle serves for all
    // four orientations.
    p.translate(n.center());
    p.scale(flip_x ? -1 : 1, flip_y ? -1 : 1);
    p.translate(-n.center());
  }
  p.drawImage(n, img);
  p.restore();
  QRectF e = n;
  if (clip_on_ && axes()) e = e.intersected(axes()->rect_pixels());
  ctx.add_extent(e);
}

// An image lying wholly outside the axes box has no extent when clipping is on, and contains then
// reports no hit.
std::optional<QRectF> Image::extent() const {
  QRectF e = pixel_rect().normalized();
  if (clip_on_ && axes()) e = e.intersected(axes()->rect_pixels());
  if (e.isEmpty()) return std::nullopt;
  return e;
}

bool Image::contains(QPointF p, double tol_px) const {
  const auto e = extent();
  return e && e->adjusted(-tol_px, -tol_px, tol_px, tol_px).contains(p);
}

// Outer edges go in rather than cell centres, so fitted limits keep the outer half of the border
// cells.
DataBounds Image::data_bounds() const {
  DataBounds b;
  b.add_x(ext_[0]);
  b.add_x(ext_[1]);
  b.add_y(ext_[2]);
  b.add_y(ext_[3]);
  return b;
}

// Works for reversed extents too, since both differences change sign. With 4 columns and the
// default extent, x = 2.6 gives 3.1 / 4 = 0.775, then 3.1, so column 3. The far edge x = 3.5 gives
// 4 and is clamped to 3.
double Image::value_at(double x, double y) const {
  const double fx = (x - ext_[0]) / (ext_[1] - ext_[0]), fy = (y - ext_[2]) / (ext_[3] - ext_[2]);
  // Written as a negated test so that a NaN coordinate, which fails every comparison, also returns
  // NaN instead of reaching the cast.
  if (!(fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1)) return std::nan("");
  const auto c = std::min<Eigen::Index>(z_.cols() - 1, static_cast<Eigen::Index>(fx * z_.cols()));
  const auto r = std::min<Eigen::Index>(z_.rows() - 1, static_cast<Eigen::Index>(fy * z_.rows()));
  return z_(r, c);
}

// The image is built first, so invalid input throws before ax is touched.
std::shared_ptr<Image> imshow(Axes& ax, Eigen::ArrayXXd z, const ImageProps& props) {
  auto img = std::make_shared<Image>(std::move(z), props);
  ax.add_artist(img);
  fit_limits_to(ax, img->data_bounds());
  return img;
}

}  // namespace veltrano::plot
