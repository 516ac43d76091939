// A figure built by several presses comes back from its project as it was on screen: curves
// overlaid one press at a time (each with its own expression), the analysis views drawn over
// an earlier drawing, the batch calibration, a legend the editor gave, marking resumed.

#include <QFile>
#include <QTabWidget>

#include "exp_fixture.h"
#include "plot/export.h"
#include "plot/legend.h"
#include "plot/widgets/figure_canvas.h"
#include "ui/experimental/experimental_controller.h"
#include "plot/line.h"
#include "ui/project/figure_edits.h"
#include "ui/project/figure_history.h"

namespace veltrano::testing {
namespace {

QByteArray read_all(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Saves to `name` in the scratch folder, goes home, opens the environment again and the project;
// the figure before saving and after opening.
struct RoundTrip {
  QImage before, after;
  QString path;
};

class ProjectPresses : public ExpTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    dir = scratch();
  }
  RoundTrip round_trip(const QString& name, const char* env) {
    RoundTrip r;
    r.before = plot::render_image(fig());
    r.path = dir + QLatin1Char('/') + name;
    dialogs.clear();
    dialogs.file_answers.push_back(r.path);
    ws()->save_project();
    EXPECT_EQ(dialogs.last_message(), nullptr) << dialogs.last_message()->text.toStdString();
    win->back_to_home();
    open(env);
    dialogs.clear();
    dialogs.file_answers.push_back(r.path);
    ws()->load_project();
    settle();
    EXPECT_EQ(dialogs.last_message(), nullptr) << dialogs.last_message()->text.toStdString();
    r.after = plot::render_image(fig());
    r.before.save(artifact(name + QStringLiteral("_saved.png")));
    r.after.save(artifact(name + QStringLiteral("_opened.png")));
    return r;
  }
  void press(const char* button) {
    c().get<QPushButton>(button)->click();
    settle();
  }
};

// Three curves, each from its own press and expression; a refused press between them adds
// nothing; the entry's last text, never drawn, stays in the entry.
TEST_F(ProjectPresses, OverlaidCurvesComeBackEachWithItsExpression) {
  open("theoretical");
  set("expression_entry", QStringLiteral("sin(x)"));
  set("title_entry", QStringLiteral("Três toques"));
  plot_click();
  set("expression_entry", QStringLiteral("cos(2*x)/2"));
  c().set("linewidth_slider", 4.0);
  ws()->_overlay_draw();
  set("expression_entry", QStringLiteral("sin("));
  ws()->_overlay_draw();
  ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::Error), 1u);  // refused, nothing drawn
  set("expression_entry", QStringLiteral("x/10"));
  c().set("linewidth_slider", 1.0);
  ws()->_overlay_draw();
  const double width = c().number("linewidth_slider", 0);
  ASSERT_EQ(fig().last_axes()->lines().size(), 3u);
  EXPECT_EQ(ws()->figure_history->presses().size(), 3u);
  set("expression_entry", QStringLiteral("tan(x)"));

  const RoundTrip r = round_trip(QStringLiteral("toques.vlp"), "theoretical");
  // Only what differs from the project's own controls is kept per press.
  const QByteArray text = read_all(r.path);
  EXPECT_TRUE(text.contains(R"j("expression":"sin(x)")j")) << text.toStdString();
  EXPECT_FALSE(text.contains(R"j("expression":"tan(x)")j"));
  EXPECT_EQ(fig().last_axes()->lines().size(), 3u);
  EXPECT_EQ(c().qtext("expression_entry"), QStringLiteral("tan(x)"));
  EXPECT_DOUBLE_EQ(c().number("linewidth_slider", 0), width);
  ASSERT_EQ(r.after.size(), r.before.size());
  EXPECT_TRUE(r.after == r.before) << "the opened figure differs from the saved one";
  // Opened, the history is the same again: a second save gives the same file.
  dialogs.file_answers.push_back(r.path);
  ws()->save_project();
  EXPECT_EQ(read_all(r.path), text);

  // A new drawing without overlay starts the history again; clearing forgets it.
  c().set("overlay_mode", false);
  plot_click();
  EXPECT_EQ(ws()->figure_history->presses().size(), 1u);
  ws()->_clear_canvas();
  EXPECT_TRUE(ws()->figure_history->presses().empty());
}

