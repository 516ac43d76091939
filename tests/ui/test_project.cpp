// Project files (save, quick save, open) and figure export.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <iostream>
#include <optional>

#include "../support/write_fault.h"
#include "ui/project_file.h"
#include "ui_fixture.h"

namespace veltrano::testing {
namespace {

// Drives the project and export commands through buttons, shortcuts and direct calls, and checks
// the dialogs, the controls and the bytes on disk. File dialogs are scripted: a test queues a path
// in dialogs.file_answers before the action that asks for it, and with nothing queued the dialog
// counts as cancelled. Round trips save, return to the home screen, open a fresh panel and load,
// so that the values checked come from the file. The remembered path, last_saved_file, ties save,
// open and quick save together. read_all() gives an empty array for a file it can't open, so
// comparing with earlier bytes means something only when those aren't empty.
QByteArray read_all(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// WriteOnly truncates, so a file left by an earlier case is replaced whole. The fatal assertion
// returns from this helper only; the calling test goes on after a failed open.
void write_all(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Runs the same checks in both environments, because the tab has to look alike in each of them.
TEST_F(UiTest, FileTabButtonsHelpAndWayHome) {
  for (const char* mode : {"theoretical", "experimental"}) {
    open(mode);
    // Stays null when no tab carries the label, and the assertion after the loop stops the test
    // before the page is searched.
    QWidget* page = nullptr;
    for (int i = 0; i < panel()->tabs->count(); ++i)
      if (panel()->tabs->tabText(i) == QStringLiteral("Arquivo")) page = panel()->tabs->widget(i);
    ASSERT_NE(page, nullptr) << mode;
    QStringList headers;
    // The list is compared as a whole, so a section that is added, dropped or moved fails as well
    // as a changed title.
    for (auto* l : page->findChildren<QLabel*>(QStringLiteral("section_header_label")))
      headers << l->text();
    EXPECT_EQ(headers,
              (QStringList{QStringLiteral("💾  Projeto .vlp"), QStringLiteral("📤  Exportar"),
                           QStringLiteral("⌨  Atalhos do Teclado")}));
    // One expected button: the name it is registered under, its label, and its normal and hover
    // colours.
    struct Button {
      const char* name;
      const char* text;
      const char* color;
      const char* hover;
    };
    for (const Button& b :
         {Button{"save_proj_btn", "💾  Salvar Projeto Como…", "#27ae60", "#2ecc71"},
          Button{"quick_save_btn", "⚡  Salvar Rápido  (Ctrl+S)", "#16a085", "#1abc9c"},
          Button{"load_proj_btn", "📂  Abrir Projeto  (Ctrl+O)", "#3498db", "#2471a3"},
          Button{"export_png", "🖼  Exportar PNG (300 DPI)  (Ctrl+P)", "#e67e22", "#d35400"},
          Button{"export_pdf", "📄  Exportar PDF Vetorial  (Ctrl+E)", "#e74c3c", "#c0392b"}}) {
      // The lookup gives null for an unknown name or another widget type, so it has to be asserted
      // before the widget is used.
      auto* w = c().get<QPushButton>(b.name);
      ASSERT_NE(w, nullptr) << b.name;
      EXPECT_EQ(w->text(), QString::fromUtf8(b.text)) << b.name;
      EXPECT_EQ(w->height(), 34) << b.name;
      EXPECT_TRUE(w->font().bold());
      const QString css = w->styleSheet();
      // The semicolon belongs to the pattern, so the whole colour value has to match and not just
      // its beginning.
      EXPECT_TRUE(css.contains(QStringLiteral("background-color: %1;").arg(b.color))) << b.name;
      // Searching from "hover {" ties the colour to the hover rule. The match is literal: other
      // spacing in the style sheet fails here even if the button looks the same.
      EXPECT_TRUE(css.contains(QStringLiteral("hover { background-color: %1;").arg(b.hover)))
          << b.name;
      EXPECT_TRUE(css.contains(QStringLiteral("border-radius: 6px"))) << b.name;
    }
    auto* help = page->findChild<QLabel*>(QStringLiteral("shortcut_help"));
    ASSERT_NE(help, nullptr);
    const char* const help_lines[] = {"Ctrl+G   →  Gerar gráfico",
                                      "Ctrl+A   →  Adicionar curva (overlay)",
                                      "Ctrl+M   →  Mosaico (expandir/gerar)",
                                      "Ctrl+S   →  Salvar rápido",
                                      "Ctrl+O   →  Abrir projeto",
                                      "Ctrl+P   →  Exportar PNG",
                                      "Ctrl+E   →  Exportar PDF",
                                      "Ctrl+T   →  Caixa de texto",
                                      "Ctrl+R   →  Seta",
                                      "Ctrl+L   →  Limpar tela",
                                      "Esc      →  Menu principal",
                                      "2×clique na curva  →  Mover curva",
                                      "Arrastar seta      →  Mover seta"};
    // A line feed after the last help line would give a 14th, empty entry and fail the count. The
    // count is fatal because the loop below indexes up to 12.
    const QStringList shown = help->text().split(QLatin1Char('\n'));
    ASSERT_EQ(shown.size(), 13);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(shown[i], QString::fromUtf8(help_lines[i])) << i;
    // value(0) gives an empty string when the font lists no families, so that case fails the
    // comparison instead of indexing past the end.
    EXPECT_EQ(help->font().families().value(0), QStringLiteral("Consolas"));
    auto* back = c().get<QPushButton>("back_btn");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->text(), QStringLiteral("⬅  Voltar ao Menu Principal"));
    EXPECT_EQ(back->height(), 36);
    EXPECT_TRUE(back->styleSheet().contains(QStringLiteral("2px solid #3d4a56")));
    // The next round opens the other environment from the home screen.
    win->back_to_home();
  }
}

// Pins the file byte by byte where it matters: member order, number formats, escapes, commas and
// the missing final line break. Inserting a member before format_version shifts the indices below.
TEST_F(UiTest, ProjectFileHasTheExactLayoutAndAllMembers) {
  open();
  const QString path = scratch() + QStringLiteral("/p");
  dialogs.file_answers.push_back(path);  // typed without the extension
  c().get<QPushButton>("save_proj_btn")->click();
  // One entry means that the file dialog was all that appeared: a successful save shows no message
  // box.
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Salvar Projeto"));
  EXPECT_EQ(dialogs.shown[0].default_suffix, QStringLiteral(".vlp"));
  ASSERT_EQ(dialogs.shown[0].filters.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].filters[0].name, QStringLiteral("Projeto VELTRANO"));
  EXPECT_EQ(dialogs.shown[0].filters[0].patterns, QStringLiteral("*.vlp"));
  // The suffix was added to the typed path: "/p" became "/p.vlp".
  const QByteArray text = read_all(path + QStringLiteral(".vlp"));
  ASSERT_FALSE(text.isEmpty());
  ASSERT_TRUE(ws()->last_saved_file.has_value());

  // With one member a line and the brace at index 0, lines[n] is the n-th member.
  const QList<QByteArray> lines = text.split('\n');
  // At least 45 lines: two braces and 43 members. As format_version is the 42nd, this also demands
  // at least one member after it.
  ASSERT_GT(lines.size(), 44);
  EXPECT_EQ(lines.front(), "{");
  EXPECT_EQ(lines.back(), "}");  // no line break after it
  EXPECT_EQ(lines[1], "  \"mode\": \"theoretical\",");
  EXPECT_EQ(lines[2], "  \"graph_type\": \"2D\",");
  // The text area's closing line feed is stored too, as an escape, so it doesn't break the rule of
  // one member a line.
  EXPECT_EQ(lines[4], "  \"params_box\": \"BOX=\\n\",");
  // Number formats differ by member and are part of the layout: this one is written as 14.0,
  // dark_mode below as the integer 0, and apply_smooth as a JSON boolean.
  EXPECT_EQ(lines[14], "  \"font_size\": 14.0,");
  EXPECT_EQ(lines[18], "  \"azim\": 250.0,");  // the value the slider shows
  EXPECT_EQ(lines[21], "  \"dark_mode\": 0,");
  EXPECT_EQ(lines[26], "  \"show_x_labels\": 1,");
  EXPECT_EQ(lines[29], "  \"norm_type\": \"Nenhuma\",");
  EXPECT_EQ(lines[30], "  \"fit_type\": \"Nenhum\",");
  EXPECT_EQ(lines[31], "  \"apply_smooth\": false,");
  EXPECT_EQ(lines[32], "  \"smooth_window\": 11,");
  EXPECT_EQ(lines[34], "  \"cross_count\": 3.0,");
  EXPECT_EQ(lines[38], "  \"exp_line_style\": \"Cont\\u00ednua   \\u2500\\u2500\\u2500\\u2500\",");
  EXPECT_EQ(lines[41], "  \"exp_color\": \"\",");
  // Then the format's version and the rest of the panel, one member a line.
  EXPECT_EQ(lines[42], "  \"format_version\": 2,");
  // Starts after format_version and stops before the closing brace.
  for (qsizetype i = 43; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].startsWith("  \"")) << lines[i].toStdString();
    // Each member ends with a comma except the last. With 50 lines the last member is at index 48,
    // and 48 + 2 < 50 is false, so no comma may stand there.
    EXPECT_EQ(lines[i].endsWith(','), i + 2 < lines.size()) << lines[i].toStdString();
  }
  // Where char is signed, a byte of 128 or more is negative and would pass the comparison; the
  // cast prevents that.
  for (char ch : text) EXPECT_LT(static_cast<unsigned char>(ch), 128);
}

