/*
 * Sets the shared look of fonts, buttons and labels, with colours and sizes filled into Qt style
 * sheets.
 */
#include "ui/look.h"

#include <QLabel>
#include <QPushButton>

namespace veltrano::look {

QFont ui_font(int size, bool bold) {
  QFont f;
  f.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans")});
  // Sizes are in pixels, not points, so they fit the fixed pixel heights of the widgets.
  f.setPixelSize(size);
  f.setBold(bold);
  return f;
}

QFont code_font(int size) {
  QFont f;
  f.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono")});
  // Lets Qt pick another fixed-width font when neither family is installed.
  f.setStyleHint(QFont::Monospace);
  f.setPixelSize(size);
  return f;
}

void style_button(QPushButton* b, const QString& color, const QString& hover, int radius,
                  int height, const QFont& font) {
  b->setFont(font);
  // A height of 0 or less leaves the height to the layout.
  if (height > 0) b->setFixedHeight(height);
  b->setCursor(Qt::PointingHandCursor);
  // The two-string arg fills %1 and %2 in one pass; the next call takes the lowest marker left,
  // %3.
  b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                                  " border-radius: %3px; padding: 2px 8px; }"
                                  "QPushButton:hover { background-color: %2; }"
                                  "QPushButton:pressed { background-color: %2; }")
                       .arg(color, hover)
                       .arg(radius));
}

void style_outline_button(QPushButton* b, const QString& border, const QString& hover, int width,
                          int radius, int height, const QFont& font) {
  b->setFont(font);
  if (height > 0) b->setFixedHeight(height);
  b->setCursor(Qt::PointingHandCursor);
  // The order of the calls counts: width lands in %3 and radius in %4.
  b->setStyleSheet(
      QStringLiteral("QPushButton { background-color: transparent; border: %3px solid %1;"
                     " border-radius: %4px; padding: 2px 8px; }"
                     "QPushButton:hover { background-color: %2; color: white; }")
          .arg(border, hover)
          .arg(width)
          .arg(radius));
}

// The parent owns the label. An empty colour sets no style sheet, so the inherited colour stays.
QLabel* label(QWidget* parent, const QString& text, const QFont& font, const QString& color) {
  auto* l = new QLabel(text, parent);
  l->setFont(font);
  if (!color.isEmpty()) l->setStyleSheet(QStringLiteral("color: %1;").arg(color));
  return l;
}

}  // namespace veltrano::look
