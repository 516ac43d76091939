/*
 * Shows messages, file and colour choosers and progress through Qt's dialogs, and turns a
 * cancelled choice into an empty optional. The base class supplies a progress view that shows
 * nothing, which QtDialogs replaces with a real window. The choosers and message boxes block until
 * the user closes them, while a progress view lives as long as its caller keeps the returned
 * pointer.
 */
#include "ui/dialogs.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>

namespace veltrano {

namespace {

QString filter_string(const std::vector<FileFilter>& filters) {
  QStringList parts;
  for (const auto& f : filters) parts << QStringLiteral("%1 (%2)").arg(f.name, f.patterns);
  return parts.join(QStringLiteral(";;"));
}

void message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  // Set before exec, because changing window flags hides a window already shown.
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.exec();
}

class SilentProgress : public ProgressView {
 public:
  void show_progress(const QString&, int, int) override {}
  bool cancel_requested() override { return false; }
};

class QtProgress : public ProgressView {
 public:
  // The range 0..0 shows a busy bar until show_progress brings a total.
  QtProgress(QWidget* parent, const QString& title)
      : dlg_(QString(), QStringLiteral("Cancelar"), 0, 0, parent) {
    dlg_.setWindowTitle(title);
    dlg_.setWindowModality(Qt::ApplicationModal);
    // Without this Qt holds the window back for a few seconds and may not show it for short work.
    dlg_.setMinimumDuration(0);
    // With these two off, reaching the maximum neither resets nor hides the window, so one view
    // can serve several rounds of work; it goes away with this object.
    dlg_.setAutoClose(false);
    dlg_.setAutoReset(false);
    dlg_.setMinimumWidth(360);
    dlg_.show();
  }
  void show_progress(const QString& text, int done, int total) override {
    if (dlg_.labelText() != text) dlg_.setLabelText(text);
    // The range comes before the value, which must lie within it: going from 10 to 20 steps, a
    // value of 15 needs the new maximum first. A total of 0 keeps the busy bar and sets no value.
    if (dlg_.maximum() != total) dlg_.setRange(0, total);
    // As the window is modal, setValue also processes pending events. That lets a click on the
    // cancel button arrive during the work, but other event handlers may run inside this call too.
    if (total > 0) dlg_.setValue(done);
  }
  bool cancel_requested() override { return dlg_.wasCanceled(); }

 private:
  QProgressDialog dlg_;
};

}  // namespace

std::unique_ptr<ProgressView> Dialogs::progress(QWidget*, const QString&) {
  return std::make_unique<SilentProgress>();
}

std::unique_ptr<ProgressView> QtDialogs::progress(QWidget* parent, const QString& title) {
  return std::make_unique<QtProgress>(parent, title);
}

// The result of exec is not passed on; a caller that needs it asks dlg afterwards.
void Dialogs::exec(QDialog& dlg) { dlg.exec(); }

void QtDialogs::info(QWidget* parent, const QString& title, const QString& text) {
  message(parent, QMessageBox::Information, title, text);
}
void QtDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
  message(parent, QMessageBox::Warning, title, text);
}
void QtDialogs::error(QWidget* parent, const QString& title, const QString& text) {
  message(parent, QMessageBox::Critical, title, text);
}

std::optional<QString> QtDialogs::save_file(QWidget* parent, const QString& title,
                                            const std::vector<FileFilter>& filters,
                                            const QString& default_suffix) {
  // A dialog object is used because the static getSaveFileName takes no default suffix. With
  // ".png" or "png" given, a typed name "plot" comes back as "plot.png".
  QFileDialog dlg(parent, title, QString(), filter_string(filters));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  QString suffix = default_suffix;
  if (suffix.startsWith('.')) suffix.remove(0, 1);
  dlg.setDefaultSuffix(suffix);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  return dlg.selectedFiles().front();
}

std::optional<QString> QtDialogs::open_file(QWidget* parent, const QString& title,
                                            const std::vector<FileFilter>& filters) {
  const QString path =
      QFileDialog::getOpenFileName(parent, title, QString(), filter_string(filters));
  // Qt reports a cancelled dialog as an empty path.
  if (path.isEmpty()) return std::nullopt;
  return path;
}

std::optional<QStringList> QtDialogs::open_files(QWidget* parent, const QString& title,
                                                 const std::vector<FileFilter>& filters) {
  const QStringList paths =
      QFileDialog::getOpenFileNames(parent, title, QString(), filter_string(filters));
  if (paths.isEmpty()) return std::nullopt;
  return paths;
}

std::optional<QString> QtDialogs::choose_color(QWidget* parent, const QString& title,
                                               const QString& initial) {
  const QColor c = QColorDialog::getColor(QColor(initial), parent, title);
  if (!c.isValid()) return std::nullopt;
  // Gives the form "#rrggbb" without alpha, even when initial was a name: "darkred" accepted
  // unchanged returns "#8b0000".
  return c.name(QColor::HexRgb);
}

}  // namespace veltrano
