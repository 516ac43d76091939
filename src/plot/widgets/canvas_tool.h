#pragma once

// Interactions on a FigureCanvas (pan, zoom, 3D rotation, text boxes, arrows, legend editing,
// curve dragging, baselines, ...) are tools. The canvas offers a press to its enabled tools,
// newest first; the first that takes it holds the grab, and the motion, release or abort of that
// drag go to it alone, so that two tools never act on one drag.

#include <Qt>
#include <optional>
#include <string>

class QPainter;

namespace veltrano::plot {

struct CanvasEvent;
class FigureCanvas;

class CanvasTool {
 public:
  virtual ~CanvasTool();

  bool enabled() const { return enabled_; }
  // Disabling a tool that holds the grab aborts its drag (through the canvas it is on).
  void set_enabled(bool on);

  // Which presses the tool is offered: the buttons (bits 1 << button, 1 left, 2 middle, 3 right)
  // and the modifiers that must be held exactly (default: left button, no modifier).
  virtual unsigned buttons() const { return 1u << 1; }
  virtual Qt::KeyboardModifiers modifiers() const { return Qt::NoModifier; }
  bool accepts(const CanvasEvent& press) const;

  // A press the tool accepts; returns true to grab the drag.
  virtual bool press(const CanvasEvent& e) = 0;
  // Motion while the tool holds the grab.
  virtual void motion(const CanvasEvent&) {}
  // The release of the grabbing button; the grab ends after it.
  virtual void release(const CanvasEvent&) {}
  // The drag is given up (abort key, tool disabled, canvas gone): undo what it began.
  virtual void abort() {}
  // The key that aborts a drag ("escape"); empty for none.
  virtual std::string abort_key() const { return "escape"; }
  // Motion while nobody holds the grab, for hover feedback.
  virtual void hover(const CanvasEvent&) {}
  // The pointer shape while the tool is enabled (and while it grabs); nothing: no preference.
  virtual std::optional<Qt::CursorShape> cursor() const { return std::nullopt; }
  // Paints over the canvas's picture (a rubber band, a preview), in widget pixels.
  virtual void paint_overlay(QPainter&) const {}

  // The canvas the tool is on (set by FigureCanvas::add_tool / remove_tool).
  FigureCanvas* canvas() const { return canvas_; }

 private:
  friend class FigureCanvas;
  FigureCanvas* canvas_ = nullptr;
  bool enabled_ = true;
};

}  // namespace veltrano::plot
