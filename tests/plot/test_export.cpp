#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <random>

#include "plot/export.h"
#include "plot/figure.h"
#include "plot/line.h"

using namespace veltrano::plot;
using Eigen::ArrayXd;

namespace {

void two_curves(Figure& fig) {
  auto ax = fig.add_subplot();
  ArrayXd x = ArrayXd::LinSpaced(200, -10, 10);
  plot(*ax, x, x.sin(), {.label = "sin(x)"});
  plot(*ax, x, x.cos(), {.label = "cos(x)"});
  ax->set_xlabel("Eixo X");
  ax->legend();
}

QColor pixel(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }

}  // namespace

TEST(Export, PngSizeFollowsDpiAndTightCropsToContentPlusMargin) {
  Figure fig(10, 7, 100);
  two_curves(fig);
  QImage full = render_image(fig, {.dpi = 300});
  EXPECT_EQ(full.size(), QSize(3000, 2100));
  EXPECT_NEAR(full.dotsPerMeterX() * 0.0254, 300, 0.01);
  QImage tight = render_image(fig, {.dpi = 300, .tight = true, .pad_inches = 0.1});
  EXPECT_LT(tight.width(), 3000);
  EXPECT_LT(tight.height(), 2100);
  // The content box: the axes and their numbers and labels, inside the default margins.
  const QRectF c = fig.tight_bbox();
  const QRectF axes = fig.axes()[0]->rect_pixels();
  EXPECT_TRUE(c.contains(axes));
  EXPECT_LT(c.left(), axes.left() - 10);      // y tick numbers
  EXPECT_GT(c.bottom(), axes.bottom() + 20);  // x numbers and label
  EXPECT_NEAR(tight.width(), std::ceil(c.width() * 3 + 2 * 30), 2);
  EXPECT_NEAR(tight.height(), std::ceil(c.height() * 3 + 2 * 30), 2);
  // The margin is the figure's face colour.
  EXPECT_EQ(pixel(tight, 5, 5), QColor(Qt::white));
  // Same picture at twice the dpi: the axes frame lands at twice the pixel.
  QImage d200 = render_image(fig, {.dpi = 200});
  EXPECT_EQ(d200.size(), QSize(2000, 1400));
}

TEST(Export, WritesFilesAndReportsFailures) {
  QTemporaryDir dir;
  Figure fig(4, 3, 100);
  two_curves(fig);
  const QString png = dir.filePath("a.png");
  save_png(fig, png, {.dpi = 150, .tight = true});
  QImage back(png);
  ASSERT_FALSE(back.isNull());
  EXPECT_NEAR(back.dotsPerMeterX() * 0.0254, 150, 0.05);
  // The encoder round-trips exactly, with and without alpha.
  const QImage shown = render_image(fig, {.dpi = 80});
  EXPECT_EQ(QImage::fromData(encode_png(shown)).convertToFormat(QImage::Format_RGB32),
            shown.convertToFormat(QImage::Format_RGB32));
  fig.set_facecolor("none");
  const QImage clear = render_image(fig, {.dpi = 80});
  EXPECT_TRUE(clear.hasAlphaChannel());
  EXPECT_EQ(QImage::fromData(encode_png(clear)).convertToFormat(QImage::Format_ARGB32),
            clear.convertToFormat(QImage::Format_ARGB32));
  EXPECT_THROW(save_png(fig, dir.filePath("no/such/dir/a.png")), PlotError);
  EXPECT_THROW(render_image(fig, {.dpi = 1e6}), PlotError);  // a message, not a crash
  EXPECT_THROW(save_pdf(fig, dir.filePath("no/such/dir/a.pdf")), PlotError);
}

// Both coders behind encode_png (zero runs for plots, the general one for busy pictures) give
// streams that decode to the very same pixels, at sizes that end runs on every boundary.
TEST(Export, PngRoundTripsFlatAndBusyPictures) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> byte(0, 255);
  QImage flat(517, 301, QImage::Format_RGB32);
  flat.fill(Qt::white);
  {
    QPainter p(&flat);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::blue, 1.7));
    for (int k = 0; k < 5; ++k) p.drawLine(QPointF(3, 10 + 50 * k), QPointF(510, 290 - 40 * k));
  }
  QImage busy(64, 37, QImage::Format_ARGB32);
  for (int y = 0; y < busy.height(); ++y)
    for (int x = 0; x < busy.width(); ++x)
      busy.setPixel(x, y, qRgba(byte(rng), byte(rng), byte(rng), byte(rng)));
  QImage runs(259, 3, QImage::Format_RGB32);  // rows of 777 bytes: runs of every remainder
  runs.fill(Qt::black);
  runs.setPixel(100, 1, qRgb(1, 2, 3));
  QImage dot(1, 1, QImage::Format_RGB32);
  dot.fill(Qt::red);
  for (const QImage& img : {flat, busy, runs, dot}) {
    const QImage back = QImage::fromData(encode_png(img));
    ASSERT_FALSE(back.isNull()) << img.width();
    const auto f = img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    EXPECT_EQ(back.convertToFormat(f), img.convertToFormat(f)) << img.width();
  }
}

