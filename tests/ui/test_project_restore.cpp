// A project brings back the whole panel: every control with a value is in the project's table,
// and each comes back from a saved file; files of the first format and of newer ones open as
// their formats say.

#include <QAbstractSlider>
#include <QFile>
#include <QTabWidget>
#include <map>

#include "plot/export.h"
#include "plot/legend.h"
#include "ui/arrow_manager.h"
#include "ui/project/control_table.h"
#include "ui/text_manager.h"
#include "ui/project_file.h"
#include "ui_fixture.h"

namespace veltrano::testing {
namespace {

QByteArray read_all(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool holds_value(QWidget* w) {
  return qobject_cast<QCheckBox*>(w) || qobject_cast<QComboBox*>(w) ||
         qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
         qobject_cast<QAbstractSlider*>(w);
}

// The value as the walk compares it (a text area's exact text, not the readers' form).
QString value_of(Controls& c, const std::string& name) {
  if (auto* a = c.get<QPlainTextEdit>(name)) return a->toPlainText();
  return c.qtext(name);
}

// Moves a control away from what a fresh panel shows; false when it has nothing else to take.
bool change(Controls& c, const std::string& name) {
  QWidget* w = c.widget(name);
  if (auto* b = qobject_cast<QCheckBox*>(w)) return c.set(name, !b->isChecked());
  if (auto* s = qobject_cast<StepSlider*>(w)) {
    const double step = (s->to() - s->from()) / s->steps();
    const double v = s->value_f();
    s->set_value_f(v - step >= s->from() - 1e-12 ? v - step : v + step);
    return true;
  }
  if (auto* cb = qobject_cast<QComboBox*>(w)) {
    for (int i = cb->count() - 1; i >= 0; --i)
      if (cb->itemText(i) != cb->currentText()) return c.set(name, cb->itemText(i));
    if (!cb->isEditable()) return false;
    return c.set(name, cb->currentText() + QStringLiteral("7"));
  }
  if (auto* a = qobject_cast<QPlainTextEdit*>(w)) {
    a->setPlainText(a->toPlainText() + QStringLiteral("\n# ∂ passeio"));
    return true;
  }
  if (qobject_cast<QLineEdit*>(w)) return c.set(name, c.qtext(name) + QStringLiteral("7"));
  return false;
}

TEST_F(UiTest, EveryControlIsInTheTableAndComesBack) {
  for (const char* mode : {"theoretical", "experimental"}) {
    SCOPED_TRACE(mode);
    open(mode);
    std::map<std::string, QString> fresh, set_to;
    for (const std::string& name : c().names()) {
      QWidget* w = c().widget(name);
      if (!holds_value(w)) continue;
      EXPECT_NE(project::member_by_control(name), nullptr)
          << "\"" << name << "\" holds a value that no project keeps";
      fresh[name] = value_of(c(), name);
    }
    ASSERT_GT(fresh.size(), 40u);
    for (const auto& [name, before] : fresh) {
      if (!change(c(), name)) continue;  // a choice that only the data fill (the column lists)
      set_to[name] = value_of(c(), name);
      EXPECT_NE(set_to[name], before) << name;
    }
    const QString path = scratch() + QStringLiteral("/walk.vlp");
    dialogs.file_answers.push_back(path);
    ws()->save_project();
    ASSERT_EQ(dialogs.last_message(), nullptr) << dialogs.last_message()->text.toStdString();

    win->back_to_home();
    open(mode);
    for (const auto& [name, value] : fresh) ASSERT_EQ(value_of(c(), name), value) << name;
    dialogs.file_answers.push_back(path);
    ws()->load_project();
    for (const auto& [name, value] : set_to) EXPECT_EQ(value_of(c(), name), value) << name;
    // Saved again, the opened project gives the same file (no text grows a line).
    const QString again = path + QStringLiteral(".2.vlp");
    ASSERT_TRUE(ws()->_write_project(again.toStdString()));
    EXPECT_EQ(read_all(again), read_all(path));
    win->back_to_home();
  }
}

// "Incluir dados no projeto" sits under the project's buttons, off, in both environments.
TEST_F(UiTest, IncludeDataBoxInTheFileTab) {
  for (const char* mode : {"theoretical", "experimental"}) {
    open(mode);
    auto* box = c().get<QCheckBox>("include_data");
    ASSERT_NE(box, nullptr) << mode;
    EXPECT_EQ(box->text(), QStringLiteral("Incluir dados no projeto"));
    EXPECT_FALSE(box->isChecked());
    for (int i = 0; i < panel()->tabs->count(); ++i)
      if (panel()->tabs->tabText(i) == QStringLiteral("Arquivo")) panel()->tabs->setCurrentIndex(i);
    settle();
    EXPECT_GT(box->mapTo(panel(), QPoint()).y(),
              c().widget("load_proj_btn")->mapTo(panel(), QPoint()).y());
    EXPECT_LT(box->mapTo(panel(), QPoint()).y(),
              c().widget("export_png")->mapTo(panel(), QPoint()).y());
    if (std::string_view(mode) == "experimental")
      panel()->grab().save(artifact(QStringLiteral("file_tab_include_data.png")));
    win->back_to_home();
  }
}

// A file of the first format sets its 41 members as it always did, and nothing else.
TEST_F(UiTest, FirstFormatFilesOpenAsBefore) {
  open();
  const QString path = scratch() + QStringLiteral("/old.vlp");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"({"mode": "theoretical", "params_box": "a=1\n", "show_legend": 0, "polar_degrees": 1,
              "title": "Antigo", "dark_mode": 1})");
  f.close();
  c().set("show_legend", true);
  c().set("show_floor_map", true);
  dialogs.file_answers.push_back(path);
  ws()->load_project();
  EXPECT_EQ(dialogs.last_message(), nullptr);
  EXPECT_EQ(c().text("params_box"), "a=1\n\n");  // the text as stored, the readers' line feed after
  EXPECT_EQ(c().text("title_entry"), "Antigo");
  EXPECT_TRUE(c().checked("dark_mode", false));
  EXPECT_TRUE(c().checked("show_legend", false));     // not a member of that format
  EXPECT_FALSE(c().checked("polar_degrees", true));   // nor this
  EXPECT_TRUE(c().checked("show_floor_map", false));  // absent: stays
  EXPECT_EQ(c().text("expression_entry"), "");        // a missing first-format member empties
  EXPECT_TRUE(fig().axes().empty());
}

// A newer file opens with what this version knows and says once what it ignored.
TEST_F(UiTest, NewerFilesOpenAndSayWhatWasIgnored) {
  open();
  const QString path = scratch() + QStringLiteral("/new.vlp");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"({"mode": "theoretical", "format_version": 3, "title": "Novo", "show_legend": 0,
              "holograma": {"cor": 1}, "camadas": [1, 2]})");
  f.close();
  dialogs.file_answers.push_back(path);
  ws()->load_project();
  EXPECT_EQ(c().text("title_entry"), "Novo");
  EXPECT_FALSE(c().checked("show_legend", true));
  ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::Info), 1u);
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Projeto aberto com avisos"));
  EXPECT_TRUE(dialogs.last_message()->text.startsWith(QStringLiteral("Este projeto foi gravado por uma versão mais nova")));
  EXPECT_TRUE(dialogs.last_message()->text.contains(QStringLiteral("\"camadas\", \"holograma\"")))
      << dialogs.last_message()->text.toStdString();
  EXPECT_EQ(ws()->last_saved_file->string(), path.toStdString());
}

