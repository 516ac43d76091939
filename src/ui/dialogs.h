#pragma once

// Every message box, file dialog and colour chooser of the interface goes through Dialogs, so
// that tests can answer them from a script and read back what the user would have seen
// (tests/support/scripted_dialogs.h).

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QWidget;

namespace veltrano {

// One filter of a file dialog: its name and its patterns ("PNG", "*.png").
struct FileFilter {
  QString name;
  QString patterns;
};

// The window that shows long work while it runs: its text ("Ajustando modelos… 7/25"), a bar
// (steps done of `total`, or a moving bar when total is 0) and a cancel button.
class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void show_progress(const QString& text, int done, int total) = 0;
  virtual bool cancel_requested() = 0;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // The progress window of long work, opened once the work has run for a while. By default
  // nothing is shown and nothing is cancelled (scripted runs); the program shows a real one.
  virtual std::unique_ptr<ProgressView> progress(QWidget* parent, const QString& title);

  virtual void info(QWidget* parent, const QString& title, const QString& text) = 0;
  virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
  virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;

  // File dialogs answer the chosen path, or nothing when the user cancels. A save dialog adds
  // default_suffix (".png") to a name typed without one.
  virtual std::optional<QString> save_file(QWidget* parent, const QString& title,
                                           const std::vector<FileFilter>& filters,
                                           const QString& default_suffix) = 0;
  virtual std::optional<QString> open_file(QWidget* parent, const QString& title,
                                           const std::vector<FileFilter>& filters) = 0;
  virtual std::optional<QStringList> open_files(QWidget* parent, const QString& title,
                                                const std::vector<FileFilter>& filters) = 0;
  // Answers a colour as "#rrggbb", or nothing when cancelled.
  virtual std::optional<QString> choose_color(QWidget* parent, const QString& title,
                                              const QString& initial) = 0;
  // Runs one of the program's own dialogs (the annotation editors) until it closes. By default
  // it runs modally; scripted runs hand it to the test, which fills it in and presses its buttons.
  virtual void exec(QDialog& dlg);
};

// The real dialogs of the program (modal, above the window).
class QtDialogs : public Dialogs {
 public:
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
  std::unique_ptr<ProgressView> progress(QWidget* parent, const QString& title) override;
};

}  // namespace veltrano