// Sets one control of nearly every kind (entries, a text area, a list, sliders, check boxes),
// saves, and reads everything back in a new panel. The accented letters and the ∂ also exercise
// the escapes in both directions.
TEST_F(UiTest, ProjectRoundTripRestoresControlsWithoutDrawing) {
  open();
  const QString path = scratch() + QStringLiteral("/round.vlp");
  set("expression_entry", QStringLiteral("sin(x); x**2"));
  // Given without a final line feed; the area reports one when read, and the check after loading
  // wants exactly that one.
  c().set("params_box", QStringLiteral("a=2\nBOX=Olá"));
  set("xmin", QStringLiteral("-3.5"));
  c().set("title_entry", QStringLiteral("Título ∂"));
  c().set("graph_type", QStringLiteral("Mosaico 2×3"));
  c().set("font_size_slider", 20.0);
  c().set("dark_mode", true);
  c().set("show_cross_sections", true);
  set("curve_colors_entry", QStringLiteral("red, #00ff00"));
  c().set("cross_section_count", 5.0);
  c().set("show_legend", false);  // not stored
  dialogs.file_answers.push_back(path);
  ws()->save_project();

  // Change everything back, then open.
  win->back_to_home();
  // The fresh panel holds default values, so a control that loading skipped would show up below.
  open();
  c().set("show_legend", false);
  dialogs.file_answers.push_back(path);
  c().get<QPushButton>("load_proj_btn")->click();
  EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::Error), 0u);
  EXPECT_EQ(c().text("expression_entry"), "sin(x); x**2");
  // Each save and open would add an empty line if the stored line feed were put back on top of the
  // area's own.
  EXPECT_EQ(c().text("params_box"), "a=2\nBOX=Olá\n");  // no line feed gained
  EXPECT_EQ(c().text("xmin"), "-3.5");
  EXPECT_EQ(c().text("title_entry"), "Título ∂");
  EXPECT_EQ(c().text("graph_type"), "Mosaico 2×3");
  // Choosing the mosaic type by hand expands the mosaic controls; restoring it from a file must
  // set the value alone.
  EXPECT_FALSE(panel()->_mosaic_expanded);  // no change action
  EXPECT_DOUBLE_EQ(c().number("font_size_slider", 0), 20);
  // The label beside the slider has to follow the restored value, although no user moved the
  // slider.
  EXPECT_EQ(c().text("_cross_lbl"), "5");
  EXPECT_TRUE(c().checked("dark_mode", false));
  EXPECT_TRUE(c().checked("show_cross_sections", false));
  EXPECT_EQ(c().text("curve_colors_entry"), "red, #00ff00");
  EXPECT_FALSE(c().checked("show_legend", true));
  // Nothing had been plotted when the project was saved, so opening it must leave the figure
  // without axes.
  EXPECT_TRUE(fig().axes().empty());
  // Opening a project also makes it the target of the next quick save.
  EXPECT_EQ(ws()->last_saved_file->string(), path.toStdString());
}

