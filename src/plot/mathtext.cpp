/*
 * Turns a string with TeX-like math between dollars into glyph runs, filled bars and stroked paths
 * placed around one baseline, then paints them. The RichLine constructor splits the string at
 * paired dollars, sends the plain stretches and the math spans to one Parser, and joins the
 * returned boxes from left to right. The parser is a recursive descent over a shared cursor: a
 * list gathers atoms, an atom may be a command that reads its own arguments, and every step hands
 * back a Box measured in pixels. Spacing is settled once a list is complete, because it depends on
 * the classes of neighbouring atoms. Drawing replays the stored items without parsing again.
 */
#include "plot/mathtext.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <string_view>

#include "plot/render.h"

namespace veltrano::plot {

namespace {

// How an atom spaces itself from its neighbours, as TeX classes them.
enum class Cls { Ord, Op, Bin, Rel, Open, Close, Punct };

// One command name, its character and its spacing class. The name is stored without the backslash
// and matched whole, so the order of entries such as "in" and "infty" does not matter.
struct Symbol {
  std::string_view name;
  // A single UTF-16 unit, since the lookup builds one QChar from it; a character above U+FFFF
  // would not fit.
  char16_t code;
  Cls cls;
};

// TeX names and the characters DejaVu Sans draws for them.
constexpr Symbol kSymbols[] = {
    {"alpha", u'\u03b1', Cls::Ord},
    {"beta", u'\u03b2', Cls::Ord},
    {"gamma", u'\u03b3', Cls::Ord},
    {"delta", u'\u03b4', Cls::Ord},
    {"epsilon", u'\u03f5', Cls::Ord},
    {"varepsilon", u'\u03b5', Cls::Ord},
    {"zeta", u'\u03b6', Cls::Ord},
    {"eta", u'\u03b7', Cls::Ord},
    {"theta", u'\u03b8', Cls::Ord},
    {"vartheta", u'\u03d1', Cls::Ord},
    {"iota", u'\u03b9', Cls::Ord},
    {"kappa", u'\u03ba', Cls::Ord},
    {"lambda", u'\u03bb', Cls::Ord},
    {"mu", u'\u03bc', Cls::Ord},
    {"nu", u'\u03bd', Cls::Ord},
    {"xi", u'\u03be', Cls::Ord},
    {"pi", u'\u03c0', Cls::Ord},
    {"varpi", u'\u03d6', Cls::Ord},
    {"rho", u'\u03c1', Cls::Ord},
    {"varrho", u'\u03f1', Cls::Ord},
    {"sigma", u'\u03c3', Cls::Ord},
    {"varsigma", u'\u03c2', Cls::Ord},
    {"tau", u'\u03c4', Cls::Ord},
    {"upsilon", u'\u03c5', Cls::Ord},
    {"phi", u'\u03d5', Cls::Ord},
    {"varphi", u'\u03c6', Cls::Ord},
    {"chi", u'\u03c7', Cls::Ord},
    {"psi", u'\u03c8', Cls::Ord},
    {"omega", u'\u03c9', Cls::Ord},
    {"Gamma", u'\u0393', Cls::Ord},
    {"Delta", u'\u0394', Cls::Ord},
    {"Theta", u'\u0398', Cls::Ord},
    {"Lambda", u'\u039b', Cls::Ord},
    {"Xi", u'\u039e', Cls::Ord},
    {"Pi", u'\u03a0', Cls::Ord},
    {"Sigma", u'\u03a3', Cls::Ord},
    {"Upsilon", u'\u03a5', Cls::Ord},
    {"Phi", u'\u03a6', Cls::Ord},
    {"Psi", u'\u03a8', Cls::Ord},
    {"Omega", u'\u03a9', Cls::Ord},
    {"hbar", u'\u210f', Cls::Ord},
    {"AA", u'\u00c5', Cls::Ord},
    {"partial", u'\u2202', Cls::Ord},
    {"infty", u'\u221e', Cls::Ord},
    {"nabla", u'\u2207', Cls::Ord},
    {"ell", u'\u2113', Cls::Ord},
    {"prime", u'\u2032', Cls::Ord},
    {"circ", u'\u2218', Cls::Bin},
    {"degree", u'\u00b0', Cls::Ord},
    {"emptyset", u'\u2205', Cls::Ord},
    {"forall", u'\u2200', Cls::Ord},
    {"exists", u'\u2203', Cls::Ord},
    {"Re", u'\u211c', Cls::Ord},
    {"Im", u'\u2111', Cls::Ord},
    {"aleph", u'\u2135', Cls::Ord},
    {"angle", u'\u2220', Cls::Ord},
    {"ldots", u'\u2026', Cls::Ord},
    {"dots", u'\u2026', Cls::Ord},
    {"cdots", u'\u22ef', Cls::Ord},
    {"neg", u'\u00ac', Cls::Ord},
    {"dagger", u'\u2020', Cls::Ord},
    {"star", u'\u22c6', Cls::Bin},
    {"pm", u'\u00b1', Cls::Bin},
    {"mp", u'\u2213', Cls::Bin},
    {"cdot", u'\u22c5', Cls::Bin},
    {"times", u'\u00d7', Cls::Bin},
    {"div", u'\u00f7', Cls::Bin},
    {"ast", u'\u2217', Cls::Bin},
    {"bullet", u'\u2219', Cls::Bin},
    {"cup", u'\u222a', Cls::Bin},
    {"cap", u'\u2229', Cls::Bin},
    {"wedge", u'\u2227', Cls::Bin},
    {"vee", u'\u2228', Cls::Bin},
    {"oplus", u'\u2295', Cls::Bin},
    {"otimes", u'\u2297', Cls::Bin},
    {"odot", u'\u2299', Cls::Bin},
    {"approx", u'\u2248', Cls::Rel},
    {"sim", u'\u223c', Cls::Rel},
    {"simeq", u'\u2243', Cls::Rel},
    {"equiv", u'\u2261', Cls::Rel},
    {"neq", u'\u2260', Cls::Rel},
    {"ne", u'\u2260', Cls::Rel},
    {"leq", u'\u2264', Cls::Rel},
    {"le", u'\u2264', Cls::Rel},
    {"geq", u'\u2265', Cls::Rel},
    {"ge", u'\u2265', Cls::Rel},
    {"ll", u'\u226a', Cls::Rel},
    {"gg", u'\u226b', Cls::Rel},
    {"propto", u'\u221d', Cls::Rel},
    {"perp", u'\u22a5', Cls::Rel},
    {"parallel", u'\u2225', Cls::Rel},
    {"in", u'\u2208', Cls::Rel},
    {"notin", u'\u2209', Cls::Rel},
    {"subset", u'\u2282', Cls::Rel},
    {"supset", u'\u2283', Cls::Rel},
    {"to", u'\u2192', Cls::Rel},
    {"rightarrow", u'\u2192', Cls::Rel},
    {"leftarrow", u'\u2190', Cls::Rel},
    {"Rightarrow", u'\u21d2', Cls::Rel},
    {"Leftarrow", u'\u21d0', Cls::Rel},
    {"leftrightarrow", u'\u2194', Cls::Rel},
    {"Leftrightarrow", u'\u21d4', Cls::Rel},
    {"uparrow", u'\u2191', Cls::Rel},
    {"downarrow", u'\u2193', Cls::Rel},
    {"mapsto", u'\u21a6', Cls::Rel},
    {"sum", u'\u2211', Cls::Op},
    {"prod", u'\u220f', Cls::Op},
    {"int", u'\u222b', Cls::Op},
    {"oint", u'\u222e', Cls::Op},
    {"langle", u'\u27e8', Cls::Open},
    {"rangle", u'\u27e9', Cls::Close},
    {"lbrace", u'{', Cls::Open},
    {"rbrace", u'}', Cls::Close},
    {"vert", u'|', Cls::Ord},
    {"Vert", u'\u2016', Cls::Ord},
};

// Upright function names.
constexpr std::string_view kFunctions[] = {
    "sin", "cos", "tan", "cot",    "sec",    "csc",    "sinh", "cosh", "tanh",
    "exp", "ln",  "log", "lg",     "lim",    "max",    "min",  "sup",  "inf",
    "det", "arg", "deg", "arcsin", "arccos", "arctan", "erf"};

// Limits that keep hostile input cheap: deeper nesting is shown as it stands.
constexpr int kMaxDepth = 24;
// Floor for the scale of scripts, fraction parts and root indices, so that nested ones stay
// readable. Scripts go 1.0, 0.7, then 0.5, because 0.7 * 0.7 = 0.49 is raised to the floor.
constexpr double kMinScale = 0.5;

// A laid-out piece with its origin at the left end of its baseline. y grows downwards, so items
// above the baseline have negative y, while asc and desc are distances up and down from it. w is
// also the pen position: append starts there, and callers set or rewind it to pad or to stack
// pieces.
struct Box {
  double w = 0, asc = 0, desc = 0;
  bool tall = false;  // a fraction or radical inside: scripts go by its height
  Cls cls = Cls::Ord;
  std::vector<RichLine::Item> items;

