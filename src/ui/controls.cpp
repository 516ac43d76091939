/*
 * Keeps the panel's widgets under their names and turns their differing contents into text,
 * numbers and ticks, and back. Readers and setters look the widget up and then try its possible
 * types in turn, so a new kind of control needs a branch in each of them. Writing from code blocks
 * the widget's signals for the duration, while a slider's display is refreshed by a direct call
 * and so still follows. Number texts pass through one parser that does not depend on the locale.
 */
#include "ui/controls.h"

#include <locale.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

namespace veltrano {

// At least one step is kept because value_f divides by the count. The display is refreshed before
// moved_to goes out, so a receiver already finds the new value shown.
StepSlider::StepSlider(double from, double to, int steps, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), from_(from), to_(to), steps_(std::max(1, steps)) {
  setRange(0, steps_);
  setSingleStep(1);
  setPageStep(1);
  connect(this, &QSlider::valueChanged, this, [this](int) {
    if (signalsBlocked()) return;
    const double v = value_f();
    refresh_display(v);
    emit moved_to(v);
  });
}

double StepSlider::value_f() const {
  // The last position answers the end itself, free of rounding. In between, a slider from 0 to 5
  // in 50 steps gives 1.2 at position 12.
  if (value() >= steps_) return to_;
  return from_ + (to_ - from_) * value() / steps_;
}

void StepSlider::set_value_f(double v) {
  if (std::isnan(v)) return;
  // The ends may be given in falling order, while clamp needs the smaller one first.
  const double lo = std::min(from_, to_), hi = std::max(from_, to_);
  const double c = std::clamp(v, lo, hi);
  // On a slider from 0 to 5 in 50 steps, 1.23 becomes 12.3 and then position 12, so the value
  // shown and read back is 1.2.
  const int i = static_cast<int>(std::lround((c - from_) / (to_ - from_) * steps_));
  {
    const QSignalBlocker block(this);
    setValue(std::clamp(i, 0, steps_));
  }
  // The blocked signal cannot refresh the display, so it is done here, with the rounded value
  // rather than the one asked for.
  refresh_display(value_f());
}

bool parse_double(const QString& text, double& out) {
  // Decimal point whatever the locale; no hexadecimal forms.
  const QByteArray b = text.trimmed().toUtf8();
  const char* p = b.constData();
  const char* const end = p + b.size();
  // from_chars does not take a leading plus, so it is skipped by hand; a minus after it is
  // refused, or "+-3" would pass as -3.
  const bool plus = p != end && *p == '+';
  if (plus) ++p;
  if (p == end || (plus && *p == '-')) return false;
  double v = 0;
  const auto [stop, ec] = std::from_chars(p, end, v, std::chars_format::general);
  // Stopping early means something is left over: "1,5" stops at the comma and "0x10" at the x.
  if (stop != end) return false;
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: infinity or zero with its sign.
    static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    // from_chars leaves v untouched when out of range, so the text is read again: "-1e400" becomes
    // minus infinity.
    v = strtod_l(std::string(p, end).c_str(), nullptr, c_locale);
  } else if (ec != std::errc()) {
    return false;
  }
  out = v;
  return true;
}

void Controls::add(const std::string& name, QWidget* widget) {
  if (auto* e = qobject_cast<QLineEdit*>(widget)) e->setMaxLength(kMaxEntryChars);
  if (auto* c = qobject_cast<QComboBox*>(widget); c && c->lineEdit())
    c->lineEdit()->setMaxLength(kMaxEntryChars);
  // The map holds a QPointer, which turns null when the widget is destroyed, so widget() answers
  // null for a deleted control just as for an unknown name.
  widgets_[name] = widget;
}

bool Controls::has(std::string_view name) const { return widget(name) != nullptr; }

QWidget* Controls::widget(std::string_view name) const {
  auto it = widgets_.find(name);
  if (it == widgets_.end()) return nullptr;
  return it->second.data();
}

std::vector<std::string> Controls::names() const {
  std::vector<std::string> out;
  for (const auto& [k, w] : widgets_)
    if (w) out.push_back(k);
  return out;
}

QString Controls::qtext(std::string_view name, const QString& def) const {
  QWidget* w = widget(name);
  if (!w) return def;
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
  if (auto* t = qobject_cast<QPlainTextEdit*>(w)) return t->toPlainText() + QLatin1Char('\n');
  // This text has six significant digits; number() asks the slider directly and keeps the full
  // value.
  if (auto* s = qobject_cast<StepSlider*>(w)) return QString::number(s->value_f());
  if (auto* b = qobject_cast<QCheckBox*>(w)) return b->isChecked() ? "1" : "0";
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  return def;
}

std::string Controls::text(std::string_view name, std::string_view def) const {
  // The default stands for a missing control only; an entry left blank gives an empty text.
  if (!has(name)) return std::string(def);
  return qtext(name).toStdString();
}

double Controls::number(std::string_view name, double def) const {
  QWidget* w = widget(name);
  if (!w) return def;
  if (auto* s = qobject_cast<StepSlider*>(w)) return s->value_f();
  if (auto* b = qobject_cast<QCheckBox*>(w)) return b->isChecked() ? 1.0 : 0.0;
  double v = def;
  if (parse_double(qtext(name), v)) return v;
  return def;
}

bool Controls::checked(std::string_view name, bool def) const {
  if (auto* b = get<QCheckBox>(name)) return b->isChecked();
  return def;
}

bool Controls::set(std::string_view name, const QString& text) {
  QWidget* w = widget(name);
  if (!w) return false;
  const QSignalBlocker block(w);
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setText(text);
    return true;
  }
  if (auto* c = qobject_cast<QComboBox*>(w)) {
    // An editable list shows the text even when no item matches; a fixed list without it stays
    // unchanged and answers false.
    const int i = c->findText(text);
    if (i >= 0) c->setCurrentIndex(i);
    if (c->isEditable())
      c->setEditText(text);
    else if (i < 0)
      return false;
    return true;
  }
  if (auto* t = qobject_cast<QPlainTextEdit*>(w)) {
    t->setPlainText(text);
    return true;
  }
  if (auto* l = qobject_cast<QLabel*>(w)) {
    l->setText(text);
    return true;
  }
  if (auto* s = qobject_cast<StepSlider*>(w)) {
    double v;
    if (!parse_double(text, v)) return false;
    s->set_value_f(v);
    return true;
  }
  if (auto* b = qobject_cast<QCheckBox*>(w)) {
    // The readers' form: "1" ticked, "0" or nothing unticked.
    const QString t = text.trimmed();
    b->setChecked(!t.isEmpty() && t != QStringLiteral("0") &&
                  t.compare(QStringLiteral("false"), Qt::CaseInsensitive) != 0);
    return true;
  }
  return false;
}

bool Controls::set(std::string_view name, double value) {
  QWidget* w = widget(name);
  if (!w) return false;
  if (auto* s = qobject_cast<StepSlider*>(w)) {
    s->set_value_f(value);
    return true;
  }
  if (auto* b = qobject_cast<QCheckBox*>(w)) {
    const QSignalBlocker block(b);
    b->setChecked(value != 0.0);
    return true;
  }
  // 17 significant digits let an entry give back exactly the same double.
  return set(name, QString::number(value, 'g', 17));
}

bool Controls::set(std::string_view name, bool ticked) {
  QWidget* w = widget(name);
  if (!w) return false;
  if (auto* b = qobject_cast<QCheckBox*>(w)) {
    const QSignalBlocker block(b);
    b->setChecked(ticked);
    return true;
  }
  return false;
}

}  // namespace veltrano
