// The experimental environment's inputs in a project: the imported file (beside the project,
// elsewhere, missing), its processing and the figure drawn from it, the batch's samples.

#include <QDir>
#include <nlohmann/json.hpp>

#include "core/batch_engine.h"
#include "exp_fixture.h"
#include "plot/export.h"
#include "ui/experimental/experimental_controller.h"

namespace veltrano::testing {
namespace {

// Saves experimental projects, reopens them in a fresh panel, and compares the restored data,
// controls and messages, often with the rendered figure pixel by pixel. Data reach a project in
// two ways: as a path, relative when the file lies beside the project, or as a table included in
// it; the tests move, delete or damage one of these between saving and opening. Most follow the
// same order: draw, render the reference image, save, alter the files, reopen, compare. Problems
// with the data are expected as a single information box, while everything else still comes back.
QByteArray read_all(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// draw_band() gives a project something to restore and reopen() loads it into a new panel. Between
// the two, each test saves under a name of its own and changes whatever it wants to examine.
class ProjectDataTest : public ExpTest {
 protected:
  // Imports a band, sets the processing chain and draws.
  void draw_band(const QString& data) {
    import(data);
    // The limits cut the band's 0 to 10 down to 2 to 8.5, so a figure redrawn without them would
    // differ visibly.
    c().set("apply_limits_exp", true);
    c().set("xmin", QStringLiteral("2"));
    c().set("xmax", QStringLiteral("8.5"));
    // The list's text has to match an entry exactly; the assertion stops a changed label from
    // silently leaving the data without normalization.
    ASSERT_TRUE(c().set("norm_type", QStringLiteral("Min-Max  ([0, 1])")));
    c().set("apply_smooth", true);
    c().set("smooth_window", 15.0);
    c().set("legend_label", QStringLiteral("Banda ∂"));
    c().set("show_grid", true);
    plot_click();
    // A figure without axes would make the later image comparisons pass for nothing.
    ASSERT_FALSE(fig().axes().empty());
  }
  // Goes through the home screen so that no control or data of the saved session is left in the
  // panel.
  void reopen(const QString& project) {
    win->back_to_home();
    open("experimental");
    // Messages counted after this belong to the opening alone, not to the import or the save.
    dialogs.clear();
    dialogs.file_answers.push_back(project);
    ws()->load_project();
    // Opening may draw the figure again, and that has to finish before a test looks at it.
    settle();
  }
};

TEST_F(ProjectDataTest, TheFigureFromTheDataComesBackIdentical) {
  const QString data = write_series(QStringLiteral("banda.txt"), 400, 0, 10, gauss);
  draw_band(data);
  const QImage before = plot::render_image(fig());
  const QString project = dir + QStringLiteral("/banda.vlp");
  dialogs.file_answers.push_back(project);
  ws()->save_project();
  // The text after << is evaluated only if the check fails, which is just when last_message()
  // isn't null.
  ASSERT_EQ(dialogs.last_message(), nullptr) << dialogs.last_message()->text.toStdString();
  // Beside the project: stored by its name alone.
  EXPECT_TRUE(read_all(project).contains(R"("data": {"path":"banda.txt"})"));

  // The folder moves as a whole: the project still finds its data.
  const QString moved = dir + QStringLiteral("/movida");
  QDir().mkpath(moved);
  // Both files leave their old place, so a project that remembered the old full path would not
  // find its data.
  ASSERT_TRUE(QFile::rename(data, moved + QStringLiteral("/banda.txt")));
  ASSERT_TRUE(QFile::rename(project, moved + QStringLiteral("/banda.vlp")));
  reopen(moved + QStringLiteral("/banda.vlp"));
  EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::Error), 0u);
  EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::Warning), 0u);
  ASSERT_TRUE(ws()->experimental().dataset().file.has_value());
  EXPECT_EQ(c().text("norm_type"), "Min-Max  ([0, 1])");
  const QImage after = plot::render_image(fig());
  // Both pictures are stored before the comparison, so they are there to look at when it fails.
  before.save(artifact(QStringLiteral("project_exp_saved.png")));
  after.save(artifact(QStringLiteral("project_exp_opened.png")));
  // Equality to the pixel covers the limits, the normalization, the smoothing, the legend and the
  // grid at once.
  EXPECT_TRUE(after == before) << "the opened figure differs from the saved one";
}