// Saves from one environment and opens in the other, whose panel has a different set of controls.
// Members that the saving panel has no control for are still written, with an empty text or a
// stand-alone default.
TEST_F(UiTest, ExperimentalProjectOpensInTheTheoreticalEnvironment) {
  open("experimental");
  const QString path = scratch() + QStringLiteral("/exp.vlp");
  c().set("title_entry", QStringLiteral("Amostra"));
  c().set("exp_line_style", QStringLiteral("Tracejada  ─ ─ ─"));
  c().set("smooth_window", 21.0);
  dialogs.file_answers.push_back(path);
  // With Shift the shortcut asks for a name, which takes the queued path; without it the save goes
  // to the remembered file.
  key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  const QByteArray text = read_all(path);
  EXPECT_TRUE(text.contains("\"mode\": \"experimental\","));
  EXPECT_TRUE(text.contains("\"graph_type\": \"\","));
  EXPECT_TRUE(text.contains("\"expression\": \"\","));
  // Written as 3 and not 3.0: the theoretical panel writes its slider value with a decimal, while
  // here the member is a plain default.
  EXPECT_TRUE(text.contains("\"cross_count\": 3,"));
  EXPECT_TRUE(text.contains("\"cross_positions\": \"20, 50, 80\","));
  EXPECT_TRUE(text.contains("\"exp_line_style\": \"Tracejada  \\u2500 \\u2500 \\u2500\","));
  EXPECT_TRUE(text.contains("\"smooth_window\": 21.0,"));
  EXPECT_TRUE(text.contains("\"fit_type\": \"Nenhum\","));

  win->back_to_home();
  open("theoretical");
  dialogs.file_answers.push_back(path);
  key(Qt::Key_O);
  // The empty text stored for graph_type is restored as it stands and isn't replaced by the
  // panel's default type.
  EXPECT_EQ(c().text("graph_type"), "");
  EXPECT_EQ(c().text("expression_entry"), "");
  EXPECT_EQ(c().text("title_entry"), "Amostra");
  // The integer default from the file reaches the slider that only the other environment shows.
  EXPECT_DOUBLE_EQ(c().number("cross_section_count", 0), 3);
}

