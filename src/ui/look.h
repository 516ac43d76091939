#pragma once

// The look of the interface: the requested fonts with their DejaVu fallbacks and the coloured
// buttons of the control panel.

#include <QFont>
#include <QString>

class QPushButton;
class QLabel;
class QWidget;

namespace veltrano::look {

// Sizes are in pixels, as the toolkit sizes of the look are given.
// "Segoe UI" (fallback DejaVu Sans).
QFont ui_font(int size, bool bold = false);
// "Consolas" (fallback DejaVu Sans Mono).
QFont code_font(int size);

// A filled button: background colour, hover colour, corner radius, fixed height (0 = free).
void style_button(QPushButton* b, const QString& color, const QString& hover, int radius,
                  int height, const QFont& font);
// A button without fill, with a border of the given colour.
void style_outline_button(QPushButton* b, const QString& border, const QString& hover, int width,
                          int radius, int height, const QFont& font);

QLabel* label(QWidget* parent, const QString& text, const QFont& font,
              const QString& color = QString());

}  // namespace veltrano::look