// The data lie in a folder beside the project's, not under it, so they are stored with their full
// path and the message can name it.
TEST_F(ProjectDataTest, AMissingFileIsNamedAndTheRestComesBack) {
  const QString elsewhere = dir + QStringLiteral("/outro");
  QDir().mkpath(elsewhere);
  const QString data = write_series(QStringLiteral("outro/medida.txt"), 200, 0, 10, gauss);
  draw_band(data);
  const QString projects = dir + QStringLiteral("/projetos");
  QDir().mkpath(projects);
  const QString project = projects + QStringLiteral("/p.vlp");
  dialogs.file_answers.push_back(project);
  ws()->save_project();
  // Not below the project's folder: stored whole.
  EXPECT_TRUE(read_all(project).contains(
      QStringLiteral("\"data\": {\"path\":\"%1\"}").arg(data).toUtf8()));
  ASSERT_TRUE(QFile::remove(data));
  reopen(project);
  // One box only: the missing file must not also produce an error from the drawing that the
  // project asks for.
  ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::Info), 1u);
  EXPECT_TRUE(dialogs.last_message()->text.contains(
      QStringLiteral("O arquivo de dados não foi encontrado: ") + data))
      << dialogs.last_message()->text.toStdString();
  EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::Warning), 0u);  // no "Carregue um arquivo…"
  EXPECT_TRUE(c().checked("apply_limits_exp", false));
  EXPECT_EQ(c().text("legend_label"), "Banda ∂");
  EXPECT_DOUBLE_EQ(c().number("smooth_window", 0), 15);
  // The project says that a figure was drawn, but without data there is nothing to draw it from.
  EXPECT_TRUE(fig().axes().empty());

  // A device in its place is not read.
  const QString dev = projects + QStringLiteral("/d.vlp");
  // The project is written by hand, as only its data path matters here. /dev/zero can be opened
  // but never ends, so its type has to be checked before reading.
  write_bytes(QStringLiteral("projetos/d.vlp"),
              R"({"format_version": 2, "figure_drawn": true, "data": {"path": "/dev/zero"}})");
  dialogs.clear();
  dialogs.file_answers.push_back(dev);
  ws()->load_project();
  ASSERT_NE(dialogs.last_message(), nullptr);
  EXPECT_TRUE(dialogs.last_message()->text.startsWith(
      QStringLiteral("O arquivo de dados não é um arquivo comum: /dev/zero")));
}

// "Incluir dados no projeto": the table travels inside the project, the file is not needed.
TEST_F(ProjectDataTest, IncludedDataNeedNoFile) {
  EXPECT_FALSE(c().checked("include_data", true));  // off by default
  const QString data = write_series(QStringLiteral("banda.txt"), 300, 0, 10, gauss);
  draw_band(data);
  // Ticked after drawing: the option changes what is saved and not the figure.
  c().set("include_data", true);
  const QImage before = plot::render_image(fig());
  const QString project = dir + QStringLiteral("/com_dados.vlp");
  dialogs.file_answers.push_back(project);
  ws()->save_project();
  ASSERT_EQ(dialogs.last_message(), nullptr);
  // From here on, the table inside the project is the only source of the data.
  ASSERT_TRUE(QFile::remove(data));
  reopen(project);
  EXPECT_EQ(dialogs.last_message(), nullptr) << dialogs.last_message()->text.toStdString();
  ASSERT_TRUE(ws()->experimental().engine().df().has_value());
  EXPECT_EQ(ws()->experimental().engine().df()->columns[0].size(), 300);
  // The name is kept with the table, so the label reads as it did after the import.
  EXPECT_EQ(c().text("file_label"), "banda.txt");
  EXPECT_TRUE(c().checked("include_data", false));
  EXPECT_TRUE(plot::render_image(fig()) == before);
}