  // Appends b with its baseline dy below ours, dx after our end.
  void append(const Box& b, double dx = 0, double dy = 0) {
    // Items are stored relative to their own box, so moving them by the same offset keeps the
    // inner layout whole. A box nested several levels deep is shifted once per level.
    const double x0 = w + dx;
    for (auto it : b.items) {
      it.pos += QPointF(x0, dy);
      it.rect.translate(x0, dy);
      it.path.translate(x0, dy);
      items.push_back(std::move(it));
    }
    w = x0 + b.w;
    // Raising b (negative dy) adds to its reach above and takes from its reach below: asc 8 and
    // desc 2 at dy = -5 count as 13 and -3, so our own desc stays. cls is left alone, which is why
    // a braced list comes back as Ord and {=} takes no relation spacing.
    asc = std::max(asc, b.asc - dy);
    desc = std::max(desc, b.desc + dy);
    tall = tall || b.tall;
  }
};

// Recursive descent parser over one string. The methods that read input advance i_ and never look
// past end_, so the order in which they are called is the order in which the source is consumed.
class Parser {
 public:
  Parser(const QString& s, const QFont& base, double dpi) : s_(s), base_(base), dpi_(dpi) {}

  // Lays out s[from, to) as mathematics.
  Box math(int from, int to) {
    // Resets the cursor, so one parser can serve several spans of the same string in turn.
    i_ = from;
    end_ = to;
    return list(1.0, Mode::Math, 0, false);
  }

