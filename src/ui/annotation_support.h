#pragma once

// What the annotation managers and their editors share: which axes an annotation stands on
// across redraws, the rule that the toolbar's pan and zoom keep their clicks, and the building
// blocks of the editor dialogs.

#include <QImage>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QBoxLayout;
class QPainter;
class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace veltrano {

namespace plot {
class Artist;
class Axes;
class Figure;
class FigureCanvas;
struct CanvasEvent;
}  // namespace plot

class Dialogs;
class StepSlider;

// The place of an axes in its figure (creation order) and its kind. A redraw makes new axes;
// the annotation goes back to the axes at the same place when that one is of the same kind (the
// same colour bar, the same mosaic panel), else to the axes the drawing styled.
struct AxesSlot {
  int index = -1;
  std::string kind;

  void remember(const plot::Figure& fig, const plot::Axes* ax);
  std::shared_ptr<plot::Axes> resolve(const plot::Figure& fig, plot::Axes* fallback) const;
};

// Drags repaint only what moves: the moving artists are left out of the canvas's picture when a
// drag begins and painted over it at every motion; the whole picture is drawn again at the end.
class DragOverlay {
 public:
  // clip: the plotting area the artists are clipped to (curves), in figure pixels.
  void begin(plot::FigureCanvas* canvas, std::vector<std::shared_ptr<plot::Artist>> moving,
             std::optional<QRectF> clip = std::nullopt);
  // After the artists moved: the overlay is painted again (the whole picture when the artists
  // were taken off the figure meanwhile).
  void moved() const;
  void paint(QPainter& p) const;
  // Shows the artists again in the picture (idle redraw).
  void end();
  bool active() const { return canvas_ != nullptr; }

 private:
  plot::FigureCanvas* canvas_ = nullptr;
  std::vector<std::shared_ptr<plot::Artist>> artists_;
  std::optional<QRectF> clip_;
  mutable QImage layer_;  // what moves, painted anew at each repaint
};

// True when the toolbar's pan or zoom is switched on and would take this press: the annotation
// tools then leave it alone.
bool navigation_takes(const plot::FigureCanvas* canvas, const plot::CanvasEvent& press);

// A colour as "#rrggbb" for the colour chooser's preset; `fallback` when it is no colour.
QString hex_or(const std::string& color, const QString& fallback);
// The colour chooser preset to `color`; a chosen colour is stored there at once ("#rrggbb").
// False when cancelled.
bool choose_color_into(Dialogs& dialogs, QWidget* parent, const QString& title, std::string& color,
                       const QString& fallback);

// Layout of the editor dialogs: a column with fixed margins at the sides, elements spaced above
// and below, value labels that follow their sliders.
class EditorColumn {
 public:
  EditorColumn(QDialog* dlg, int side_margin);

  QWidget* parent() const { return parent_; }
  QVBoxLayout* layout() const { return col_; }
  // Adds a widget (or a row) with the given spacing above and below.
  void add(QWidget* w, int above = 5, int below = 5);
  void add(QBoxLayout* row, int above = 5, int below = 5);
  QLabel* caption(const QString& text, int size, bool bold = false, int above = 5, int below = 5);
  // A caption at the left with the slider's value at the right (bold, accent colour), then the
  // slider across the whole width.
  StepSlider* slider_row(const QString& text, const char* name, double from, double to, int steps,
                         double value, std::function<QString(double)> shown, int slider_margin = 5);
  // A slider without a value label.
  StepSlider* slider(const char* name, double from, double to, int steps, double value);
  // A coloured button of the look (colour, hover colour).
  QPushButton* button(const QString& text, const char* name, const QString& color,
                      const QString& hover);
  // The closing row: "✅  Aplicar" (green), a red removing button and "Cancelar" (grey, closes
  // the dialog as Esc does), sharing the width.
  std::pair<QPushButton*, QPushButton*> actions(const QString& remove_text, const char* remove_name,
                                                int above, int below, int spacing = 0);

 private:
  QWidget* parent_;
  QVBoxLayout* col_;
};

}  // namespace veltrano
