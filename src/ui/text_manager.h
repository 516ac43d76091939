#pragma once

// Free text boxes on the figure: placed in fractions of an axes (so they keep their place when
// the limits change), dragged with the left button, edited on a double-click. The records
// outlive the drawings: every theoretical or experimental drawing draws them again.

#include <QDialog>
#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plot/widgets/canvas_tool.h"
#include "ui/annotation_support.h"

class QPlainTextEdit;

namespace veltrano {

namespace plot {
class Axes;
class Figure;
class FigureCanvas;
class Text;
}  // namespace plot

class Dialogs;
class StepSlider;

struct TextBoxData {
  std::string content = "Anotação";
  double x = 0.5;  // centre, fraction of the axes width
  double y = 0.5;  // centre, fraction of the axes height
  int fontsize = 12;
  double rotation = 0;  // degrees, counter-clockwise
  std::string text_color = "black";
  std::string border_color = "gray";
  double bg_alpha = 0.7;      // of the whole box, fill and border
  double border_alpha = 0.9;  // a switch: above 0.05 the box has a border
  std::shared_ptr<plot::Text> artist;
  AxesSlot slot;  // the axes the box stands on, found again after a redraw
};

class TextBoxManager : public plot::CanvasTool {
 public:
  TextBoxManager(plot::FigureCanvas* canvas, plot::Figure* figure, Dialogs& dialogs);
  ~TextBoxManager() override;

  plot::FigureCanvas* const canvas;
  plot::Figure* const figure;
  // In the order added; the last one is on top.
  std::vector<std::shared_ptr<TextBoxData>> boxes;

  // A new box with the initial values; drawn on ax (with an idle redraw) when one is given.
  std::shared_ptr<TextBoxData> add_box(plot::Axes* ax = nullptr);
  // Draws every box again, each on the axes it stood on when that one is still there (same
  // place in the figure, same kind), else on ax. Does not redraw the canvas.
  void render_all(plot::Axes* ax);
  // Forgets every box (the figure's clearing removes what was drawn).
  void clear();
  // Takes a box out for good (the editor's delete).
  void remove_box(const TextBoxData* box);

  std::shared_ptr<TextBoxData> _box_at(QPointF px) const;
  void _render_one(TextBoxData& box, plot::Axes& ax);
  // Brings the drawn box in line with its record (text, font, colours, border, opacity).
  static void _restyle(plot::Text& t, const TextBoxData& box);
  Dialogs& dialogs() const { return dialogs_; }

  // The canvas tool: a left press on a box drags it (its centre jumps to the pointer), a
  // double-click opens the editor once the button is up.
  bool press(const plot::CanvasEvent& e) override;
  void motion(const plot::CanvasEvent& e) override;
  void release(const plot::CanvasEvent& e) override;
  void abort() override;
  std::optional<Qt::CursorShape> cursor() const override;
  void paint_overlay(QPainter& p) const override { overlay_.paint(p); }

 private:
  void move_to(TextBoxData& box, const std::shared_ptr<plot::Axes>& ax, QPointF frac);
  void end_drag();

  Dialogs& dialogs_;
  std::shared_ptr<TextBoxData> _drag;
  std::shared_ptr<TextBoxData> edit_;  // opens at the release of a double-click
  // Where the dragged box was at the press (abort puts it back).
  double start_x_ = 0, start_y_ = 0;
  std::shared_ptr<plot::Axes> start_ax_;
  DragOverlay overlay_;  // the dragged box over the picture without it
};

// The editor of one box: a modal dialog run through the Dialogs seam.
class TextBoxEditor : public QDialog {
  Q_OBJECT
 public:
  TextBoxEditor(std::shared_ptr<TextBoxData> box, TextBoxManager& manager);
  // Shows the dialog until it closes.
  void run();

  void _pick_text_color();
  void _pick_border_color();
  void _apply();
  void _delete();

 private:
  std::shared_ptr<TextBoxData> box_;
  TextBoxManager& manager_;
  QPlainTextEdit* text_ = nullptr;
  StepSlider *font_ = nullptr, *rotation_ = nullptr, *bg_ = nullptr, *border_ = nullptr;
};

}  // namespace veltrano