  // Plain text in the base font (outside the dollars).
  Box text(const QString& t) const { return glyphs(t, 1.0, false, false); }

 private:
  // Math slants letters; Roman and Bold keep them upright; Italic slants them too. Text also keeps
  // spaces and leaves characters such as '-' as typed, without a spacing class.
  enum class Mode { Math, Roman, Bold, Italic, Text };

  // One em in pixels: 12 points at 144 dpi and scale 1 give 24. The base font must be sized in
  // points, since Qt reports a point size of -1 for a font sized in pixels.
  double em(double scale) const { return base_.pointSizeF() * scale * dpi_ / 72.0; }

  QFont font(double scale, bool italic, bool bold) const {
    QFont f = base_;
    // Qt accepts only point sizes above zero, hence the floor.
    f.setPointSizeF(std::max(0.5, base_.pointSizeF() * scale));
    f.setItalic(italic);
    // A bold base font stays bold throughout, whereas the slant comes from the argument alone.
    f.setBold(bold || base_.bold());
    return f;
  }

  // Takes its height from the font and not from the characters, so "a" and "b" at one scale have
  // equal asc and desc and scripts on them line up.
  Box glyphs(const QString& t, double scale, bool italic, bool bold) const {
    Box b;
    const QFont f = font(scale, italic, bold);
    b.w = text_width(f, t, dpi_);
    b.asc = font_ascent(f, dpi_);
    b.desc = font_descent(f, dpi_);
    RichLine::Item it;
    it.text = t;
    it.font = f;
    b.items.push_back(std::move(it));
    return b;
  }

  bool at_end() const { return i_ >= end_; }
  // At the end this gives a null QChar, which equals none of the characters the parser tests for.
  QChar peek() const { return at_end() ? QChar() : s_[i_]; }

