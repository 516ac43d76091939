/*
 * Turns the short text forms of line styles, markers and alignments into enum values, and line
 * styles and markers back into text. Each parser compares the whole string, case included, against
 * a fixed list and throws PlotError quoting the input when nothing matches. The name functions
 * return one spelling per value, which the matching parser reads back to the same value. Nothing
 * here keeps state.
 */
#include "plot/types.h"

#include <string>

namespace veltrano::plot {

namespace {
std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }
}  // namespace

// Both spellings meet in one value, so a round trip normalises: "dashed" parses to Dashed, and
// linestyle_name gives "--" back.
LineStyle parse_linestyle(std::string_view s) {
  if (s == "-" || s == "solid") return LineStyle::Solid;
  if (s == "--" || s == "dashed") return LineStyle::Dashed;
  if (s == ":" || s == "dotted") return LineStyle::Dotted;
  if (s == "-." || s == "dashdot") return LineStyle::DashDot;
  // An empty view or a single space means no line rather than an error.
  if (s.empty() || s == "none" || s == "None" || s == " ") return LineStyle::None;
  throw PlotError("Estilo de linha desconhecido: " + quoted(s));
}

std::string linestyle_name(LineStyle s) {
  switch (s) {
    case LineStyle::Solid:
      return "-";
    case LineStyle::Dashed:
      return "--";
    case LineStyle::Dotted:
      return ":";
    case LineStyle::DashDot:
      return "-.";
    case LineStyle::None:
      return "none";
  }
  // Reached only by a value outside the enumerators, such as a bad cast. The switch has no
  // default, so compilers can warn when a new enumerator lacks a case.
  return "-";
}

// Case matters: "D" is a diamond, while "d" matches nothing and throws.
Marker parse_marker(std::string_view s) {
  if (s.empty() || s == "none" || s == "None" || s == " ") return Marker::None;
  if (s == "o") return Marker::Circle;
  if (s == "s") return Marker::Square;
  if (s == "^") return Marker::TriangleUp;
  if (s == "v") return Marker::TriangleDown;
  if (s == "<") return Marker::TriangleLeft;
  if (s == ">") return Marker::TriangleRight;
  if (s == "D") return Marker::Diamond;
  if (s == "+") return Marker::Plus;
  if (s == "x") return Marker::Cross;
  if (s == "*") return Marker::Star;
  if (s == ".") return Marker::Point;
  throw PlotError("Marcador desconhecido: " + quoted(s));
}

std::string marker_name(Marker m) {
  switch (m) {
    case Marker::None:
      return "";
    case Marker::Circle:
      return "o";
    case Marker::Square:
      return "s";
    case Marker::TriangleUp:
      return "^";
    case Marker::TriangleDown:
      return "v";
    case Marker::TriangleLeft:
      return "<";
    case Marker::TriangleRight:
      return ">";
    case Marker::Diamond:
      return "D";
    case Marker::Plus:
      return "+";
    case Marker::Cross:
      return "x";
    case Marker::Star:
      return "*";
    case Marker::Point:
      return ".";
  }
  return "";
}

// Unlike the style and marker parsers, an empty string is an error here.
HAlign parse_halign(std::string_view s) {
  if (s == "left") return HAlign::Left;
  if (s == "center" || s == "centre") return HAlign::Center;
  if (s == "right") return HAlign::Right;
  throw PlotError("Alinhamento horizontal desconhecido: " + quoted(s));
}

VAlign parse_valign(std::string_view s) {
  if (s == "top") return VAlign::Top;
  // "center_baseline" folds into Center, so the distinction is lost from here on.
  if (s == "center" || s == "centre" || s == "center_baseline") return VAlign::Center;
  if (s == "baseline") return VAlign::Baseline;
  if (s == "bottom") return VAlign::Bottom;
  throw PlotError("Alinhamento vertical desconhecido: " + quoted(s));
}

}  // namespace veltrano::plot