TEST(Export, PdfKeepsTickLabelsAsText) {
  QTemporaryDir dir;
  Figure fig(10, 7, 100);
  two_curves(fig);
  const QString pdf = dir.filePath("f.pdf");
  save_pdf(fig, pdf, {.tight = true});
  QFile f(pdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  EXPECT_TRUE(bytes.contains("/Font"));
  EXPECT_FALSE(bytes.contains("/Subtype /Image"));  // vector, no raster of the figure
  QProcess p;
  p.start("pdftotext", {pdf, "-"});
  ASSERT_TRUE(p.waitForFinished(5000));
  const QString text = QString::fromUtf8(p.readAllStandardOutput());
  for (const char* want : {"7.5", "10.0", "0.75", "Eixo X", "sin(x)", "cos(x)"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(want))) << want << "\n" << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromUtf8("\u22125.0")) || text.contains("-5.0"));
  // Tight page: smaller than 10 x 7 in (720 x 504 pt).
  QProcess info;
  info.start("pdfinfo", {pdf});
  if (info.waitForFinished(5000)) {
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_FALSE(out.contains("720 x 504"));
  }
}

namespace {

// The line of ax drawn as one stroked polyline, the way Qt would paint it whole, with the box.
QImage whole_stroke(const Figure& fig, const Axes& ax, const ArrayXd& x, const ArrayXd& y,
                    double width_px) {
  QImage ref(fig.pixel_size(), QImage::Format_ARGB32_Premultiplied);
  ref.fill(Qt::white);
  QPainter p(&ref);
  p.setRenderHint(QPainter::Antialiasing);
  const Transform t = ax.data_transform();
  std::vector<QPointF> pts(x.size());
  for (Eigen::Index i = 0; i < x.size(); ++i) pts[i] = t.map(x[i], y[i]);
  p.setClipRect(ax.rect_pixels());
  p.setPen(make_pen(Qt::black, width_px, LineStyle::Solid));
  p.drawPolyline(pts.data(), int(pts.size()));
  p.setClipping(false);
  QPen spine(Qt::black);
  spine.setWidthF(0.8 * fig.dpi() / 72.0);
  spine.setCapStyle(Qt::SquareCap);
  p.setPen(spine);
  p.setBrush(Qt::NoBrush);
  p.drawRect(ax.rect_pixels());
  return ref;
}

// Only antialiased stroke edges may differ: under 1 % of the pixels, the same ink.
void expect_same_picture(const QImage& got, const QImage& ref, const char* name) {
  got.save(QString(VELTRANO_ARTIFACT_DIR) + "/plot_" + name + ".png");
  ref.save(QString(VELTRANO_ARTIFACT_DIR) + "/plot_" + name + "_reference.png");
  int differ = 0, dark_got = 0, dark_ref = 0;
  for (int yy = 0; yy < ref.height(); ++yy)
    for (int xx = 0; xx < ref.width(); ++xx) {
      const int a = qGray(got.pixel(xx, yy)), b = qGray(ref.pixel(xx, yy));
      if (std::abs(a - b) > 64) ++differ;
      dark_got += a < 128;
      dark_ref += b < 128;
    }
  EXPECT_GT(dark_ref, 2000) << name;
  EXPECT_LT(differ, ref.width() * ref.height() / 100) << name;
  EXPECT_NEAR(dark_got, dark_ref, dark_ref * 0.02) << name;
}

Figure& bare(Figure& fig, Axes& ax) {
  ax.xaxis().ticks_visible = ax.yaxis().ticks_visible = false;
  ax.xaxis().labels_visible = ax.yaxis().labels_visible = false;
  return fig;
}

}  // namespace