  // Expects the cursor just past the backslash. The name is empty when the span ends there.
  QString command_name() {
    // After the backslash: a run of letters, or one other character.
    const int start = i_;
    if (!at_end() && peek().isLetter()) {
      while (!at_end() && peek().isLetter()) ++i_;
    } else if (!at_end()) {
      ++i_;
    }
    return s_.mid(start, i_ - start);
  }

  void skip_spaces() {
    while (!at_end() && peek().isSpace()) ++i_;
  }

  // One argument: a braced group or a single atom.
  Box argument(double scale, Mode mode, int depth) {
    skip_spaces();
    if (at_end()) return {};
    // The opening brace is consumed here and the closing one by list. Without braces a single atom
    // is taken, so x^12 raises the 1 and leaves the 2 on the baseline.
    if (peek() == '{') {
      ++i_;
      return list(scale, mode, depth + 1, true);
    }
    return atom(scale, mode, depth);
  }

  // Space between two neighbours of classes a and b, with e the em in pixels. The relation test
  // comes first, so a relation beside an operator gets the thick space. With e = 18, a+b=c has 4
  // on both sides of the plus and 5 on both sides of the equals sign.
  static double space_between(Cls a, Cls b, double e) {
    // Thin 1/6, medium 2/9, thick 5/18 of an em, as TeX puts them.
    if (b == Cls::Rel || a == Cls::Rel) return (a == Cls::Open || b == Cls::Close) ? 0 : e * 5 / 18;
    if (a == Cls::Bin || b == Cls::Bin) return e * 2 / 9;
    if (a == Cls::Punct) return e / 6;
    // An operator before an opening bracket gets nothing, so sin(x) stays tight while sin x is
    // parted.
    if ((a == Cls::Op && b == Cls::Ord) || (a == Cls::Ord && b == Cls::Op)) return e / 6;
    return 0;
  }

  // Atoms up to the end, or up to the closing brace when `group`.
  Box list(double scale, Mode mode, int depth, bool group) {
    Box out;
    std::vector<Box> atoms;
    // Every pass consumes at least one character, which is what ends this loop; a new branch must
    // do the same.
    while (!at_end()) {
      // Source spaces mean nothing in math, but inside \text they are characters to draw.
      if (mode != Mode::Text) skip_spaces();
      if (at_end()) break;
      const QChar c = peek();
      if (c == '}') {
        ++i_;
        if (group) break;
        continue;  // a stray closing brace: nothing to close
      }
      if (c == '^' || c == '_') {
        // A script with nothing before it, as in ^2, hangs on an empty box.
        if (atoms.empty()) atoms.emplace_back();
        // Scripts change the last atom in place and do not become atoms themselves, so the next
        // atom is still spaced by the class of the nucleus.
        scripts(atoms.back(), scale, mode, depth);
        continue;
      }
      Box a = atom(scale, mode, depth);
      atoms.push_back(std::move(a));
    }
    // A binary operator with nothing before it (or after an operator, relation or opening)
    // is a sign and takes no space.
    for (size_t k = 0; k < atoms.size(); ++k) {
      if (atoms[k].cls != Cls::Bin) continue;
      // Goes from left to right and sees classes already changed: in a--b the first minus stays
      // binary and the second becomes a sign. In a=-b the minus turns into Ord, which leaves a
      // thick space before it and none after. An operator at the end of the list counts as a sign
      // too.
      const bool unary = k == 0 || atoms[k - 1].cls == Cls::Bin || atoms[k - 1].cls == Cls::Rel ||
                         atoms[k - 1].cls == Cls::Open || atoms[k - 1].cls == Cls::Punct ||
                         atoms[k - 1].cls == Cls::Op || k + 1 == atoms.size();
      if (unary) atoms[k].cls = Cls::Ord;
    }
    const double e = em(scale);
    // Script sizes space tighter, as TeX leaves out most spacing there.
    const bool script = scale < 0.95;
    for (size_t k = 0; k < atoms.size(); ++k) {
      double dx = 0;
      if (k > 0 && mode != Mode::Text) {
        dx = space_between(atoms[k - 1].cls, atoms[k].cls, e);
        if (script && atoms[k].cls != Cls::Punct && atoms[k - 1].cls != Cls::Punct) dx = 0;
      }
      out.append(atoms[k], dx);
    }
    // Also reached by a list of nothing but spaces such as \quad, which have width but no items.
    if (out.items.empty()) {
      // An empty group still has the height of its font.
      const QFont f = font(scale, false, false);
      out.asc = std::max(out.asc, font_ascent(f, dpi_));
      out.desc = std::max(out.desc, font_descent(f, dpi_));
    }
    return out;
  }

