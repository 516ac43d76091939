#include <QApplication>
#include <QMainWindow>

// The real window arrives with the user interface layer; until then the program opens its
// titled main window and nothing else.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  QMainWindow window;
  window.setWindowTitle(QString::fromUtf8("VELTRANO v5.6 - Plataforma Cientifica"));
  window.resize(1400, 850);
  window.show();
  return QApplication::exec();
}
