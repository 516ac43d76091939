// Draws one theoretical figure per line of the case file into <out>/<name>_veltrano.png.
// Case lines: name|graph type|expression|xmin|xmax|ymin|ymax (UTF-8, '#' starts a comment).

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTextStream>
#include <cstdio>

#include "plot/figure.h"
#include "ui/dialogs.h"
#include "ui/menu_ui.h"
#include "ui/plot_ui.h"
#include "ui/sidebar_ui.h"

namespace {

// Messages go to the terminal: nothing waits for a click.
class PrintedDialogs : public veltrano::Dialogs {
 public:
  void info(QWidget*, const QString& t, const QString& s) override { say("info", t, s); }
  void warning(QWidget*, const QString& t, const QString& s) override { say("aviso", t, s); }
  void error(QWidget*, const QString& t, const QString& s) override {
    say("erro", t, s);
    // Only errors are counted; info and warning texts are printed but do not fail a case.
    ++errors;
  }
  std::optional<QString> save_file(QWidget*, const QString&,
                                   const std::vector<veltrano::FileFilter>&,
                                   const QString&) override {
    return std::nullopt;
  }
  std::optional<QString> open_file(QWidget*, const QString&,
                                   const std::vector<veltrano::FileFilter>&) override {
    return std::nullopt;
  }
  std::optional<QStringList> open_files(QWidget*, const QString&,
                                        const std::vector<veltrano::FileFilter>&) override {
    return std::nullopt;
  }
  std::optional<QString> choose_color(QWidget*, const QString&, const QString&) override {
    return std::nullopt;
  }
  // Running total, not reset between cases: main compares it with the value it had when the case
  // began.
  int errors = 0;

 private:
  static void say(const char* kind, const QString& t, const QString& s) {
    std::fprintf(stderr, "%s: %s: %s\n", kind, qPrintable(t), qPrintable(s));
  }
};

// Handlers may queue further events, so the queue is run three times; the count is fixed, so it
// returns even if work is still pending.
void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication is constructed, which picks the platform then; a value already
  // in the environment wins.
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // QApplication has already removed the options it recognises, such as -platform, so 3 means the
  // program name and the two paths.
  if (argc != 3) {
    std::fprintf(stderr, "uso: draw_types <casos.txt> <pasta>\n");
    return 2;
  }
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "erro: não foi possível ler %s\n", argv[1]);
    return 1;
  }
  const QString out = QString::fromLocal8Bit(argv[2]);
  // Declared before the window that is given it, so it is destroyed after it.
  PrintedDialogs dialogs;
  veltrano::MainMenu win(dialogs);
  win.show();
  win.findChild<QPushButton*>(QStringLiteral("open_theoretical"))->click();
  settle();
  if (!win.sidebar || !win.workspace()) {
    std::fprintf(stderr, "erro: o ambiente teórico não abriu\n");
    return 1;
  }
  veltrano::Controls& c = win.sidebar->controls();
  int failed = 0;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    // Empty fields are kept: "a|t|x|0|1||" gives 7 fields, the last two empty. A '|' inside the
    // expression would give 8 and fail the case.
    const QStringList f = line.split(QLatin1Char('|'));
    if (f.size() != 7) {
      std::fprintf(stderr, "erro: linha com %d campos: %s\n", int(f.size()), qPrintable(line));
      ++failed;
      continue;
    }
    const int before = dialogs.errors;
    // The chain stops at the first set that yields false; the button is then not pressed, and the
    // controls after it keep the previous case's values, since one window serves all cases.
    bool ok = c.set("graph_type", f[1]) && c.set("expression_entry", f[2]) &&
              c.set("xmin", f[3]) && c.set("xmax", f[4]) && c.set("ymin", f[5]) &&
              c.set("ymax", f[6]);
    if (ok) {
      c.get<QPushButton>("plot_button")->click();
      settle();
    }
    const veltrano::plot::Figure& fig = *win.workspace()->figure;
    QImage img(fig.pixel_size(), QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels.
    img.fill(Qt::white);
    {
      // The inner scope ends the painter before the image is saved.
      QPainter p(&img);
      fig.render(p);
    }
    const QString path = out + QLatin1Char('/') + f[0] + QStringLiteral("_veltrano.png");
    // The order matters: a case that was refused or reported an error never reaches save, so it
    // writes no PNG.
    if (!ok || dialogs.errors != before || !img.save(path)) {
      std::fprintf(stderr, "erro: %s não foi desenhado\n", qPrintable(f[0]));
      ++failed;
      continue;
    }
    std::printf("%s\n", qPrintable(path));
  }
  // One failed case does not stop the rest but makes the exit code 1; a file with no cases gives
  // 0.
  return failed ? 1 : 0;
}