// Points marked by hand for the manual baseline come back, marked where they were.
TEST_F(ProjectDataTest, HandMarkedBaselinePointsComeBack) {
  const QString data = write_series(QStringLiteral("banda.txt"), 300, 0, 10, gauss);
  draw_band(data);
  // Puts the points in without simulating clicks; it has to update the label and draw the marks as
  // well, since the reference image is taken next.
  ws()->experimental().restore_baseline_points({{2.5, 0.2}, {4.0, 0.3}, {8.0, 0.21}});
  EXPECT_EQ(c().text("manual_baseline_label"), "3 pontos marcados");
  const QImage before = plot::render_image(fig());
  const QString project = dir + QStringLiteral("/baseline.vlp");
  dialogs.file_answers.push_back(project);
  ws()->save_project();
  reopen(project);
  EXPECT_EQ(dialogs.last_message(), nullptr) << dialogs.last_message()->text.toStdString();
  const auto& pts = ws()->experimental().baseline().points;
  ASSERT_EQ(pts.size(), 3u);
  // Compared exactly: the coordinates may not lose digits on their way through the file.
  EXPECT_EQ(pts[1], std::pair(4.0, 0.3));
  EXPECT_EQ(c().text("manual_baseline_label"), "3 pontos marcados");
  EXPECT_TRUE(plot::render_image(fig()) == before);
  // And they serve the correction as if marked now.
  ws()->apply_manual_baseline();
  EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::Error), 0u);
  // The correction gives its own title to the figure, which shows that it ran on the restored
  // points and didn't stop for want of any.
  EXPECT_EQ(fig().last_axes()->title().text, "Correção de Baseline Manual");
}

// Damaged sections are said once and cost only themselves: the controls still come back.
TEST_F(ProjectDataTest, DamagedSectionsAreSaidAndTheRestComesBack) {
  // Valid JSON with one defect after another: numbers or objects where lists belong, a path that
  // is a number, unusable table columns, and good-looking lists with a bad element.
  const QString p = write_bytes(QStringLiteral("estragado.vlp"), R"({"format_version": 2,
    "title": "Ainda aqui", "show_legend": 0, "mosaic_open": "sim", "figure_drawn": true,
    "annotations": 5, "figure_edits": {"x": 1}, "baseline_points": {"a": 1},
    "data": {"path": 7, "table": {"names": ["x"], "rows": 2, "columns": ["@@@@"]}},
    "batch_samples": [{"table": {"names": ["x", "y"], "rows": 1, "columns": ["AAAA", "AAAA"]}}, 3],
    "thermal_lens_files": [{"path": "/nao/existe.dat"}, "x"]})");
  dialogs.clear();
  dialogs.file_answers.push_back(p);
  ws()->load_project();
  EXPECT_EQ(c().text("title_entry"), "Ainda aqui");
  EXPECT_FALSE(c().checked("show_legend", true));
  // All the defects share one box, so its text is searched for each section in turn.
  ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::Info), 1u);
  const QString text = dialogs.last_message()->text;
  EXPECT_TRUE(text.contains(QStringLiteral("anotações"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("os dados importados"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("as amostras do lote"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("/nao/existe.dat"))) << text.toStdString();
  // figure_drawn is true but no data were restored; the attempt to redraw must not add a warning
  // of its own.
  EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::Warning), 0u);
  EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::Error), 0u);
  EXPECT_TRUE(fig().axes().empty());  // no data came back to draw
}

// The thermal-lens page's files come back in their order; a missing one is named and left out.
TEST_F(ProjectDataTest, ThermalLensFilesComeBack) {
  QStringList files;
  for (int i = 0; i < 3; ++i)
    files << write_series(QStringLiteral("tl%1.txt").arg(i), 50, 0, 1, [](double x) { return x; });
  for (const QString& f : files) {
    dialogs.file_answers.push_back(f);
    // One answer and one click per file, so the order of the list is the order of adding.
    c().get<QPushButton>("tl_add_file_btn")->click();
  }
  ASSERT_EQ(ws()->thermal_lens().files().size(), 3u);
  const QString project = dir + QStringLiteral("/tl.vlp");
  dialogs.file_answers.push_back(project);
  ws()->save_project();
  // Removing the middle file shows both things at once: the gap closes, and the first and third
  // keep their order.
  ASSERT_TRUE(QFile::remove(files[1]));
  reopen(project);
  const auto& back = ws()->thermal_lens().files();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(QString::fromStdString(back[0].path.string()), files[0]);
  EXPECT_EQ(QString::fromStdString(back[1].path.string()), files[2]);
  EXPECT_FALSE(back[0].table.has_value());  // not included: read from the file when drawn
  EXPECT_EQ(c().text("tl_files_label"), "2 arquivos carregados");
  ASSERT_NE(dialogs.last_message(), nullptr);
  EXPECT_TRUE(dialogs.last_message()->text.contains(
      QStringLiteral("Arquivo da lente térmica não encontrado: ") + files[1]));
}