  // Reads up to one superscript and one subscript, in either order, and replaces the nucleus by a
  // box holding all three. The nucleus refers into the caller's atom vector; it stays valid during
  // the nested parsing because each list fills a vector of its own.
  void scripts(Box& nucleus, double scale, Mode mode, int depth) {
    const double sscale = std::max(kMinScale, scale * 0.7);
    const double e = em(scale);
    Box sup, sub;
    bool has_sup = false, has_sub = false;
    for (int k = 0; k < 2 && !at_end() && (peek() == '^' || peek() == '_'); ++k) {
      const bool up = peek() == '^';
      ++i_;
      // At the depth limit just the ^ or _ is consumed, and what follows is left for the calling
      // list to read as ordinary atoms.
      Box a = depth < kMaxDepth ? argument(sscale, mode, depth + 1) : Box{};
      if (up && !has_sup) {
        sup = std::move(a);
        has_sup = true;
      } else if (!up && !has_sub) {
        sub = std::move(a);
        has_sub = true;
      }
      skip_spaces();
    }
    // The subscript drops further when there is a superscript, to keep the two apart.
    double up = 0.42 * e, down = has_sup ? 0.28 * e : 0.2 * e;
    // Fixed shifts would leave scripts halfway up a fraction, so here they follow its edges. With
    // e = 10, a nucleus asc of 20 and a superscript asc of 5, the shift is max(4.2, 20 - 3) = 17.
    if (nucleus.tall) {
      up = std::max(up, nucleus.asc - 0.6 * sup.asc);
      down = std::max(down, nucleus.desc - 0.3 * sub.asc);
    }
    Box out = nucleus;
    const double x = out.w;
    double w = 0;
    if (has_sup) {
      out.w = x + 0.04 * e;  // room for the slant of an italic nucleus
      out.append(sup, 0, -up);
      w = std::max(w, out.w);
    }
    if (has_sub) {
      // Back to the end of the nucleus, so that the subscript sits under the superscript and not
      // after it. The wider one sets the final width: nucleus 10, superscript 6, subscript 9 and e
      // = 10 end at 16.4 and 19, giving 19.
      out.w = x;
      out.append(sub, 0, down);
      w = std::max(w, out.w);
    }
    out.w = w;
    out.cls = nucleus.cls == Cls::Op ? Cls::Op : nucleus.cls;
    nucleus = std::move(out);
  }

  Box fraction(double scale, Mode mode, int depth) {
    // Shrinks less once already small: 1.0, 0.8, 0.68, 0.578, then the floor of 0.5.
    const double inner = std::max(kMinScale, scale * (scale >= 0.95 ? 0.8 : 0.85));
    // The numerator must be read before the denominator, as both advance the same cursor.
    Box num = argument(inner, mode, depth + 1);
    Box den = argument(inner, mode, depth + 1);
    const double e = em(scale);
    // axis is the height of the bar's middle above the baseline. The bar is at least half a pixel
    // thick, so it does not vanish at small sizes.
    const double axis = 0.3 * e, t = std::max(0.06 * e, 0.5), gap = 0.12 * e, pad = 0.1 * e;
    const double w = std::max(num.w, den.w) + 2 * pad;
    Box out;
    out.w = 0;
    Box n2;
    // The width set before append acts as left padding and centres the narrower part.
    n2.w = (w - num.w) / 2;
    n2.append(num);
    Box d2;
    d2.w = (w - den.w) / 2;
    d2.append(den);
    // Each part clears the bar by gap, measured from its own edge. With e = 10, num.desc = 2 and
    // den.asc = 7 the baselines fall at -6.5 and 5.5; the bar spans -3.3 to -2.7, and the parts
    // end at -4.5 and begin at -1.5.
    const double num_base = -(axis + t / 2 + gap + num.desc);
    const double den_base = -axis + t / 2 + gap + den.asc;
    out.append(n2, 0, num_base);
    out.w = 0;
    out.append(d2, 0, den_base);
    out.w = w;
    RichLine::Item bar;
    bar.kind = RichLine::Item::Kind::Rule;
    bar.rect = QRectF(0, -axis - t / 2, w, t);
    // Added directly, without touching asc or desc, since the bar lies between two parts that are
    // already measured.
    out.items.push_back(bar);
    out.tall = true;
    // A thin space on each side keeps it off its neighbours.
    Box spaced;
    spaced.w = e / 12;
    spaced.append(out);
    spaced.w += e / 12;
    spaced.tall = true;
    return spaced;
  }