TEST_F(UiTest, QuickSaveAfterOpenWritesTheOpenedFile) {
  open();
  const QString dir = scratch();
  const QString path = dir + QStringLiteral("/a.vlp");
  dialogs.file_answers.push_back(path);
  ws()->save_project();
  win->back_to_home();
  open();
  // Drops the record of the first save's dialog; otherwise the check for zero save dialogs below
  // would count it.
  dialogs.clear();
  dialogs.file_answers.push_back(path);
  ws()->load_project();
  set("expression_entry", QStringLiteral("tanh(x)"));
  key(Qt::Key_S);
  // The quick save has to take its path from the opening alone, as this panel has never saved
  // under a name.
  EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::SaveFile), 0u);
  EXPECT_TRUE(read_all(path).contains("\"expression\": \"tanh(x)\""));
  // Two saves under new names: the second one is remembered.
  dialogs.file_answers.push_back(dir + QStringLiteral("/b.vlp"));
  // Answers are taken in the order they were queued: the first click gets b.vlp, the second c.vlp.
  dialogs.file_answers.push_back(dir + QStringLiteral("/c.vlp"));
  c().get<QPushButton>("save_proj_btn")->click();
  c().get<QPushButton>("save_proj_btn")->click();
  EXPECT_EQ(ws()->last_saved_file->filename().string(), "c.vlp");
}

// A project may lack members or hold values of another type. Each control then follows its own
// rule: entries empty, check boxes go by truthiness, and sliders keep or limit their value.
TEST_F(UiTest, MissingKeysAndOddValuesFollowTheirControls) {
  open();
  const QString path = scratch() + QStringLiteral("/odd.vlp");
  // No graph_type, expression or xmax; a check box as "0" (ticked), a text for a slider.
  write_all(path, R"({"mode": "experimental", "dark_mode": "0", "show_grid": true,
                     "box_style": 1, "show_x_labels": null, "font_size": "grande",
                     "linewidth": 5, "xmin": 2.5, "resolution": 10000, "show_z_labels": ""})");
  // Moved off its default of 14, so that "left unchanged" and "reset to the default" give
  // different results for the unusable text.
  c().set("font_size_slider", 20.0);
  dialogs.file_answers.push_back(path);
  ws()->load_project();
  EXPECT_TRUE(dialogs.shown.size() == 1u);  // only the open dialog
  // A missing member clears its entry; the panel's default doesn't stay.
  EXPECT_EQ(c().text("graph_type"), "");
  EXPECT_EQ(c().text("expression_entry"), "");
  EXPECT_EQ(c().text("xmax"), "");
  // An empty text area still reads as its closing line feed.
  EXPECT_EQ(c().text("params_box"), "\n");
  EXPECT_EQ(c().text("xmin"), "2.5");
  // "0" counts as ticked because it is a text that isn't empty; a number 0, null or "" would
  // untick. The second argument of each checked() call here is the opposite of the expected state,
  // so it can't be what satisfies the check.
  EXPECT_TRUE(c().checked("dark_mode", false));
  EXPECT_TRUE(c().checked("show_grid", false));
  EXPECT_TRUE(c().checked("box_style", false));
  EXPECT_FALSE(c().checked("show_x_labels", true));
  EXPECT_FALSE(c().checked("show_y_labels", true));           // missing
  EXPECT_FALSE(c().checked("show_z_labels", true));           // an empty text
  EXPECT_DOUBLE_EQ(c().number("font_size_slider", 0), 20);    // unchanged
  EXPECT_DOUBLE_EQ(c().number("resolution_slider", 0), 400);  // limited to its range
  // The slider moves in steps, so 5 lands on the nearest one. The tolerance is half of one of 31
  // steps over a span of 7.5, about 0.121, plus a little for rounding.
  EXPECT_NEAR(c().number("linewidth_slider", 0), 5, 7.5 / 31 / 2 + 1e-12);
}

TEST_F(UiTest, UnreadableProjectsShowErrorAndChangeNothing) {
  open();
  const QString dir = scratch();
  dialogs.clear();
  dialogs.file_answers.push_back(dir + QStringLiteral("/missing.vlp"));
  ws()->load_project();
  // Fatal, since the next line dereferences the pointer.
  ASSERT_NE(dialogs.last_message(), nullptr);
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro"));
  // Cancelled: nothing at all.
  dialogs.clear();
  // No answer is queued, so the open dialog is cancelled, which must not be reported as an error.
  ws()->load_project();
  EXPECT_EQ(dialogs.last_message(), nullptr);
}

