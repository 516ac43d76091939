#include "plot/export.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <cmath>

namespace veltrano::plot {

namespace {

void set_dpi(QImage& img, double dpi) {
  const int dpm = static_cast<int>(std::lround(dpi / 0.0254));
  img.setDotsPerMeterX(dpm);
  img.setDotsPerMeterY(dpm);
}

// The tight box in figure pixels: content plus the margin, inside the figure.
QRectF tight_rect(const QRectF& content, const Figure& fig, double pad_inches) {
  const double pad = pad_inches * fig.dpi();
  QRectF r = content.adjusted(-pad, -pad, pad, pad);
  return r;
}

void write_file(const QString& path, const QByteArray& bytes) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly))
    throw PlotError("Não foi possível gravar o arquivo: " + path.toStdString());
  f.write(bytes);
  if (!f.commit()) throw PlotError("Não foi possível gravar o arquivo: " + path.toStdString());
}

}  // namespace

QImage render_image(const Figure& fig, const ExportOptions& opts) {
  const double dpi = opts.dpi > 0 ? opts.dpi : fig.dpi();
  const double s = dpi / fig.dpi();
  const QSizeF fsz = fig.pixel_sizef();
  const QSize size(static_cast<int>(std::lround(fsz.width() * s)),
                   static_cast<int>(std::lround(fsz.height() * s)));
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  // Fonts are sized against the figure's dpi; the painter scales up to the export's.
  set_dpi(img, fig.dpi());
  img.fill(Qt::transparent);
  QRectF content;
  {
    QPainter p(&img);
    p.scale(s, s);
    content = fig.render(p);
  }
  set_dpi(img, dpi);
  if (!opts.tight || content.isEmpty()) return img;
  const QRectF r = tight_rect(content, fig, opts.pad_inches);
  const QRect px(
      static_cast<int>(std::floor(r.left() * s)), static_cast<int>(std::floor(r.top() * s)),
      static_cast<int>(std::ceil(r.width() * s)), static_cast<int>(std::ceil(r.height() * s)));
  // The margin may reach beyond the figure: that part takes the figure's face colour.
  QImage out(px.size(), QImage::Format_ARGB32_Premultiplied);
  out.fill(fig.facecolor());
  {
    QPainter p(&out);
    p.drawImage(QPoint(0, 0), img, px);
  }
  set_dpi(out, dpi);
  return out;
}

void save_png(const Figure& fig, const QString& path, const ExportOptions& opts) {
  const QImage img = render_image(fig, opts);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  if (!img.save(&buf, "PNG")) throw PlotError("Falha ao gerar a imagem PNG.");
  write_file(path, bytes);
}

void save_pdf(const Figure& fig, const QString& path, const ExportOptions& opts) {
  QRectF area(QPointF(0, 0), fig.pixel_sizef());
  if (opts.tight) {
    const QRectF content = fig.tight_bbox();
    if (!content.isEmpty()) area = tight_rect(content, fig, opts.pad_inches);
  }
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  {
    QPdfWriter w(&buf);
    w.setResolution(static_cast<int>(std::lround(fig.dpi())));
    const QSizeF in(area.width() / fig.dpi(), area.height() / fig.dpi());
    w.setPageSize(QPageSize(in, QPageSize::Inch));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    w.setCreator("VELTRANO");
    QPainter p;
    if (!p.begin(&w)) throw PlotError("Falha ao gerar o PDF.");
    p.fillRect(QRectF(QPointF(0, 0), area.size()), fig.facecolor());
    p.translate(-area.topLeft());
    fig.render(p);
    p.end();
  }
  write_file(path, bytes);
}

}  // namespace veltrano::plot
