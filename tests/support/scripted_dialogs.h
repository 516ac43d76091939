#pragma once

// The Dialogs of the tests and benchmarks: nothing is shown, every box is recorded and file and
// colour dialogs are answered from queues.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "ui/dialogs.h"

class QDialog;

namespace veltrano {

// Records every dialog shown and answers file and colour dialogs from queues
// (an empty queue answers "cancelled").
class ScriptedDialogs : public Dialogs {
 public:
  enum class Kind { Info, Warning, Error, SaveFile, OpenFile, OpenFiles, Color, Editor };
  struct Shown {
    Kind kind;
    QString title;
    QString text;                     // message text; a colour chooser's preset colour
    std::vector<FileFilter> filters;  // file dialogs only
    QString default_suffix;           // save dialogs only
  };

  std::vector<Shown> shown;
  std::deque<std::optional<QString>> file_answers;
  std::deque<std::optional<QStringList>> files_answers;
  std::deque<std::optional<QString>> color_answers;
  // The answers to the program's own dialogs, one per dialog shown: each gets the open dialog
  // (still on screen, its widgets found by object name). An empty queue closes the dialog by its
  // window frame.
  std::deque<std::function<void(QDialog&)>> editor_answers;
  // Called while each message box and file or colour dialog is open, as its modal loop would
  // run queued events (QApplication::processEvents).
  std::function<void()> while_open;

  void info(QWidget* parent, const QString& title, const QString& text) override;
  void warning(QWidget* parent, const QString& title, const QString& text) override;
  void error(QWidget* parent, const QString& title, const QString& text) override;
  std::optional<QString> save_file(QWidget* parent, const QString& title,
                                   const std::vector<FileFilter>& filters,
                                   const QString& default_suffix) override;
  std::optional<QString> open_file(QWidget* parent, const QString& title,
                                   const std::vector<FileFilter>& filters) override;
  std::optional<QStringList> open_files(QWidget* parent, const QString& title,
                                        const std::vector<FileFilter>& filters) override;
  std::optional<QString> choose_color(QWidget* parent, const QString& title,
                                      const QString& initial) override;
  void exec(QDialog& dlg) override;

  // The last message box shown, or nullptr.
  const Shown* last_message() const;
  std::size_t count(Kind kind) const;
  void clear() { shown.clear(); }
};

}  // namespace veltrano