// "Incluir dados no projeto" carries the thermal-lens files' tables too: with the files gone,
// the page lists them and draws the same mean and fit, to the pixel.
class IncludedThermalLensFiles : public ProjectDataTest {
 protected:
  // The base class has to be set up first, since dir, dialogs and the panel come from there. A
  // fatal failure in here keeps the test body from running.
  void SetUp() override {
    ProjectDataTest::SetUp();
    for (int k = 0; k < 2; ++k) {
      // The ripple's frequency depends on k, so the two files differ and their mean is neither of
      // them. The times start at 1e-5 and not 0 because t is a divisor.
      files << write_series(QStringLiteral("tl%1.txt").arg(k), 300, 1e-5, 0.04, [k](double t) {
        const double f = 1.0 - 0.12 / (1.0 + 2.0 * 1.5e-3 / t);
        return f * f + 0.03 + 2e-3 * std::sin(97.0 * t * (k + 1) * 1e3);
      });
      dialogs.file_answers.push_back(files.back());
      c().get<QPushButton>("tl_add_file_btn")->click();
    }
    c().set("fit_type", QStringLiteral("Nenhum"));
    c().set("title_entry", QStringLiteral("Duas medidas"));
    c().get<QPushButton>("tl_average_btn")->click();
    settle();
    ASSERT_EQ(dialogs.last_message(), nullptr) << dialogs.last_message()->text.toStdString();
    ASSERT_FALSE(fig().axes().empty());
    // Rendered before the files are removed, as the reference for both tests.
    before = plot::render_image(fig());
    c().set("include_data", true);
    project = dir + QStringLiteral("/lente.vlp");
    dialogs.file_answers.push_back(project);
    ws()->save_project();
    ASSERT_EQ(dialogs.last_message(), nullptr) << dialogs.last_message()->text.toStdString();
    // Only after the save is known to have succeeded, since the project now holds the only copy.
    for (const QString& f : files) ASSERT_TRUE(QFile::remove(f));
  }
  // Full paths in the order of adding: files[k] is tl{k}.txt.
  QStringList files;
  QString project;
  QImage before;
};

TEST_F(IncludedThermalLensFiles, TheMeanComesBackWithoutTheFiles) {
  // Kept to compare with the second save further down.
  const QByteArray text = read_all(project);
  EXPECT_TRUE(text.contains(R"("thermal_lens_files": [{"path":"tl0.txt","table":{"names":)"));
  reopen(project);
  EXPECT_EQ(dialogs.last_message(), nullptr) << dialogs.last_message()->text.toStdString();
  const auto& back = ws()->thermal_lens().files();
  ASSERT_EQ(back.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    // Stored as a bare name, the path comes back joined to the project's folder, even though no
    // file is there any more.
    EXPECT_EQ(QString::fromStdString(back[k].path.string()), files[k]);
    ASSERT_TRUE(back[k].table.has_value());
    EXPECT_EQ(back[k].table->columns[0].size(), 300);
  }
  EXPECT_EQ(c().text("tl_files_label"), "2 arquivos carregados");
  const QImage after = plot::render_image(fig());
  before.save(artifact(QStringLiteral("project_tl_saved.png")));
  after.save(artifact(QStringLiteral("project_tl_opened.png")));
  EXPECT_TRUE(after == before) << "the opened mean differs from the saved one";
  // Saved again, they are still included though the files are gone.
  dialogs.file_answers.push_back(project);
  ws()->save_project();
  // Byte for byte the same: the tables pass through reading and writing without any change, and
  // the controls do too.
  EXPECT_EQ(read_all(project), text);
  // Pressed again, the mean comes from the included tables as well.
  c().get<QPushButton>("tl_average_btn")->click();
  settle();
  EXPECT_EQ(dialogs.last_message(), nullptr) << dialogs.last_message()->text.toStdString();
  // The first comparison covers the drawing done on opening, this one the button, which must not
  // look for the files either.
  EXPECT_TRUE(plot::render_image(fig()) == before);
}

