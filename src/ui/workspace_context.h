#pragma once

// What every environment's controller reaches of its workspace: the shared figure and canvas,
// the dialogs, the long work and the control panel. The workspace fills it in; controllers
// never see the workspace itself.

#include <functional>

class QWidget;

namespace veltrano {

namespace plot {
class Axes;
class Figure;
class FigureCanvas;
}  // namespace plot

class Controls;
class Dialogs;
class LongWork;

struct WorkspaceContext {
  plot::Figure& figure;
  plot::FigureCanvas& canvas;
  Dialogs& dialogs;
  QWidget* owner;  // the parent of message boxes and the work's window
  LongWork& work;
  // The control panel at the moment it is read (nullptr on the home screen).
  std::function<Controls*()> controls;
  // The style tab on a drawn axes: its captions, then its look.
  std::function<void(plot::Axes*)> apply_labels;
  std::function<void(plot::Axes*)> apply_style;
};

}  // namespace veltrano