  // Layout of a root: an optional index in brackets, then the body under a sign drawn as one open
  // path, whose height follows the body.
  Box radical(double scale, Mode mode, int depth) {
    skip_spaces();
    Box index;
    bool has_index = false;
    if (!at_end() && peek() == '[') {
      ++i_;
      const int close = s_.indexOf(']', i_);
      // Without a closing bracket inside the span, the index runs to the end of the span.
      const int stop = close < 0 || close > end_ ? end_ : close;
      const int saved_end = end_;
      // Narrowing end_ makes the nested list stop at the bracket, which it would otherwise draw as
      // a character. It must be restored before the body is read.
      end_ = stop;
      index = list(std::max(kMinScale, scale * 0.55), mode, depth + 1, false);
      end_ = saved_end;
      i_ = std::min(end_, stop + 1);
      has_index = true;
    }
    Box body = argument(scale, mode, depth + 1);
    const double e = em(scale);
    const double t = std::max(0.06 * e, 0.5), gap = 0.12 * e;
    const double top = -(body.asc + gap + t / 2), bottom = body.desc;
    const double h = bottom - top;
    const double sign_w = 0.5 * e;
    // Room to the left for the part of the index that does not tuck in over the sign: an index 6
    // wide with e = 10 moves the sign right by 3.5.
    const double lead = has_index ? std::max(0.0, index.w - 0.25 * e) : 0;
    QPainterPath path;
    path.moveTo(lead + 0.05 * e, bottom - 0.45 * h);
    path.lineTo(lead + 0.17 * e, bottom - 0.52 * h);
    path.lineTo(lead + 0.3 * e, bottom);
    path.lineTo(lead + sign_w, top);
    path.lineTo(lead + sign_w + body.w + 0.1 * e, top);
    Box out;
    if (has_index) {
      // Puts the bottom of the index 0.55 of the sign's height above the sign's foot. The width is
      // then rewound, because the sign and body are placed from the left edge.
      out.append(index, 0, bottom - 0.55 * h - index.desc);
      out.w = 0;
    }
    out.w = lead + sign_w;
    out.append(body);
    out.w += 0.1 * e;
    RichLine::Item stroke;
    stroke.kind = RichLine::Item::Kind::Stroke;
    stroke.path = path;
    stroke.stroke = t;
    out.items.push_back(stroke);
    // The stroke is added directly and append never measures it, so its reach above and below is
    // counted here.
    out.asc = std::max(out.asc, -top + t);
    out.desc = std::max(out.desc, bottom + t / 2);
    out.tall = true;
    return out;
  }

  // The mode holds for this one argument: in \mathrm{d}x the d is upright and the x slants again.
  Box styled_group(double scale, Mode mode, int depth) { return argument(scale, mode, depth + 1); }

