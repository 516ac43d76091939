/*
 * Stands in for interactive dialogs with answers queued beforehand. Each call first appends an
 * entry to shown, then takes its result from the front of a queue, so answers are used in the
 * order they were queued. Save and single-file open requests draw on the same queue, so their
 * answers must be interleaved in call order.
 */
#include "support/scripted_dialogs.h"

#include <QDialog>
#include <QFileInfo>

namespace veltrano {

namespace {

// An exhausted queue and a queued nullopt both give nullopt, but only the latter uses up an entry.
template <class T>
std::optional<T> next(std::deque<std::optional<T>>& q) {
  if (q.empty()) return std::nullopt;
  const bool given = q.front().has_value();
  // The value is moved out first because pop_front destroys the element.
  T value = given ? std::move(*q.front()) : T();
  q.pop_front();
  if (!given) return std::nullopt;
  return std::optional<T>(std::move(value));
}

}  // namespace

void ScriptedDialogs::info(QWidget*, const QString& title, const QString& text) {
  shown.push_back({Kind::Info, title, text, {}, {}});
  // Runs after the entry is recorded, so the hook can already find this message in shown.
  if (while_open) while_open();
}
void ScriptedDialogs::warning(QWidget*, const QString& title, const QString& text) {
  shown.push_back({Kind::Warning, title, text, {}, {}});
  if (while_open) while_open();
}
void ScriptedDialogs::error(QWidget*, const QString& title, const QString& text) {
  shown.push_back({Kind::Error, title, text, {}, {}});
  if (while_open) while_open();
}

std::optional<QString> ScriptedDialogs::save_file(QWidget*, const QString& title,
                                                  const std::vector<FileFilter>& filters,
                                                  const QString& default_suffix) {
  shown.push_back({Kind::SaveFile, title, {}, filters, default_suffix});
  if (while_open) while_open();
  // The suffix is appended as is, so it must bring its own dot: "run" with ".csv" becomes
  // "run.csv", while "run.v2" stays unchanged.
  auto a = next(file_answers);
  // A name typed without an extension gets the default one, as the real dialog does.
  if (a && !default_suffix.isEmpty() && QFileInfo(*a).suffix().isEmpty()) *a += default_suffix;
  return a;
}

std::optional<QString> ScriptedDialogs::open_file(QWidget*, const QString& title,
                                                  const std::vector<FileFilter>& filters) {
  shown.push_back({Kind::OpenFile, title, {}, filters, {}});
  if (while_open) while_open();
  return next(file_answers);
}

std::optional<QStringList> ScriptedDialogs::open_files(QWidget*, const QString& title,
                                                       const std::vector<FileFilter>& filters) {
  shown.push_back({Kind::OpenFiles, title, {}, filters, {}});
  if (while_open) while_open();
  return next(files_answers);
}

std::optional<QString> ScriptedDialogs::choose_color(QWidget*, const QString& title,
                                                     const QString& initial) {
  // The initial colour is kept in the entry's text field.
  shown.push_back({Kind::Color, title, initial, {}, {}});
  if (while_open) while_open();
  return next(color_answers);
}

void ScriptedDialogs::exec(QDialog& dlg) {
  shown.push_back({Kind::Editor, dlg.windowTitle(), {}, {}, {}});
  dlg.show();
  if (!editor_answers.empty()) {
    // Taken off the queue before it runs, so an answer that opens another editor gets the next
    // entry. An empty function uses its turn and leaves the dialog to be rejected below.
    auto answer = std::move(editor_answers.front());
    editor_answers.pop_front();
    if (answer) answer(dlg);
  }
  // Whatever the answer left open is closed by the window frame.
  if (dlg.isVisible()) dlg.reject();
}

const ScriptedDialogs::Shown* ScriptedDialogs::last_message() const {
  // Searches newest first, passing over file, colour and editor entries.
  for (auto it = shown.rbegin(); it != shown.rend(); ++it)
    if (it->kind == Kind::Info || it->kind == Kind::Warning || it->kind == Kind::Error) return &*it;
  return nullptr;
}

std::size_t ScriptedDialogs::count(Kind kind) const {
  std::size_t n = 0;
  for (const auto& s : shown) n += s.kind == kind;
  return n;
}

}  // namespace veltrano
