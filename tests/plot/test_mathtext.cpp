// Math text between paired dollars: what is set as mathematics, where scripts, fractions and
// radicals go, and that plain texts stay exactly as they are.

#include <gtest/gtest.h>

#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <string>

#include "plot/export.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "plot/mathtext.h"
#include "plot/render.h"
#include "plot/text.h"

using namespace veltrano::plot;

namespace {

const QFont& base_font() {
  static const QFont f = make_font({"", 12}, 100);
  return f;
}

RichLine lay(const char* s) { return RichLine(QString::fromUtf8(s), base_font(), 100); }

// The glyph item holding the text, or null.
const RichLine::Item* glyph(const RichLine& l, const QString& t) {
  for (const auto& it : l.items())
    if (it.kind == RichLine::Item::Kind::Glyphs && it.text == t) return &it;
  return nullptr;
}

bool has_kind(const RichLine& l, RichLine::Item::Kind k) {
  for (const auto& it : l.items())
    if (it.kind == k) return true;
  return false;
}

}  // namespace

TEST(MathText, OnlyPairedUnescapedDollarsMakeMathematics) {
  struct Case {
    const char* text;
    bool math;
  };
  const Case cases[] = {
      {"Absorbância (u.a.)", false},
      {"custa $5", false},
      {"\\$5 e \\$6", false},
      {"C:\\temp\\alpha", false},
      {"$x$", true},
      {"$\\alpha$ e $5", true},
      {"", false},
      {"$$", true},
      {"a \\$ b $c$", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_math(QString::fromUtf8(c.text)), c.math) << c.text;
    const RichLine l = lay(c.text);
    EXPECT_EQ(l.is_math(), c.math) << c.text;
    if (!c.math) {
      // Drawn as it stands: one run of the whole text, measured as plain text.
      ASSERT_EQ(l.items().size(), 1u);
      EXPECT_EQ(l.items()[0].text, QString::fromUtf8(c.text));
      EXPECT_DOUBLE_EQ(l.width(), text_width(base_font(), QString::fromUtf8(c.text), 100));
      EXPECT_DOUBLE_EQ(l.ascent(), font_ascent(base_font(), 100));
    }
  }
  // An escaped dollar beside mathematics is a dollar.
  EXPECT_NE(glyph(lay("a \\$ b $c$"), "a $ b "), nullptr);
}

TEST(MathText, SymbolsScriptsFractionsAndRadicalsGoWhereTeXPutsThem) {
  // TeX names become their characters; Latin letters slant, \mathrm and digits do not.
  const RichLine sym = lay("$\\alpha \\pm \\hbar \\cdot \\AA \\partial \\times \\infty$");
  for (const char* c : {"α", "±", "ℏ", "⋅", "Å", "∂", "×", "∞"})
    EXPECT_NE(glyph(sym, QString::fromUtf8(c)), nullptr) << c;
  const RichLine d = lay("$d\\mathrm{d}2$");
  ASSERT_EQ(d.items().size(), 3u);
  EXPECT_TRUE(d.items()[0].font.italic());
  EXPECT_FALSE(d.items()[1].font.italic());
  EXPECT_FALSE(d.items()[2].font.italic());
  EXPECT_NE(glyph(lay("$a-b$"), QString::fromUtf8("\u2212")), nullptr);  // a real minus

  // Superscripts above the baseline, subscripts below, both smaller; braces group.
  const RichLine s = lay("$x^{10}_i$");
  const auto *x = glyph(s, "x"), *one = glyph(s, "1"), *i = glyph(s, "i");
  ASSERT_TRUE(x && one && i);
  EXPECT_LT(one->pos.y(), -2);
  EXPECT_GT(i->pos.y(), 1);
  EXPECT_LT(one->font.pointSizeF(), x->font.pointSizeF());
  EXPECT_GT(one->pos.x(), x->pos.x());
  EXPECT_NEAR(glyph(s, "0")->pos.y(), one->pos.y(), 1e-9);

  // A fraction: numerator over a bar over the denominator, taller than a plain line.
  const RichLine f = lay("$\\frac{a}{b}$");
  ASSERT_TRUE(has_kind(f, RichLine::Item::Kind::Rule));
  QRectF bar;
  for (const auto& it : f.items())
    if (it.kind == RichLine::Item::Kind::Rule) bar = it.rect;
  EXPECT_LT(glyph(f, "a")->pos.y(), bar.top());
  EXPECT_GT(glyph(f, "b")->pos.y(), bar.bottom());
  EXPECT_GT(f.ascent() + f.descent(), lay("ab").ascent() + lay("ab").descent());
  // A radical strokes its sign over the radicand.
  const RichLine r = lay("$\\sqrt{2}$");
  EXPECT_TRUE(has_kind(r, RichLine::Item::Kind::Stroke));
  EXPECT_GT(glyph(r, "2")->pos.x(), 3);

  // Nothing typed disappears: an unknown command shows as written.
  EXPECT_NE(glyph(lay("$\\foo$"), "\\foo"), nullptr);
}

