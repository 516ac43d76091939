#pragma once

// The control registry: every control of the control panel under its attribute name
// ("xmin", "graph_type", "resolution_slider", …). Readers ask by name with the default that
// applies when the current panel has no such control. Setting a value from code never runs the
// control's change action (only a slider's value display follows).

#include <QPointer>
#include <QSlider>
#include <QString>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class QWidget;
class QLabel;

namespace veltrano {

// A slider over [from, to] in `steps` equal steps, holding doubles. Values outside the range are
// limited to it and rounded to the nearest step.
class StepSlider : public QSlider {
  Q_OBJECT
 public:
  StepSlider(double from, double to, int steps, QWidget* parent = nullptr);

  double from() const { return from_; }
  double to() const { return to_; }
  int steps() const { return steps_; }

  double value_f() const;
  // Moves the slider without emitting moved_to; the display is refreshed with the new value.
  void set_value_f(double v);

  // Called with the new value whenever the value is shown anew (user move or set_value_f).
  void set_display(std::function<void(double)> display) { display_ = std::move(display); }
  // The label that shows the value, where the slider has one.
  QLabel* value_label() const { return value_label_; }
  void set_value_label(QLabel* l) { value_label_ = l; }
  void refresh_display(double v) const {
    if (display_) display_(v);
  }

 signals:
  void moved_to(double v);  // user moves only

 private:
  double from_, to_;
  int steps_;
  std::function<void(double)> display_;
  QLabel* value_label_ = nullptr;
};

// Characters a one-line entry holds (Qt's default is 32,767): as many as a project member may
// have, so that no text read from a file or pasted is cut.
inline constexpr int kMaxEntryChars = 1 << 20;

class Controls {
 public:
  // Registers a widget under its attribute name (a later registration of the name replaces it).
  // Entries, editable lists included, are given room for kMaxEntryChars.
  void add(const std::string& name, QWidget* widget);
  bool has(std::string_view name) const;
  QWidget* widget(std::string_view name) const;
  template <class T>
  T* get(std::string_view name) const {
    return qobject_cast<T*>(widget(name));
  }
  std::vector<std::string> names() const;

  // Value as the readers see it: an entry or combo box gives its text, a text area its whole
  // text followed by a line feed, a slider its value as text; `def` when absent.
  std::string text(std::string_view name, std::string_view def = {}) const;
  QString qtext(std::string_view name, const QString& def = {}) const;
  // A slider's value, or an entry's text read as a number; `def` when absent or unreadable.
  double number(std::string_view name, double def) const;
  // A check box's state; `def` when absent.
  bool checked(std::string_view name, bool def) const;

  // Setting from code, without change actions. Answers false when the control is absent or
  // cannot take the value (a text for a slider).
  bool set(std::string_view name, const QString& text);
  bool set(std::string_view name, const char* text) { return set(name, QString::fromUtf8(text)); }
  bool set(std::string_view name, const std::string& text) {
    return set(name, QString::fromStdString(text));
  }
  bool set(std::string_view name, double value);
  bool set(std::string_view name, int value) { return set(name, static_cast<double>(value)); }
  bool set(std::string_view name, bool ticked);

 private:
  std::map<std::string, QPointer<QWidget>, std::less<>> widgets_;
};

// Reads a decimal number the way the readers do: surrounding blanks allowed, the whole text must
// be a number ("inf" and "nan" included). Answers false for anything else.
bool parse_double(const QString& text, double& out);

}  // namespace veltrano