// The figure comes back as it was saved, without pressing anything: the drawing with its
// controls, the text boxes and arrows on their axes, the open mosaic section.
TEST_F(UiTest, OpeningAProjectDrawsTheSameFigure) {
  open();
  set("expression_entry", QStringLiteral("sin(x)*exp(-x/5); cos(2*x)/2"));
  set("title_entry", QStringLiteral("Amortecido ∂"));
  c().set("dark_mode", true);
  c().set("show_grid", true);
  c().set("legend_position", QStringLiteral("lower left"));
  c().set("legend_shadow_cb", true);
  c().set("linewidth_slider", 3.5);
  panel()->_toggle_mosaic();
  plot_click();
  ASSERT_EQ(fig().axes().size(), 1u);
  auto box = ws()->text_manager->add_box(fig().last_axes().get());
  box->content = "Pico";
  box->x = 0.3;
  box->y = 0.7;
  box->text_color = "#ffcc00";
  auto arrow = std::make_shared<ArrowData>();
  arrow->x1 = -6;
  arrow->y1 = -0.8;
  arrow->x2 = -1.5;
  arrow->y2 = 0.3;
  arrow->label = "máximo";
  arrow->slot.remember(fig(), fig().last_axes().get());
  ws()->arrow_manager->arrows.push_back(arrow);
  ws()->_render_annotations(fig().last_axes().get());
  // Edited by hand on the drawing: the legend as its editor leaves it, a curve shifted up.
  auto lg = fig().last_axes()->get_legend();
  ASSERT_NE(lg, nullptr);
  lg->set_texts({"amortecida", "cosseno"});
  lg->set_loc("upper center");
  lg->set_facecolor(QColor("#334455"));
  lg->set_textcolor(QColor("#eeeeaa"));
  lg->set_fontsize(13);
  auto curve = fig().last_axes()->lines().at(1);
  curve->set_ydata(curve->ydata() + 1.25);
  fig().last_axes()->set_xlim(-7.5, 4);  // zoomed in
  const QImage before = plot::render_image(fig());
  before.save(artifact(QStringLiteral("project_saved.png")));
  const QString path = scratch() + QStringLiteral("/figura.vlp");
  dialogs.file_answers.push_back(path);
  ws()->save_project();
  ASSERT_EQ(dialogs.last_message(), nullptr);

  win->back_to_home();
  open();
  dialogs.file_answers.push_back(path);
  ws()->load_project();
  EXPECT_EQ(dialogs.last_message(), nullptr) << dialogs.last_message()->text.toStdString();
  EXPECT_TRUE(panel()->_mosaic_expanded);
  ASSERT_EQ(ws()->text_manager->boxes.size(), 1u);
  ASSERT_EQ(ws()->arrow_manager->arrows.size(), 1u);
  EXPECT_EQ(ws()->arrow_manager->arrows[0]->label, "máximo");
  const QImage after = plot::render_image(fig());
  after.save(artifact(QStringLiteral("project_opened.png")));
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(after == before) << "the opened figure differs from the saved one";

  // A project saved before anything was drawn opens without drawing.
  win->back_to_home();
  open();
  dialogs.file_answers.push_back(path);
  ws()->save_project();
  win->back_to_home();
  open();
  dialogs.file_answers.push_back(path);
  ws()->load_project();
  EXPECT_TRUE(fig().axes().empty());
}

}  // namespace
}  // namespace veltrano::testing