// A damaged table costs only its own file: it is named, the other comes back and is drawn.
TEST_F(IncludedThermalLensFiles, ADamagedTableIsNamedAndTheRestComesBack) {
  // The ordered variant keeps the members in the order of the file; plain nlohmann::json would
  // sort them by name.
  auto j = nlohmann::ordered_json::parse(read_all(project).toStdString());
  // Only one column of the second file is spoiled, and the first file's table stays intact.
  j["thermal_lens_files"][1]["table"]["columns"][1] = "@@@@";
  // Replaces the saved project under the same name. dump() without an indent writes it all on one
  // line, so this also loads a layout other than the one that saving produces.
  write_bytes(QStringLiteral("lente.vlp"), QByteArray::fromStdString(j.dump()));
  reopen(project);
  ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::Info), 1u);
  const QString note = dialogs.last_message()->text;
  // The full path is named, although the project stores the name alone.
  EXPECT_TRUE(note.contains(QStringLiteral("arquivo da lente térmica \"%1\"").arg(files[1])))
      << note.toStdString();
  EXPECT_FALSE(note.contains(files[0])) << note.toStdString();
  EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::Error), 0u);
  EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::Warning), 0u);
  ASSERT_EQ(ws()->thermal_lens().files().size(), 1u);
  EXPECT_EQ(QString::fromStdString(ws()->thermal_lens().files()[0].path.string()), files[0]);
  EXPECT_EQ(c().text("tl_files_label"), "1 arquivo carregado");
  EXPECT_EQ(c().text("title_entry"), "Duas medidas");
  ASSERT_FALSE(fig().axes().empty());
  // The mean is drawn again from what is left, and its title counts one measurement.
  EXPECT_EQ(fig().last_axes()->title().text, "Lente Térmica — Média de 1 medição(ões)");
}

TEST_F(ProjectDataTest, BatchSamplesComeBackWithTheirPoints) {
  // One sample has a colour and the other has none, so both forms of the optional member pass
  // through the file.
  ws()->batch().engine().add_sample("0.1 mM", ArrayXd::LinSpaced(50, 0, 1), ArrayXd::LinSpaced(50, 1, 2),
                                 std::string("#ff0000"));
  ws()->batch().engine().add_sample("0.2 mM", ArrayXd::LinSpaced(30, 0, 2), ArrayXd::Constant(30, 0.5));
  // The page's figure, drawn again from the samples on opening.
  ws()->batch_spectra();
  settle();
  ASSERT_FALSE(fig().axes().empty());
  const QImage before = plot::render_image(fig());
  const QString project = dir + QStringLiteral("/lote.vlp");
  dialogs.file_answers.push_back(project);
  ws()->save_project();
  reopen(project);
  // The batch has a figure of its own, so opening must redraw that one and not the figure of an
  // imported file.
  EXPECT_TRUE(plot::render_image(fig()) == before) << "the batch's spectra differ";
  const auto& s = ws()->batch().engine().samples();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].label, "0.1 mM");
  EXPECT_EQ(s[0].color.value_or(""), "#ff0000");
  // Exact equality of all 50 values, without a tolerance: the points are stored without rounding.
  EXPECT_TRUE((s[0].y == ArrayXd::LinSpaced(50, 1, 2)).all());
  EXPECT_EQ(s[1].x.size(), 30);
  // No colour has to stay no colour, and not turn into an empty text.
  EXPECT_FALSE(s[1].color.has_value());
  EXPECT_EQ(c().text("batch_files_label"), "2 amostra(s) no lote");
}

}  // namespace
}  // namespace veltrano::testing
