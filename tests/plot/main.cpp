#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>

// Fonts and the canvas need an application object; the tests run on the offscreen platform.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  // As the program does: the toolkit adopts the user's locale, numbers keep the decimal point.
  std::setlocale(LC_NUMERIC, "C");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