// The manual correction (with the points it was made from) and a deconvolution of the
// corrected series over it: the opened project shows that deconvolution, not the plain drawing.
TEST_F(ProjectPresses, AnalysisViewsComeBackAsDrawn) {
  open("experimental");
  const QString data = write_series(QStringLiteral("raman.txt"), 500, 0, 10, [](double x) {
    return 2.0 / (1 + (x - 4) * (x - 4) / 0.09) + 1.2 / (1 + (x - 6) * (x - 6) / 0.16) + 0.3 +
           0.05 * x;
  });
  import(data);
  plot_click();
  ws()->experimental().restore_baseline_points({{0.5, 0.33}, {2.0, 0.42}, {8.5, 0.73}, {9.8, 0.79}});
  ws()->apply_manual_baseline();
  ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::Error), 0u);
  ASSERT_EQ(fig().last_axes()->title().text, "Correção de Baseline Manual");
  c().set("raman_n_peaks", QStringLiteral("2"));
  ws()->deconvolve_raman();
  ASSERT_EQ(dialogs.last_message(), nullptr) << dialogs.last_message()->text.toStdString();
  // Again with three peaks: it takes the place of the first deconvolution.
  c().set("raman_n_peaks", QStringLiteral("3"));
  ws()->deconvolve_raman();
  std::vector<std::string> actions;
  for (const auto& p : ws()->figure_history->presses()) actions.push_back(p.action);
  EXPECT_EQ(actions, (std::vector<std::string>{"manual_baseline", "raman"}));

  const RoundTrip r = round_trip(QStringLiteral("raman.vlp"), "experimental");
  ASSERT_EQ(r.after.size(), r.before.size());
  EXPECT_TRUE(r.after == r.before) << "the opened figure differs from the saved one";

  // The correction alone comes back from the points it was made with, though none are marked now.
  plot_click();
  ws()->experimental().restore_baseline_points({{0.5, 0.33}, {9.8, 0.79}});
  ws()->apply_manual_baseline();
  EXPECT_TRUE(ws()->experimental().baseline().points.empty());
  const RoundTrip r2 = round_trip(QStringLiteral("corrigido.vlp"), "experimental");
  EXPECT_TRUE(r2.after == r2.before) << "the opened correction differs from the saved one";
  EXPECT_TRUE(ws()->experimental().baseline().points.empty());
}

// The same imported data overlaid twice, each with its own crop and smoothing.
TEST_F(ProjectPresses, OverlaidDataComeBackEachWithItsProcessing) {
  open("experimental");
  import(write_series(QStringLiteral("banda.txt"), 400, 0, 10, gauss));
  c().set("legend_label", QStringLiteral("inteira"));
  plot_click();
  c().set("overlay_mode", true);
  c().set("apply_limits_exp", true);
  c().set("xmin", QStringLiteral("3"));
  c().set("xmax", QStringLiteral("7"));
  c().set("apply_smooth", true);
  c().set("legend_label", QStringLiteral("recortada"));
  plot_click();
  ASSERT_EQ(ws()->figure_history->presses().size(), 2u);
  c().set("legend_label", QStringLiteral("não desenhada"));
  const RoundTrip r = round_trip(QStringLiteral("sobrepostos.vlp"), "experimental");
  EXPECT_EQ(c().text("legend_label"), "não desenhada");
  ASSERT_EQ(r.after.size(), r.before.size());
  EXPECT_TRUE(r.after == r.before) << "the opened figure differs from the saved one";
}

// Saved while marking: marking goes on after opening, with the marks, without the first
// explanation again; Enter still ends it.
TEST_F(ProjectPresses, MarkingTheBaselineGoesOn) {
  open("experimental");
  import(write_series(QStringLiteral("banda.txt"), 300, 0, 10, gauss));
  plot_click();
  ws()->start_manual_baseline();
  ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::Info), 1u);
  for (const auto& [x, y] : {std::pair{1.0, 0.2}, std::pair{9.0, 0.21}}) {
    plot::CanvasEvent e;
    e.inaxes = fig().first_axes();
    e.button = 1;
    e.xdata = x;
    e.ydata = y;
    ws()->_baseline_click(e);
  }
  ASSERT_EQ(ws()->experimental().baseline().points.size(), 2u);

  const RoundTrip r = round_trip(QStringLiteral("marcando.vlp"), "experimental");
  EXPECT_TRUE(ws()->experimental().baseline().marking);
  EXPECT_EQ(ws()->experimental().baseline().points.size(), 2u);
  EXPECT_TRUE(r.after == r.before) << "the opened figure differs from the saved one";
  plot::CanvasEvent e;
  e.inaxes = fig().first_axes();
  e.button = 1;
  e.xdata = 5.0;
  e.ydata = 0.5;
  ws()->_baseline_click(e);
  EXPECT_EQ(ws()->experimental().baseline().points.size(), 3u);
}

// The calibration view of the batch, its fit made again from the samples.
TEST_F(ProjectPresses, BatchCalibrationComesBack) {
  open("experimental");
  QStringList files;
  for (int i = 0; i < 4; ++i)
    files << write_series(QStringLiteral("c%1.dat").arg(i + 1), 300, 0, 10, [i](double x) {
      return (0.5 + 0.6 * (i + 1)) * std::exp(-(x - 5) * (x - 5) / 1.28) + 0.01 * std::sin(7 * x);
    });
  dialogs.files_answers.push_back(files);
  press("batch_add_btn");
  dialogs.clear();
  set("fit_type", QStringLiteral("Gaussiano"));
  set("batch_calib_key", QStringLiteral("A"));
  press("batch_calib_btn");
  ASSERT_EQ(dialogs.last_message(), nullptr) << dialogs.last_message()->text.toStdString();
  const RoundTrip r = round_trip(QStringLiteral("calibracao.vlp"), "experimental");
  ASSERT_FALSE(fig().axes().empty());
  EXPECT_TRUE(r.after == r.before) << "the opened calibration differs from the saved one";
}

