/*
 * Lets a test act on the canvas as a user would. A data point is turned into a figure pixel,
 * wrapped in a canvas event and handed straight to the canvas, so the handler has run when the
 * helper returns. Editors opened that way take their answers from the scripted dialogs, so an
 * answer must be queued before the click that needs it.
 */
#pragma once

// Mouse actions on the workspace's canvas at data coordinates, and answers to the annotation
// editors.

#include <QDialog>
#include <QPushButton>
#include <functional>

#include "plot/widgets/figure_canvas.h"
#include "plot/widgets/navigation_toolbar.h"
#include "ui/arrow_manager.h"
#include "ui/controls.h"
#include "ui/curve_drag.h"
#include "ui/text_manager.h"
#include "ui_fixture.h"

namespace veltrano::testing {

class AnnotTest : public UiTest {
 protected:
  plot::FigureCanvas* canvas() const { return ws()->canvas; }
  TextBoxManager& texts() const { return *ws()->text_manager; }
  ArrowManager& arrows() const { return *ws()->arrow_manager; }
  CurveDragManager& curves() const { return *ws()->curve_drag; }

  // The figure pixel of a data point of an axes (the first one by default).
  QPointF px(double x, double y, const plot::Axes* ax = nullptr) const {
    if (!ax) ax = fig().first_axes().get();
    // The result depends on the current axis limits, so a pixel computed before a zoom or pan no
    // longer marks the same data point.
    return ax->to_pixels(QPointF(x, y), plot::Coords::Data);
  }
  QPointF frac_px(double fx, double fy, const plot::Axes* ax = nullptr) const {
    if (!ax) ax = fig().first_axes().get();
    return ax->to_pixels(QPointF(fx, fy), plot::Coords::AxesFraction);
  }

  // Button and double-click flag are set after make_event, so the caller's values win.
  void send(plot::EventType t, QPointF p, int button, bool dbl = false) const {
    plot::CanvasEvent e = canvas()->make_event(t, p);
    e.button = button;
    e.dblclick = dbl;
    canvas()->handle(e);
  }
  void press(QPointF p, int button = 1) const { send(plot::EventType::ButtonPress, p, button); }
  void release(QPointF p, int button = 1) const { send(plot::EventType::ButtonRelease, p, button); }
  // Motion carries button 0 unless told otherwise, while press and release default to button 1.
  void move(QPointF p, int button = 0) const { send(plot::EventType::MotionNotify, p, button); }
  void click(QPointF p, int button = 1) const {
    press(p, button);
    release(p, button);
  }
  // Press, release, then the second press flagged as a double-click and its release.
  void double_click(QPointF p, int button = 1) const {
    click(p, button);
    send(plot::EventType::ButtonPress, p, button, true);
    release(p, button);
  }
  void key_on_canvas(const char* key) const {
    // The position is just the origin; a key event sent here does not point at anything.
    plot::CanvasEvent e = canvas()->make_event(plot::EventType::KeyPress, QPointF());
    e.key = key;
    canvas()->handle(e);
  }

  // The next editor shown gets this answer.
  void answer(std::function<void(QDialog&)> f) { dialogs.editor_answers.push_back(std::move(f)); }
  // A missing widget fails the test but does not stop it, and null is returned, so callers must
  // check before using the result.
  template <class T>
  static T* find(QDialog& d, const char* name) {
    T* w = d.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  static void press_button(QDialog& d, const char* name) {
    if (auto* b = find<QPushButton>(d, name)) b->click();
  }
  // Converts a value to the nearest slider step: on a slider from 0 to 10 with 100 steps, 2.5
  // becomes step 25. A value between two steps is rounded, so the slider may not hold exactly v.
  static void set_slider(QDialog& d, const char* name, double v) {
    if (auto* s = find<StepSlider>(d, name))
      s->setValue(
          static_cast<int>(std::lround((v - s->from()) / (s->to() - s->from()) * s->steps())));
  }
  // Counts over the whole record, so editors from earlier actions are included unless it was
  // cleared.
  std::size_t editors_shown(const char* title) const {
    std::size_t n = 0;
    for (const auto& s : dialogs.shown)
      n += s.kind == ScriptedDialogs::Kind::Editor && s.title == QString::fromUtf8(title);
    return n;
  }

  void snap(const char* name) const {
    // Draws first so the saved picture shows the figure's present state.
    canvas()->draw();
    canvas()->grab().save(artifact(QString::fromLatin1(name)));
  }
};

}  // namespace veltrano::testing
