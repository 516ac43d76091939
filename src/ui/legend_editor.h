#pragma once

// The legend editor: a dialog that changes the drawn legend of one axes (entry texts, font
// size and colour, background, position, visibility) or removes it, opened by a left
// double-click or a right click on a legend. The curves' own labels stay as they are, so the
// next drawing builds its legend from them again.

#include <QDialog>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plot/widgets/canvas_tool.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;

namespace veltrano {

namespace plot {
class Axes;
class FigureCanvas;
}  // namespace plot

class Dialogs;
class StepSlider;

class LegendEditor : public QDialog {
  Q_OBJECT
 public:
  // The eleven locations in code order.
  static const std::vector<std::string> _POSITIONS;

  // Builds the dialog from ax's legend as it stands; run() shows it until it closes.
  LegendEditor(plot::Axes* ax, plot::FigureCanvas* canvas, Dialogs& dialogs);
  void run();

  void _pick_font_color();
  void _pick_bg_color();
  void _apply();
  void _remove();

  plot::Axes* const ax;
  plot::FigureCanvas* const canvas;
  QString _font_color;
  QString _bg_color;

 private:
  Dialogs& dialogs_;
  QPlainTextEdit* text_ = nullptr;
  StepSlider* font_ = nullptr;
  QLabel *font_preview_ = nullptr, *bg_preview_ = nullptr;
  QComboBox* position_ = nullptr;
  QCheckBox* visible_ = nullptr;
};

// Opens the editor on the legend under a left double-click or a right click.
class LegendEditTool : public plot::CanvasTool {
 public:
  LegendEditTool(plot::FigureCanvas* canvas, Dialogs& dialogs);
  unsigned buttons() const override { return (1u << 1) | (1u << 3); }
  bool press(const plot::CanvasEvent& e) override;
  void release(const plot::CanvasEvent& e) override;
  void abort() override { target_.reset(); }
  // The axes whose legend is under the pixel (topmost first), or null.
  plot::Axes* legend_axes_at(QPointF px) const;

 private:
  Dialogs& dialogs_;
  std::weak_ptr<plot::Axes> target_;  // opens at the release
};

}  // namespace veltrano