  // Reads one character, group or command. The caller must make sure that the cursor is not at the
  // end.
  Box atom(double scale, Mode mode, int depth) {
    const QChar c = peek();
    const double e = em(scale);
    if (c == '{') {
      ++i_;
      if (depth >= kMaxDepth) return literal_rest_of_group(scale);
      return list(scale, mode, depth + 1, true);
    }
    if (c == '\\') {
      ++i_;
      const QString name = command_name();
      return command(name, scale, mode, depth, e);
    }
    ++i_;
    // Returns before the class table, so in \text a hyphen stays a hyphen and brackets get no
    // spacing.
    if (mode == Mode::Text) return glyphs(QString(c), scale, false, false);
    const bool letter = c.isLetter();
    const bool italic = letter && (mode == Mode::Math || mode == Mode::Italic);
    const bool bold = mode == Mode::Bold;
    QString t(c);
    Cls cls = Cls::Ord;
    if (mode == Mode::Math || mode == Mode::Italic || mode == Mode::Roman || mode == Mode::Bold) {
      switch (c.unicode()) {
        case '-':
          t = QString(QChar(0x2212));
          cls = Cls::Bin;
          break;
        case '+':
        case '*':
          cls = Cls::Bin;
          if (c == '*') t = QString(QChar(0x2217));
          break;
        case '=':
        case '<':
        case '>':
          cls = Cls::Rel;
          break;
        case ',':
        case ';':
          cls = Cls::Punct;
          break;
        case '(':
        case '[':
          cls = Cls::Open;
          break;
        case ')':
        case ']':
          cls = Cls::Close;
          break;
        case '\'':
          t = QString(QChar(0x2032));
          break;
        default:
          break;
      }
    }
    Box b = glyphs(t, scale, italic, bold);
    b.cls = cls;
    return b;
  }

  // A group too deep to lay out: its text as it stands.
  Box literal_rest_of_group(double scale) {
    // The opening brace is already consumed, hence level 1. The matching brace is consumed but
    // left out of the text: from a{b}c} it shows a{b}c. An unclosed group is shown to the end of
    // the span.
    int level = 1;
    const int start = i_;
    while (!at_end() && level > 0) {
      if (peek() == '{') ++level;
      if (peek() == '}') --level;
      ++i_;
    }
    return glyphs(s_.mid(start, i_ - start - (level == 0 ? 1 : 0)), scale, false, false);
  }

  Box space(double w) const {
    Box b;
    b.w = w;
    return b;
  }

  // Tries structures first, then spaces, escaped characters, function names and symbols. e is the
  // em at the current scale.
  Box command(const QString& name, double scale, Mode mode, int depth, double e) {
    const std::string n = name.toStdString();
    if (n == "frac" || n == "dfrac" || n == "tfrac") return fraction(scale, mode, depth);
    if (n == "sqrt") return radical(scale, mode, depth);
    if (n == "mathrm" || n == "rm" || n == "operatorname")
      return styled_group(scale, Mode::Roman, depth);
    if (n == "mathbf" || n == "bf") return styled_group(scale, Mode::Bold, depth);
    if (n == "mathit" || n == "it") return styled_group(scale, Mode::Italic, depth);
    if (n == "text" || n == "mbox") return styled_group(scale, Mode::Text, depth);
    // These yield an empty box and do not take the next character, so \left( draws a parenthesis
    // of ordinary size.
    if (n == "left" || n == "right" || n == "big" || n == "Big" || n == "bigg" || n == "Bigg" ||
        n == "displaystyle" || n == "textstyle")
      return {};
    if (n == ",") return space(e / 6);
    if (n == ":" || n == ">") return space(e * 2 / 9);
    if (n == ";") return space(e * 5 / 18);
    // A negative width pulls the next atom back over the previous one.
    if (n == "!") return space(-e / 6);
    if (n == " ") return space(e / 3);
    if (n == "quad") return space(e);
    if (n == "qquad") return space(2 * e);
    // The size is counted in UTF-8 bytes, so a single character outside ASCII does not match and
    // is shown as written.
    if (n.size() == 1 && std::string_view("{}$%_#&|").find(n[0]) != std::string_view::npos) {
      Box b = glyphs(name, scale, false, mode == Mode::Bold);
      b.cls = n == "{" ? Cls::Open : n == "}" ? Cls::Close : Cls::Ord;
      return b;
    }
    for (const auto& f : kFunctions)
      if (n == f) {
        Box b = glyphs(name, scale, false, mode == Mode::Bold);
        b.cls = Cls::Op;
        return b;
      }
    for (const auto& sym : kSymbols)
      if (n == sym.name) {
        // Lowercase Greek slants with the letters, as TeX sets it.
        const bool greek_lower = sym.code >= 0x03b1 && sym.code <= 0x03f5;
        const bool italic = greek_lower && (mode == Mode::Math || mode == Mode::Italic);
        // Sums, products and integrals are drawn a fifth larger than the text around them;
        // function names such as sin are not.
        Box b = glyphs(QString(QChar(sym.code)), sym.cls == Cls::Op ? scale * 1.2 : scale, italic,
                       mode == Mode::Bold);
        b.cls = sym.cls;
        return b;
      }
    // Unknown: shown as written, so that nothing typed disappears.
    return glyphs("\\" + name, scale, false, false);
  }