// A legend given by the editor to a drawing that has none comes back.
TEST_F(ProjectPresses, ALegendTheEditorGaveComesBack) {
  open("theoretical");
  set("expression_entry", QStringLiteral("sin(x); cos(x)"));
  c().set("show_legend", false);
  plot_click();
  auto ax = fig().last_axes();
  if (auto lg = ax->get_legend()) ax->remove_legend();  // the drawing's hidden one, if any
  plot::LegendProps lp;
  lp.loc = "lower right";
  lp.fontsize = 12;
  lp.picker = 5.0;
  ax->legend(ax->legend_handles(), {"seno", "cosseno"}, lp);
  ws()->canvas->draw();
  const RoundTrip r = round_trip(QStringLiteral("legenda.vlp"), "theoretical");
  const auto lg = fig().last_axes()->get_legend();
  ASSERT_NE(lg, nullptr);
  EXPECT_EQ(lg->texts(), (std::vector<std::string>{"seno", "cosseno"}));
  EXPECT_TRUE(r.after == r.before) << "the opened legend differs from the saved one";
}

// A surface turned after it was drawn comes back turned; so does a map made by the
// conversion button, which draws again under another graph type.
TEST_F(ProjectPresses, TurnedSurfacesAndConvertedMapsComeBack) {
  open("theoretical");
  set("graph_type", QStringLiteral("3D Superfície"));
  set("expression_entry", QStringLiteral("sin(x)*cos(y)"));
  c().set("resolution_slider", 60.0);
  plot_click();
  c().set("azim_slider", 100.0);
  c().set("elev_slider", 55.0);
  ws()->_on_view_slider();
  const RoundTrip r = round_trip(QStringLiteral("girada.vlp"), "theoretical");
  EXPECT_TRUE(r.after == r.before) << "the opened surface differs from the saved one";

  c().get<QPushButton>("quick_2d_btn")->click();
  settle();
  ASSERT_EQ(c().text("graph_type"), "Contourf");
  const RoundTrip m = round_trip(QStringLiteral("mapa.vlp"), "theoretical");
  EXPECT_EQ(c().text("graph_type"), "Contourf");
  EXPECT_TRUE(m.after == m.before) << "the opened map differs from the saved one";
}

// On axes whose drawing makes no legend, the saved one is made again, as the editor left it.
TEST(FigureEdits, ALegendIsMadeWhereTheDrawingGivesNone) {
  const auto draw = [](plot::Figure& f) {
    auto ax = f.add_subplot(1, 1, 1);
    const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(50, 0, 1);
    plot::plot(*ax, x, x, {.label = "a"});
    plot::plot(*ax, x, 1 - x, {.label = "b"});
    return ax;
  };
  plot::Figure edited(6, 4, 100);
  auto ax = draw(edited);
  plot::LegendProps lp;
  lp.loc = "center left";
  lp.fontsize = 13;
  ax->legend(ax->legend_handles(), {"subida", "descida"}, lp);
  const auto edits = project::capture_figure_edits(edited);
  plot::Figure again(6, 4, 100);
  auto ax2 = draw(again);
  ASSERT_EQ(ax2->get_legend(), nullptr);
  project::reapply_figure_edits(again, nlohmann::json(edits));
  ASSERT_NE(ax2->get_legend(), nullptr);
  EXPECT_EQ(ax2->get_legend()->texts(), (std::vector<std::string>{"subida", "descida"}));
  EXPECT_EQ(ax2->get_legend()->loc_name(), "center left");
  EXPECT_TRUE(plot::render_image(again) == plot::render_image(edited));
}

// A damaged history costs only itself: the last drawing comes back and the box says so.
TEST_F(ProjectPresses, ADamagedHistoryDrawsTheLastPress) {
  open("theoretical");
  set("expression_entry", QStringLiteral("sin(x)"));
  plot_click();
  const QString path = dir + QStringLiteral("/estragado.vlp");
  dialogs.file_answers.push_back(path);
  ws()->save_project();
  QByteArray text = read_all(path);
  const int at = text.indexOf("\"figure_history\": ");
  ASSERT_GE(at, 0);
  const int end = text.indexOf('\n', at);
  text.replace(at, end - at, R"("figure_history": [{"action": 7}])");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
  f.close();
  win->back_to_home();
  open("theoretical");
  dialogs.clear();
  dialogs.file_answers.push_back(path);
  ws()->load_project();
  ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::Info), 1u);
  EXPECT_TRUE(dialogs.last_message()->text.contains(QStringLiteral("sequência de desenhos")));
  EXPECT_EQ(fig().last_axes()->lines().size(), 1u);
}

}  // namespace
}  // namespace veltrano::testing