// Files that used to block, exhaust or crash the program: each gets the "Erro" box with its
// reason in Portuguese, and the panel and the remembered path stay as they were.
TEST_F(UiTest, HostileProjectsAreRefusedWithTheirReason) {
  open();
  const QString dir = scratch();
  // The object itself is level 1, and the first bracket stands in column 11. Brackets 1 to 63 fill
  // levels 2 to 64; the 64th, in column 74, is one too many, which is the position expected below.
  const QByteArray deep = "{\"title\": " + QByteArray(300000, '[') + QByteArray(300000, ']') + "}";
  // The limit applies to the unescaped text: "a=1\n" takes 5 bytes in the file but 4 once read,
  // and 4 × 300000 gives the 1200000 of the message.
  const QByteArray long_params =
      "{\"params_box\": \"" + QByteArray("a=1\\n").repeated(300000) + "\"}";
  // 11 bytes before the text, 17 × 1048576 of text and 2 after it make the 17825805 bytes that the
  // message names.
  const QByteArray big = "{\"title\": \"" + QByteArray(17 << 20, 'x') + "\"}";
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* message;  // after kPrefix, or whole when it begins with "O arquivo"
  };
  const char* const kPrefix = "O arquivo não é um projeto VELTRANO válido: ";
  const char* const kNotObject =
      "O arquivo não é um projeto VELTRANO: um objeto JSON era esperado.";
  // Columns count from 1 and point at the place where reading stopped. In latin1.vlp twelve
  // characters precede the stray byte, hence column 13; in word.vlp "tru" fills columns 11 to 13
  // and the error is placed just after it.
  const Case cases[] = {
      {"array.vlp", "[1, 2, 3]", kNotObject},
      {"number.vlp", "42", kNotObject},
      {"deep.vlp", deep, "listas ou objetos aninhados em mais de 64 níveis (linha 1, coluna 74)."},
      {"params.vlp", long_params, "o membro \"params_box\" tem 1200000 bytes; o limite é 1048576."},
      {"cut.vlp", "{\n  \"mode\": ", "o arquivo termina no meio do conteúdo (linha 2, coluna 11)."},
      {"latin1.vlp", "{\"title\": \"T\xedtulo\"}",
       "há bytes que não são texto UTF-8 válido (linha 1, coluna 13)."},
      {"word.vlp", "{\n  \"xmin\": tru\n}",
       "valor desconhecido (esperava-se um texto entre aspas, um número, true, false ou null) "
       "(linha 2, coluna 14)."},
      {"colon.vlp", "{\"xmin\" 1}",
       "esperava-se ':' depois do nome de um membro (linha 1, coluna 9)."},
      {"huge_number.vlp", "{\"xmin\": 1e999}", "número grande demais."},
      {"empty.vlp", " \n", "o arquivo está vazio."},
  };
  set("expression_entry", QStringLiteral("cos(x)"));
  set("params_box", QStringLiteral("k = 2"));
  // The same panel goes through every case, so a refused file that altered anything would also be
  // caught in the rounds after it.
  for (const auto& cs : cases) {
    const QString p = dir + QLatin1Char('/') + QString::fromLatin1(cs.name);
    write_all(p, cs.bytes);
    dialogs.clear();
    dialogs.file_answers.push_back(p);
    ws()->load_project();
    ASSERT_NE(dialogs.last_message(), nullptr) << cs.name;
    EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro")) << cs.name;
    const std::string message(cs.message);
    // The test is case-sensitive: reasons that begin with a small "o arquivo" still get the
    // prefix, and only kNotObject is taken whole.
    EXPECT_EQ(dialogs.last_message()->text.toStdString(),
              message.starts_with("O arquivo") ? message : kPrefix + message)
        << cs.name;
    EXPECT_EQ(c().text("expression_entry"), "cos(x)");
    EXPECT_EQ(c().text("params_box"), "k = 2\n");
    // Nothing has been saved or opened in this test, so a remembered path could only come from a
    // refused file.
    EXPECT_FALSE(ws()->last_saved_file.has_value());
  }
  // Not regular files, or too large to be a project: refused before reading.
  const QString fifo = dir + QStringLiteral("/pipe.vlp");
  // Opening a pipe for reading waits until somebody writes to it. Without the check of the file
  // type this case would hang, not fail.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString big_path = dir + QStringLiteral("/big.vlp");
  write_all(big_path, big);
  struct Special {
    QString path;
    QString message;
  };
  // The type and the size have to be looked at before the contents: /dev/zero never ends, and the
  // last file is over the limit of 16 × 1048576 bytes.
  for (const Special& sp :
       {Special{fifo, QStringLiteral("Não é um arquivo comum (dispositivo, fila ou outro arquivo "
                                     "especial): ") +
                          fifo},
        Special{QStringLiteral("/dev/zero"),
                QStringLiteral("Não é um arquivo comum (dispositivo, fila ou outro arquivo "
                               "especial): /dev/zero")},
        Special{big_path,
                QStringLiteral("O arquivo tem 17825805 bytes; um projeto tem poucos kilobytes e o "
                               "limite é 16777216 bytes.")}}) {
    dialogs.clear();
    dialogs.file_answers.push_back(sp.path);
    ws()->load_project();
    ASSERT_NE(dialogs.last_message(), nullptr);
    EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro"));
    EXPECT_EQ(dialogs.last_message()->text, sp.message);
    EXPECT_EQ(c().text("expression_entry"), "cos(x)");
  }
}