  // A reference, so the string must outlive the parser.
  const QString& s_;
  QFont base_;
  double dpi_;
  // Cursor and exclusive end of the span being read. Plain text goes through text(), which leaves
  // both untouched.
  int i_ = 0, end_ = 0;
};

// Positions of the dollars that open and close math: unescaped, taken in pairs.
std::vector<int> math_dollars(const QString& s) {
  std::vector<int> at;
  for (int i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      ++i;  // an escaped character, a dollar among them
      continue;
    }
    if (s[i] == '$') at.push_back(i);
  }
  if (at.size() % 2) at.pop_back();  // the last one has no partner: a plain dollar
  return at;
}

// Outside the math, an escaped dollar is a dollar; everything else stays as written.
QString unescape_dollars(QString t) { return t.replace("\\$", "$"); }

}  // namespace

// The search for any dollar spares ordinary labels the scan. Pairs are decided by the same
// function the constructor uses, so the two agree on what is math.
bool has_math(const QString& s) {
  if (!s.contains('$')) return false;
  return !math_dollars(s).empty();
}

RichLine::RichLine(const QString& s, const QFont& font, double dpi) {
  const double asc = font_ascent(font, dpi), desc = font_descent(font, dpi);
  ascent_ = asc;
  descent_ = desc;
  const std::vector<int> dollars = has_math(s) ? math_dollars(s) : std::vector<int>{};
  // Without math the string is kept as a single item, which draw relies on when it reads
  // items_[0].
  if (dollars.empty()) {
    width_ = text_width(font, s, dpi);
    Item it;
    it.text = s;
    it.font = font;
    items_.push_back(std::move(it));
    return;
  }
  math_ = true;
  Parser parser(s, font, dpi);
  Box line;
  int pos = 0;
  // Steps by pairs, which is safe because math_dollars returns an even count. The end passed to
  // math is the closing dollar itself, which is excluded.
  for (size_t k = 0; k < dollars.size(); k += 2) {
    const QString before = unescape_dollars(s.mid(pos, dollars[k] - pos));
    if (!before.isEmpty()) line.append(parser.text(before));
    line.append(parser.math(dollars[k] + 1, dollars[k + 1]));
    pos = dollars[k + 1] + 1;
  }
  const QString after = unescape_dollars(s.mid(pos));
  if (!after.isEmpty()) line.append(parser.text(after));
  items_ = std::move(line.items);
  width_ = std::max(0.0, line.w);  // negative spaces (\!) may pull the end before the start
  // Never lower than the base font, so a line with small math is as tall as a plain one and just
  // tall formulas enlarge it.
  ascent_ = std::max(asc, line.asc);
  descent_ = std::max(desc, line.desc);
}

// origin is the left end of the baseline.
void RichLine::draw(QPainter& p, QPointF origin) const {
  if (!math_) {
    // Uses the painter's current font, so the caller must have set the one this line was measured
    // with.
    if (!items_.empty() && !items_[0].text.isEmpty()) p.drawText(origin, items_[0].text);
    return;
  }
  // Read before the loop, as strokes replace the pen. The whole line takes this one colour, and
  // save and restore hand the caller's font, pen and brush back unchanged.
  const QColor c = p.pen().color();
  p.save();
  for (const Item& it : items_) {
    switch (it.kind) {
      case Item::Kind::Glyphs:
        p.setFont(it.font);
        p.drawText(origin + it.pos, it.text);
        break;
      case Item::Kind::Rule:
        p.fillRect(it.rect.translated(origin), c);
        break;
      case Item::Kind::Stroke: {
        QPen pen(c);
        pen.setWidthF(it.stroke);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        // The root sign is an open path; with a brush set, Qt would fill the area it encloses.
        p.setBrush(Qt::NoBrush);
        p.drawPath(it.path.translated(origin));
        p.setPen(QPen(c));
        break;
      }
    }
  }
  p.restore();
}

}  // namespace veltrano::plot
