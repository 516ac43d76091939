// Damaged sections of a project, as the section fuzzer found them: each must come back as far
// as it can or be refused with a message, and never stop the opening.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plot/axes.h"
#include "plot/export.h"
#include "plot/figure.h"
#include "plot/legend.h"
#include "plot/line.h"
#include "core/user_error.h"
#include "ui/project/embedded_table.h"
#include "ui/project/figure_edits.h"
#include "ui/project/thermal_lens_files.h"

namespace veltrano {
namespace {

// Plain axes with two labelled curves and their legend, as a drawing leaves them.
std::unique_ptr<plot::Figure> drawn_figure() {
  auto fig = std::make_unique<plot::Figure>(4, 3, 50);
  auto ax = fig->add_subplot();
  const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(6, 0, 5);
  plot::LineProps a, b;
  a.label = "a";
  b.label = "b";
  plot::plot(*ax, x, x.square(), a);
  plot::plot(*ax, x, Eigen::ArrayXd::Constant(6, 1.5), b);
  ax->legend();
  return fig;
}

// A legend place this version does not know keeps the drawing's, and the legend's other edits
// still come back (it used to escape the opening as a plotting error).
TEST(FigureEdits, AnUnknownLegendPlaceIsLeftAlone) {
  auto fig = drawn_figure();
  const auto edits = nlohmann::json::parse(R"([{"index": 0, "kind": "rectilinear",
      "legend": {"texts": ["quadrado", "constante"], "loc": "uppe[ left", "fontsize": 13}}])");
  const auto lg = fig->last_axes()->get_legend();
  const int loc = lg->loc();
  ASSERT_NO_THROW(project::reapply_figure_edits(*fig, edits));
  EXPECT_EQ(lg->loc(), loc);
  EXPECT_EQ(lg->texts(), (std::vector<std::string>{"quadrado", "constante"}));
  EXPECT_EQ(lg->fontsize(), 13);
  EXPECT_FALSE(plot::render_image(*fig).isNull());
}

// The thermal-lens files: as many as a project holds both ways; an entry that can't come back
// is named and the others come back in their order.
TEST(ThermalLensFilesSection, LimitsAndDamagedEntries) {
  const std::filesystem::path where = "/nao/existe/p.vlp";
  const TlFile one{"/nao/existe/a.txt", DataTable{{"t", "I"}, {Eigen::ArrayXd::LinSpaced(4, 0, 1),
                                                               Eigen::ArrayXd::Constant(4, 2)}}};
  EXPECT_THROW(project::write_thermal_lens_files(
                   std::vector<TlFile>(project::kMaxThermalLensFiles + 1, one), where, true),
               UserError);
  const nlohmann::json full = project::write_thermal_lens_files(
      std::vector<TlFile>(project::kMaxThermalLensFiles, one), where, true);
  EXPECT_EQ(project::read_thermal_lens_files(full, where).files.size(),
            project::kMaxThermalLensFiles);
  auto too_many = full;
  too_many.push_back(too_many[0]);
  const auto refused = project::read_thermal_lens_files(too_many, where);
  EXPECT_TRUE(refused.files.empty());
  ASSERT_EQ(refused.notes.size(), 1u);

  auto entries = nlohmann::json::array();
  entries.push_back(full[0]);                             // a.txt, with its table
  entries.push_back({{"path", "b.txt"}});                 // by path alone, not there
  entries.push_back(full[0]);                             // damaged below
  entries[2]["path"] = "c.txt";
  entries[2]["table"]["rows"] = 5;
  entries.push_back(7);                                   // no entry at all
  entries.push_back({{"path", std::string(5000, 'x')}});  // a path no file has
  entries.push_back({{"table", full[0]["table"]}});       // a table without a path
  const auto back = project::read_thermal_lens_files(entries, where);
  ASSERT_EQ(back.files.size(), 2u);
  EXPECT_EQ(back.files[0].path, "/nao/existe/a.txt");
  ASSERT_TRUE(back.files[0].table.has_value());
  EXPECT_TRUE((back.files[0].table->columns[1] == 2).all());
  EXPECT_TRUE(back.files[1].path.empty());
  ASSERT_EQ(back.notes.size(), 4u);
  EXPECT_EQ(back.notes[0], "Arquivo da lente térmica não encontrado: /nao/existe/b.txt");
  EXPECT_EQ(back.notes[1].rfind("O projeto tem os dados do arquivo da lente térmica "
                                "\"/nao/existe/c.txt\" incluídos, mas ",
                                0),
            0u)
      << back.notes[1];
  EXPECT_NE(back.notes[2].find("um dos arquivos da lente térmica num formato desconhecido"),
            std::string::npos)
      << back.notes[2];
  EXPECT_NE(back.notes[3].find("caminho que não é um texto de até 4096 bytes"), std::string::npos)
      << back.notes[3];
}

}  // namespace
}  // namespace veltrano