// The limits leave room: a text area of the largest allowed size and a nesting of 64 levels load.
TEST_F(UiTest, ProjectsWithinTheLimitsLoad) {
  // The counterpart of the refused cases: both members sit exactly on their limit, so an
  // off-by-one in either check fails here.
  open();
  const QString dir = scratch();
  // 1 MiB once unescaped, in lines of 1 KiB.
  const QByteArray params = (QByteArray("k = ") + QByteArray(1019, '1') + "\\n").repeated(1024);
  const QString p = dir + QStringLiteral("/ok.vlp");
  // 63 brackets inside the object make 64 levels.
  write_all(p, "{\"params_box\": \"" + params + "\", \"title\": " + QByteArray(63, '[') + "1" +
                   QByteArray(63, ']') + "}");
  dialogs.file_answers.push_back(p);
  ws()->load_project();
  EXPECT_EQ(dialogs.last_message(), nullptr);
  // The member itself is 1024 lines of 1024 bytes (4 + 1019 + the line feed), exactly the limit.
  EXPECT_EQ(c().text("params_box").size(),
            (std::size_t{1} << 20) + 1);  // with its closing line feed
  // A member that isn't a text is shown in its entry as its JSON source.
  EXPECT_EQ(c().text("title_entry"), std::string(63, '[') + "1" + std::string(63, ']'));
}

// Entries hold what a project member may have (not Qt's 32,767 characters): a 40,000-character
// mosaic command and title come back whole and still draw; a member the format can't take is
// refused on saving, by name.
TEST_F(UiTest, LongTextsRoundTripWholeAndOverlongOnesAreRefused) {
  open();
  const QString dir = scratch();
  QString cmd = QStringLiteral("mosaic(4,4");
  // Each panel starts with 15 characters and grows by two until it has 2511, so sixteen of them
  // pass 40000. The long sum is multiplied by 0, which leaves the curve at sin(x).
  for (int i = 0; i < 16; ++i) {
    QString panel = QStringLiteral(", sin(x) + 0*(1");
    while (panel.size() < 2510) panel += QStringLiteral("+1");
    cmd += panel + QStringLiteral(")|P%1").arg(i);
  }
  cmd += QLatin1Char(')');
  ASSERT_GT(cmd.size(), 40000);
  const QString title = QString(40000, QLatin1Char('t'));
  set("expression_entry", cmd);
  set("title_entry", title);
  // Fatal: if the entry had cut the command, the round trip would compare two shortened texts and
  // prove nothing.
  ASSERT_EQ(c().qtext("expression_entry"), cmd);
  const QString path = dir + QStringLiteral("/long.vlp");
  dialogs.file_answers.push_back(path);
  ws()->save_project();
  ASSERT_EQ(dialogs.last_message(), nullptr);

  win->show_home();
  open();  // a fresh panel
  dialogs.file_answers.push_back(path);
  ws()->load_project();
  ASSERT_EQ(dialogs.last_message(), nullptr);
  EXPECT_EQ(c().qtext("expression_entry"), cmd);
  EXPECT_EQ(c().qtext("title_entry"), title);
  plot_click();
  EXPECT_EQ(dialogs.last_message(), nullptr);
  ASSERT_EQ(fig().axes().size(), 16u);
  // The title of the last panel stands at the very end of the command, so it shows that the tail
  // arrived too.
  EXPECT_EQ(fig().axes()[15]->title().text, "P15");

  // Two bytes a character: past the member limit although the entry holds it.
  const QByteArray before = read_all(path);
  set("title_entry", QString(600000, QChar(0xe9)));
  // The limit counts UTF-8 bytes: 600000 characters of two bytes each make the 1200000 in the
  // message, above 1048576.
  ws()->quick_save();
  ASSERT_NE(dialogs.last_message(), nullptr);
  EXPECT_EQ(dialogs.last_message()->kind, ScriptedDialogs::Kind::Error);
  EXPECT_TRUE(dialogs.last_message()->text.contains(QStringLiteral("\"title\" tem 1200000 bytes")))
      << dialogs.last_message()->text.toStdString();
  // The member is refused before the file is replaced, so the long project saved earlier is still
  // there.
  EXPECT_EQ(read_all(path), before);
}

