#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QStyle>
#include <clocale>

#include "ui/dialogs.h"
#include "ui/menu_ui.h"
#include "ui/qt_translations.h"

namespace {

// Fusion with a blue highlight, light or dark after the system's colour scheme.
QPalette system_palette(bool dark) {
  QPalette p;
  const QColor blue("#3498db");
  if (dark) {
    const QColor window("#2b2b2b"), base("#1e1e1e"), text("#dce4ee");
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor("#333333"));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor("#8a8f95"));
  } else {
    p = QApplication::style()->standardPalette();
  }
  p.setColor(QPalette::Highlight, blue);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, blue);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The desktop entry's name ties windows to the installed icon; the built-in copy serves a
  // program started from the build tree.
  QGuiApplication::setDesktopFileName(QStringLiteral("veltrano"));
  QIcon builtin;
  for (const char* size : {"32", "64", "256"}) {
    builtin.addFile(QStringLiteral(":/icons/veltrano-%1.png").arg(QLatin1String(size)));
  }
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("veltrano"), builtin));
  veltrano::install_qt_translations();
  // The toolkit takes the user's locale; numbers are still written and read with a decimal
  // point everywhere (fields, tick labels, result texts, files).
  std::setlocale(LC_NUMERIC, "C");
  // The platform's own palette tells whether the system runs a dark scheme.
  const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication::setPalette(system_palette(dark));
  veltrano::QtDialogs dialogs;
  veltrano::MainMenu window(dialogs);
  window.show();
  return QApplication::exec();
}