TEST(MathText, HostileInputLaysOutWithoutFailing) {
  const std::string deep = "$" + std::string(3000, '{') + "x" + std::string(3000, '}') + "$";
  const std::string scripts = "$x" + std::string(2000, '^') + "$";
  for (const std::string& s : {deep, scripts, std::string("$\\frac$"), std::string("$\\sqrt[$ $"),
                               std::string("$}{$"), std::string("$^_^_$"), std::string("$\\$"),
                               std::string("$\\frac{\\frac{\\frac{a}{b}}{c}}{d}$"),
                               std::string("$a$$b$"), std::string("$\\sqrt[3]{x^{2}}$")}) {
    const RichLine l(QString::fromStdString(s), base_font(), 100);
    EXPECT_TRUE(std::isfinite(l.width()) && l.width() >= 0) << s.substr(0, 40);
    QImage img(200, 60, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    l.draw(p, QPointF(2, 40));
  }
}

TEST(MathText, TitlesLabelsLegendsAndBoxesSetMathAndThePdfKeepsItAsText) {
  Figure fig(6, 4, 100);
  auto ax = fig.add_subplot();
  const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(100, 0, 3);
  plot(*ax, x, (-x).exp(), {.label = "$e^{-t/\\tau}$"});
  plot(*ax, x, (-2 * x).exp(), {.label = "$\\frac{1}{2}\\,e^{-2t}$"});
  ax->set_title("Decaimento com $\\tau = 1\\,\\mathrm{ms}$");
  ax->set_xlabel("$t$ (ms)");
  ax->set_ylabel("$I/I_0$");
  text(*ax, 1.5, 0.6, "$\\Delta\\nu = 3400\\ \\mathrm{cm^{-1}}$", {.bbox = BoxProps{}});
  text(*ax, 1.2, 0.3,
       "$r = \\sqrt{x^2+y^2}$, $\\sqrt[3]{8} = 2$, $\\frac{\\partial^2 T}{\\partial r^2}$, "
       "$E = \\hbar\\omega \\pm 0.5\\,\\mathrm{eV}$, $1\\,\\AA$",
       {.fontsize = 9});
  ax->legend();
  const QImage img = render_image(fig);
  img.save(QString(VELTRANO_ARTIFACT_DIR) + "/plot_mathtext.png");
  render_image(fig, {.dpi = 250})
      .save(QString(VELTRANO_ARTIFACT_DIR) + "/plot_mathtext_250dpi.png");
  // The legend's rows make room for the fraction: its frame is taller than two plain rows.
  Figure plain(6, 4, 100);
  auto pa = plain.add_subplot();
  plot(*pa, x, x, {.label = "a"});
  plot(*pa, x, x, {.label = "b"});
  EXPECT_GT(ax->get_legend()->frame_rect().height(), pa->legend()->frame_rect().height() + 4);

  QTemporaryDir dir;
  const QString pdf = dir.filePath("m.pdf");
  save_pdf(fig, pdf);
  QProcess p;
  p.start("pdftotext", {pdf, "-"});
  ASSERT_TRUE(p.waitForFinished(5000));
  const QString text = QString::fromUtf8(p.readAllStandardOutput());
  for (const char* want : {"Decaimento com", "τ", "ms", "Δν", "3400", "cm"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(want))) << want << "\n" << text.toStdString();
  EXPECT_FALSE(text.contains("\\tau")) << text.toStdString();
}
