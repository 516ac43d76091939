#include "ui/dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace veltrano {

namespace {

QString filter_string(const std::vector<FileFilter>& filters) {
  QStringList parts;
  for (const auto& f : filters) parts << QStringLiteral("%1 (%2)").arg(f.name, f.patterns);
  return parts.join(QStringLiteral(";;"));
}

void message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.exec();
}

}  // namespace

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
  return c.name(QColor::HexRgb);
}

}  // namespace veltrano