// Saving goes through a temporary file in the same folder. Taking away the folder's write
// permission blocks that step, although the project file itself could still be written.
TEST_F(UiTest, FailedSaveKeepsThePreviousFileAndSaysSo) {
  open();
  const QString dir = scratch();
  const QString path = dir + QStringLiteral("/keep.vlp");
  dialogs.file_answers.push_back(path);
  ws()->save_project();
  const QByteArray before = read_all(path);
  ASSERT_FALSE(before.isEmpty());
  // The folder can't take the temporary file.
  QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  set("expression_entry", QStringLiteral("tan(x)"));
  // Permission bits don't stop root, so the save can succeed there and the checks below don't
  // apply.
  const bool writable = QFileInfo(dir).isWritable() && geteuid() == 0;
  ws()->quick_save();
  // Restored before any assertion: a fatal one would leave the test with a read-only folder
  // behind.
  QFile::setPermissions(dir,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  if (!writable) {
    ASSERT_NE(dialogs.last_message(), nullptr);
    EXPECT_EQ(dialogs.last_message()->kind, ScriptedDialogs::Kind::Error);
    EXPECT_EQ(read_all(path), before);
  }
  // A path in a folder that doesn't exist fails for everyone.
  dialogs.clear();
  // Fails for root too, as no permission is involved, and it shows that the failure is also
  // returned to the caller.
  EXPECT_FALSE(ws()->_write_project(std::filesystem::path((dir + "/nope/x.vlp").toStdString())));
  ASSERT_NE(dialogs.last_message(), nullptr);
  EXPECT_EQ(dialogs.last_message()->kind, ScriptedDialogs::Kind::Error);
}

// A full disk: the project on disk stays whole and the box says why; an export is not announced.
// Through an injected failure always, and on a real full file system where mounting is allowed.
TEST_F(UiTest, FullDiskKeepsTheProjectAndReportsIt) {
  open();
  // The exports below need a drawn figure.
  plot_click();
  const QString dir = scratch();
  SmallFileSystem fs(dir + QStringLiteral("/mnt"), 2048);
  struct Disk {
    const char* name;
    QString dir;
  };
  // The injected failure runs on every machine; the real file system joins the list only if it
  // could be mounted, and the reason is printed otherwise.
  std::vector<Disk> disks{{"injected", dir}};
  if (fs.mounted())
    disks.push_back({"tmpfs", fs.dir()});
  else
    std::cout << "[ SKIPPED  ] the real full disk: " << fs.why() << std::endl;
  for (const Disk& d : disks) {
    SCOPED_TRACE(d.name);
    const QString path = d.dir + QStringLiteral("/p.vlp");
    const QString png = d.dir + QStringLiteral("/f.png");
    dialogs.file_answers.push_back(path);
    ws()->save_project();
    dialogs.file_answers.push_back(png);
    ws()->save_png();
    // Taken while there is still room. Both must hold something, or the later comparisons would
    // match two unreadable files.
    const QByteArray before = read_all(path), png_before = read_all(png);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_FALSE(png_before.isEmpty());
    set("expression_entry", QStringLiteral("tan(x)"));
    // Lives inside the loop, so the fault ends with its round and can't reach the saves that the
    // next disk needs at its start.
    std::optional<WriteFault> fault;
    if (d.dir == dir)
      fault.emplace(WriteFault::fail_after(0));
    else
      fs.fill();
    dialogs.clear();
    ws()->quick_save();
    ASSERT_NE(dialogs.last_message(), nullptr);
    EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro ao salvar projeto"));
    EXPECT_EQ(dialogs.last_message()->text,
              QStringLiteral("Não foi possível gravar o projeto em:\n%1\n\nMotivo: não há espaço "
                             "livre no disco.")
                  .arg(path));
    // The failed quick save aimed at this very file, whose old contents must survive whole.
    EXPECT_EQ(read_all(path), before);
    // "Salvar Projeto" to a new name leaves no empty file behind.
    dialogs.clear();
    dialogs.file_answers.push_back(d.dir + QStringLiteral("/new.vlp"));
    ws()->save_project();
    ASSERT_NE(dialogs.last_message(), nullptr);
    EXPECT_EQ(dialogs.last_message()->kind, ScriptedDialogs::Kind::Error);
    // A new name has no earlier version to fall back on, so here the failure must leave nothing at
    // all.
    EXPECT_FALSE(QFile::exists(d.dir + QStringLiteral("/new.vlp")));
    dialogs.clear();
    dialogs.file_answers.push_back(png);
    ws()->save_png();
    ASSERT_NE(dialogs.last_message(), nullptr);
    EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro ao exportar PNG"));
    EXPECT_TRUE(dialogs.last_message()->text.contains(QStringLiteral("não há espaço livre")));
    // The export follows the same rule as the project: an existing picture is replaced only by a
    // complete one.
    EXPECT_EQ(read_all(png), png_before);
    dialogs.clear();
    dialogs.file_answers.push_back(d.dir + QStringLiteral("/f.pdf"));
    ws()->save_pdf();
    ASSERT_NE(dialogs.last_message(), nullptr);
    EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro ao exportar PDF"));
    // The PDF is written by another exporter, so its clean-up is checked separately.
    EXPECT_FALSE(QFile::exists(d.dir + QStringLiteral("/f.pdf")));
  }
}

// Replacing a file by renaming a temporary one over it would turn a pipe or device into a regular
// file, and opening a pipe to write can block. The save has to look at the type first and refuse.
TEST_F(UiTest, SavingOntoAPipeOrDeviceChangesNothing) {
  open();
  const QString dir = scratch();
  const QString fifo = dir + QStringLiteral("/pipe.vlp");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // A device of our own (the null device) where the machine allows making one.
  const QString dev = dir + QStringLiteral("/null.vlp");
  QStringList targets{fifo};
  // Making a device node usually takes privileges; when it fails, the pipe alone is tested.
  if (::mknod(QFile::encodeName(dev).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0)
    targets << dev;
  for (const QString& target : targets) {
    // Set directly, so that quick_save() goes straight to the target without a dialog.
    ws()->last_saved_file = std::filesystem::path(target.toStdString());
    dialogs.clear();
    ws()->quick_save();
    ASSERT_NE(dialogs.last_message(), nullptr) << target.toStdString();
    EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro ao salvar projeto"));
    EXPECT_TRUE(dialogs.last_message()->text.contains(QStringLiteral("não é um arquivo comum")));
  }
  // The message alone doesn't prove that nothing happened, so the type on disk is looked at again.
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  if (targets.size() > 1) {
    ASSERT_EQ(::stat(QFile::encodeName(dev).constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
}

TEST_F(UiTest, PngAt300DpiAndVectorPdf) {
  open();
  plot_click();
  const QString dir = scratch();
  dialogs.file_answers.push_back(dir + QStringLiteral("/fig"));
  c().get<QPushButton>("export_png")->click();
  ASSERT_NE(dialogs.last_message(), nullptr);
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("PNG exportado"));
  EXPECT_EQ(dialogs.last_message()->text, dir + QStringLiteral("/fig.png"));
  const QImage img(dir + QStringLiteral("/fig.png"));
  ASSERT_FALSE(img.isNull());
  // QImage keeps dots per metre as a whole number. 300 dpi is stored as 11811, and 11811 × 0.0254
  // is 299.9994, hence the tolerance.
  EXPECT_NEAR(img.dotsPerMeterX() * 0.0254, 300, 1);
  // Tight: within the whole figure at 300 dpi, but most of it.
  const double w = fig().width_inches() * 300, h = fig().height_inches() * 300;
  EXPECT_LE(img.width(), w + 1);
  EXPECT_GT(img.width(), 0.8 * w);
  EXPECT_LE(img.height(), h + 1);
  EXPECT_GT(img.height(), 0.8 * h);
  // Cropped to the drawn content with 0.1 in (30 pixels at 300 dpi) on every side.
  const QRectF content = fig().tight_bbox();
  // tight_bbox() is in pixels at the figure's own resolution. At 100 dpi, for example, the scale
  // is 3, and content 500 wide gives 1500 + 60 = 1560 pixels.
  const double scale = 300 / fig().dpi();
  EXPECT_NEAR(img.width(), content.width() * scale + 60, 2);
  EXPECT_NEAR(img.height(), content.height() * scale + 60, 2);
  // Pixel (2, 2) lies inside the 30-pixel margin, so it shows the background and no drawing.
  EXPECT_EQ(img.pixelColor(2, 2), QColor("white"));

  // The export keeps the dark background.
  c().set("dark_mode", true);
  plot_click();
  dialogs.file_answers.push_back(dir + QStringLiteral("/dark.png"));
  ws()->save_png();
  EXPECT_EQ(QImage(dir + QStringLiteral("/dark.png")).pixelColor(2, 2), QColor("#1a1a2e"));

  dialogs.file_answers.push_back(dir + QStringLiteral("/fig.pdf"));
  key(Qt::Key_E);
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("PDF exportado"));
  const QByteArray pdf = read_all(dir + QStringLiteral("/fig.pdf"));
  EXPECT_TRUE(pdf.startsWith("%PDF"));
  EXPECT_TRUE(pdf.contains("/Font"));  // text stays text
  // The page is the same tight box: the content plus 0.1 in on every side, in points.
  const QRegularExpressionMatch box =
      QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"))
          .match(QString::fromLatin1(pdf));
  ASSERT_TRUE(box.hasMatch());
  // Measured again, because the figure was redrawn in dark mode since the PNG checks.
  const QRectF drawn = fig().tight_bbox();
  // Pixels over dpi give inches, 0.2 adds both margins, and 72 points make an inch: content 5 in
  // wide gives 5.2 × 72 = 374.4.
  EXPECT_NEAR(box.captured(1).toDouble(), (drawn.width() / fig().dpi() + 0.2) * 72, 1.5);
  EXPECT_NEAR(box.captured(2).toDouble(), (drawn.height() / fig().dpi() + 0.2) * 72, 1.5);
  // Cancelled export: no message.
  dialogs.clear();
  // No answer is queued, so the shortcut's dialog is cancelled.
  key(Qt::Key_P);
  EXPECT_EQ(dialogs.last_message(), nullptr);
}

}  // namespace
}  // namespace veltrano::testing