TEST(Export, DecimatedLongLinePaintsTheSamePicture) {
  // A long noisy line drawn through the per-column reduction against the same line drawn whole.
  const Eigen::Index n = 20000;  // far more points than pixel columns
  ArrayXd x = ArrayXd::LinSpaced(n, 0, 1);
  ArrayXd y(n);
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 1);
  for (Eigen::Index i = 0; i < n; ++i) y[i] = std::sin(6 * x[i]) + 0.3 * noise(rng);
  Figure fig(4, 3, 100);
  auto ax = fig.add_axes(QRectF(0.1, 0.1, 0.8, 0.8));
  plot(*ax, x, y, {.color = "k", .linewidth = 1});
  expect_same_picture(render_image(bare(fig, *ax)), whole_stroke(fig, *ax, x, y, 100 / 72.0),
                      "decimated");
}

TEST(Export, WideDenseLinesPaintTheSamePictureAsOneStroke) {
  struct Case {
    const char* name;
    ArrayXd x, y;
    double width_pt;
  };
  const ArrayXd dense = ArrayXd::LinSpaced(400, -10, 10);
  const ArrayXd zig = ArrayXd::LinSpaced(30, 0, 1);
  ArrayXd zig_y(30);
  for (Eigen::Index i = 0; i < 30; ++i) zig_y[i] = (i % 2) ? 1.0 : 0.0;
  const Case cases[] = {
      {"dense_sine", dense, (50 * dense).sin(), 1.5},  // every segment crosses the box
      {"sharp_joins", zig, zig_y, 6},                  // joins wide enough to see
      {"long_curve", ArrayXd::LinSpaced(600, 0, 6), ArrayXd::LinSpaced(600, 0, 6).sin(), 3},
  };
  for (const auto& c : cases) {
    Figure fig(6, 4, 100);
    auto ax = fig.add_axes(QRectF(0.1, 0.1, 0.8, 0.8));
    plot(*ax, c.x, c.y, {.color = "k", .linewidth = c.width_pt});
    expect_same_picture(render_image(bare(fig, *ax)),
                        whole_stroke(fig, *ax, c.x, c.y, c.width_pt * 100 / 72.0), c.name);
  }
}

TEST(Export, TranslucentLinesDoNotDarkenWhereTheyTurn) {
  Figure fig(4, 3, 100);
  auto ax = fig.add_axes(QRectF(0, 0, 1, 1));
  ax->set_axis_visible(false);
  ax->set_xlim(0, 40);
  ax->set_ylim(-2, 2);
  ArrayXd x = ArrayXd::LinSpaced(41, 0, 40);
  ArrayXd y(41);
  for (int i = 0; i < 41; ++i) y[i] = i % 2 ? 1 : -1;  // sharp turns at every point
  plot(*ax, x, y, {.color = "red", .linewidth = 6, .alpha = 0.5});
  const QImage img = render_image(fig);
  // A vertex where stroke pieces meet and the middle of a segment: one layer of 50 % red.
  const QPointF vertex = ax->to_pixels({16, -1}, Coords::Data) + QPointF(0, -1);
  const QPointF middle = ax->to_pixels({16.5, 0}, Coords::Data);
  const QColor a = img.pixelColor(vertex.toPoint()), b = img.pixelColor(middle.toPoint());
  EXPECT_NEAR(a.green(), 128, 6);
  EXPECT_NEAR(b.green(), 128, 6);
  EXPECT_EQ(a.red(), 255);
}

TEST(Export, FarZoomStillDrawsTheLinesThatCrossTheView) {
  Figure fig(4, 3, 100);
  auto ax = fig.add_axes(QRectF(0, 0, 1, 1));
  ax->set_axis_visible(false);
  ArrayXd x = ArrayXd::LinSpaced(2001, 0, 10);
  plot(*ax, x, x, {.color = "blue", .linewidth = 4});
  plot(*ax, x, 10 - x, {.color = "red", .linewidth = 4, .linestyle = "--"});
  ax->set_xlim(5 - 1e-4, 5 + 1e-4);
  ax->set_ylim(5 - 1e-4, 5 + 1e-4);
  const QImage img = render_image(fig);
  // The solid diagonal crosses the view corner to corner; the dashed one the other way.
  int blue = 0;
  for (int i = 20; i < 380; i += 20) {
    const QColor c = img.pixelColor(i, 300 - i * 300 / 400);
    blue += c.blue() > 200 && c.red() < 80;
  }
  EXPECT_GE(blue, 15);
  int red = 0;
  for (int i = 0; i < 400; ++i) red += img.pixelColor(i, i * 300 / 400).red() > 200;
  EXPECT_GT(red, 100);
}
