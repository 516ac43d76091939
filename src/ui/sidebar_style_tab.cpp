// The "Estilo" tab: titles and labels, font and line, curve colours, colour map, visual
// options, tick visibility and legend. The controls have no actions of their own: the next
// drawing reads them.

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <initializer_list>

#include "ui/look.h"
#include "ui/sidebar_ui.h"

namespace veltrano {

// Builds the style controls from fixed option lists and registers each under a name for later
// reading. The three static lists feed the colour map box, the swatch grid and the legend position
// box. Most sections are built the same way in both environments, while the line, marker and
// derivative controls are made only in the theoretical one. The swatches alone act at once: a
// click goes to _append_color, which finds the curve colour field by name and extends its text.
const std::vector<std::string> SidebarUI::CMAPS = {
    "viridis", "plasma",  "inferno", "magma",   "cividis",  "hot",      "coolwarm",
    "RdBu",    "seismic", "YlOrRd",  "Blues",   "Greens",   "Spectral", "twilight",
    "hsv",     "jet",     "turbo",   "rainbow", "gnuplot2", "cubehelix"};

// Forty entries fill five rows of eight. Each is used as Qt colour, tooltip and text for the
// comma-separated colour field, so an entry must not contain a comma.
const std::vector<std::string> SidebarUI::PALETTE_COLORS = {
    "#2980b9", "#e74c3c", "#27ae60",  "#e67e22", "#8e44ad", "#16a085",   "#d35400", "#2c3e50",
    "#c0392b", "#1abc9c", "#f39c12",  "#7f8c8d", "#3498db", "#e91e63",   "#009688", "#ff5722",
    "#795548", "#607d8b", "#9c27b0",  "#4caf50", "black",   "white",     "gray",    "navy",
    "crimson", "teal",    "gold",     "salmon",  "orchid",  "turquoise", "coral",   "olive",
    "maroon",  "indigo",  "darkcyan", "lime",    "sienna",  "tomato",    "skyblue", "peru"};

// These texts are offered as they stand. "best" is first and is also the text set at start.
const std::vector<std::string> SidebarUI::LEGEND_POSITIONS = {
    "best",        "upper right",  "upper left",   "lower left",   "lower right", "right",
    "center left", "center right", "lower center", "upper center", "center"};

void SidebarUI::_build_style_tab() {
  QWidget* t = tab(QStringLiteral("Estilo"));

  // Cuts the fraction, so it suits sliders that move in whole points: 14.0 reads "14 pt", but 0.5
  // would read "0 pt".
  auto whole_pt = [](double v) {
    return QString::number(static_cast<long long>(std::trunc(v))) + QStringLiteral(" pt");
  };

  _section_header(t, QStringLiteral("Títulos e Rótulos"), "#3498db", QStringLiteral("🏷"));
  // The captions are narrow literals with accents, hence fromUtf8 where they are used.
  const struct {
    const char* caption;
    const char* name;
    const char* placeholder;
  } labels[] = {{"Título do gráfico", "title_entry", "Título"},
                {"Eixo X", "xlabel_entry", "Rótulo X"},
                {"Eixo Y", "ylabel_entry", "Rótulo Y"},
                {"Eixo Z (3D)", "zlabel_entry", "Rótulo Z"}};
  for (const auto& l : labels) {
    row(t, 12, 4)->addWidget(
        look::label(t, QString::fromUtf8(l.caption) + QLatin1Char(':'), look::ui_font(11)));
    row(t, 12, 2)->addWidget(
        reg(l.name, entry(t, QString::fromUtf8(l.placeholder), QString(), look::ui_font(11))));
  }

  _section_header(t, QStringLiteral("Fonte e Linha"), "#27ae60", QStringLiteral("✒"));
  // From 8 to 36 in 28 steps is exactly 1 pt a step.
  reg("font_size_slider",
      _slider_row(t, QStringLiteral("Tamanho da Fonte"), 8, 36, 28, 14, {}, whole_pt).first);
  // Passes a unit instead of whole_pt, because widths such as 0.5 would lose their fraction there.
  reg("linewidth_slider",
      _slider_row(t, QStringLiteral("Espessura da Linha"), 0.5, 8, 31, 2.0, QStringLiteral("px"))
          .first);
  // In the other environment these two names are never registered here, so shared code has to cope
  // with finding no such control.
  if (env == Environment::Theoretical) {
    // Makes a closed list: the text is one of the items, and the first ("Contínua", "Nenhum") is
    // the default.
    const auto choice_row = [&](const char* caption, const char* name,
                                std::initializer_list<const char*> items) {
      auto* r = row(t, 12, 4);
      r->addWidget(look::label(t, QString::fromUtf8(caption), look::ui_font(11)));
      auto* box = reg(name, new QComboBox(t));
      box->setFont(look::ui_font(11));
      for (const char* it : items) box->addItem(QString::fromUtf8(it));
      box->setCurrentIndex(0);
      r->addWidget(box, 1);
    };
    choice_row("Estilo da linha:", "line_style",
               {"Contínua", "Tracejada", "Pontilhada", "Traço-ponto"});
    choice_row("Marcadores:", "marker_style",
               {"Nenhum", "Círculo (o)", "Quadrado (s)", "Triângulo (^)", "Losango (D)", "Cruz (x)",
                "Mais (+)", "Ponto (.)"});
  }

  _section_header(t, QStringLiteral("Cores das Curvas 2D"), "#e67e22", QStringLiteral("🎨"));
  row(t, 12)->addWidget(hint(t,
                             QStringLiteral("Cores separadas por vírgula (nome ou #hex).\n"
                                            "Deixe vazio para usar a paleta automática.\n"
                                            "Ex: #2980b9, #e74c3c, green"),
                             look::ui_font(10)));
  row(t, 12, 2)->addWidget(reg("curve_colors_entry", entry(t, QStringLiteral("blue, red, green …"),
                                                           QString(), look::code_font(11))));
  row(t, 12, 4)->addWidget(
      hint(t, QStringLiteral("Clique para acrescentar à lista:"), look::ui_font(10)));
  auto* swatches = new QWidget(t);
  auto* grid = new QGridLayout(swatches);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(1);
  // The index runs over the whole list, including entries that are skipped below.
  for (std::size_t i = 0; i < PALETTE_COLORS.size(); ++i) {
    const QString c = QString::fromStdString(PALETTE_COLORS[i]);
    if (!QColor::isValidColorName(c)) continue;  // a swatch that can't be made is left out
    auto* b = new QPushButton(swatches);
    b->setFixedSize(22, 22);
    b->setToolTip(c);
    b->setObjectName(QStringLiteral("swatch_") + c);
    b->setCursor(Qt::PointingHandCursor);
    // arg() replaces both occurrences of %1, so the colour stays the same under the pointer.
    b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid #555;"
                                    " border-radius: 3px; }"
                                    "QPushButton:hover { background-color: %1; }")
                         .arg(c));
    // The colour is captured by value because c ends with this pass of the loop, long before any
    // click.
    connect(b, &QPushButton::clicked, this, [this, c] { _append_color(c); });
    // Eight to a row: entry 10 goes to row 1, column 2. As the place comes from the index, a
    // skipped colour leaves a gap and the others keep their positions.
    grid->addWidget(b, static_cast<int>(i / 8), static_cast<int>(i % 8));
  }
  auto* sr = row(t, 12, 2);
  sr->addWidget(swatches);
  // Keeps the grid at its own width on the left instead of spreading it over the row.
  sr->addStretch(1);

  if (env == Environment::Theoretical) {
    _section_header(t, QStringLiteral("Derivada Teórica"), "#8e44ad", QStringLiteral("∂"));
    row(t, 12)->addWidget(
        reg("show_derivative_theo",
            check(t, QStringLiteral("Mostrar d/dx no eixo secundário (Y2)"), false)));
  }

  _section_header(t, QStringLiteral("Mapa de Cores (Colormap)"), "#3498db", QStringLiteral("🌈"));
  auto* cmap = reg("cmap_selector", new QComboBox(t));
  cmap->setEditable(true);
  cmap->setFont(look::ui_font(11));
  for (const auto& m : CMAPS) cmap->addItem(QString::fromStdString(m));
  // On an editable box this sets only the text. It agrees with the current index because "viridis"
  // is the first entry of CMAPS; after a reordering the two would differ.
  cmap->setCurrentText(QStringLiteral("viridis"));
  row(t, 12)->addWidget(cmap);
  auto* sc = row(t, 12, 4);
  sc->addWidget(look::label(t, QStringLiteral("Escala de cores:"), look::ui_font(11)));
  // Not editable, unlike the colour map box, so its text is one of the three scales.
  auto* scale = reg("color_scale", new QComboBox(t));
  scale->setFont(look::ui_font(11));
  scale->addItems({QStringLiteral("Linear"), QStringLiteral("Logarítmica"),
                   QStringLiteral("Simétrica (symlog)")});
  scale->setCurrentIndex(0);
  sc->addWidget(scale, 1);
  row(t, 12, 4)->addWidget(
      look::label(t, QStringLiteral("Rótulo da barra de cores:"), look::ui_font(11)));
  row(t, 12, 2)->addWidget(reg(
      "colorbar_label", entry(t, QStringLiteral("Ex: $|E|$ (V/m)"), QString(), look::ui_font(11))));

  _section_header(t, QStringLiteral("Opções Visuais"), "#27ae60", QStringLiteral("🖥"));
  row(t, 12)->addWidget(reg("dark_mode", check(t, QStringLiteral("Modo Escuro"), false)));
  row(t, 12, 2)->addWidget(reg("show_grid", check(t, QStringLiteral("Mostrar Grade"), false)));
  row(t, 12, 2)->addWidget(
      reg("box_style", check(t, QStringLiteral("Borda Completa (Box Style)"), false)));
  row(t, 12, 2)->addWidget(
      reg("show_colorbar", check(t, QStringLiteral("Barra de Cores (Colorbar)"), true)));
  row(t, 12, 2)->addWidget(reg("log_x", check(t, QStringLiteral("Eixo X logarítmico"), false)));
  row(t, 12, 2)->addWidget(reg("log_y", check(t, QStringLiteral("Eixo Y logarítmico"), false)));
  row(t, 12, 2)->addWidget(
      reg("equal_aspect", check(t, QStringLiteral("Proporção igual (1:1)"), false)));
  row(t, 12, 6)->addWidget(
      hint(t,
           QStringLiteral("Exportação: largura e altura em polegadas, e DPI.\n"
                          "Com largura e altura, a imagem tem exatamente esse\n"
                          "tamanho; vazio: o da figura (PNG a 300 dpi)."),
           look::ui_font(10)));
  auto* r = row(t, 12, 4);
  // "auto" is a placeholder, so the three fields start empty and an untouched one yields an empty
  // text. They share one row in equal parts.
  const struct {
    const char* caption;
    const char* name;
    const char* placeholder;
  } fields[] = {{"Largura:", "export_width", "auto"},
                {"Altura:", "export_height", "auto"},
                {"DPI:", "export_dpi", "auto"}};
  for (const auto& f : fields) {
    r->addWidget(look::label(t, QString::fromUtf8(f.caption), look::ui_font(11)));
    r->addWidget(
        reg(f.name, entry(t, QString::fromUtf8(f.placeholder), QString(), look::code_font(11))), 1);
  }

  _section_header(t, QStringLiteral("Visibilidade dos Eixos"), "#3498db", QStringLiteral("📊"));
  // The three tick-number switches start on, so a new drawing shows its numbers without any
  // action.
  row(t, 12)->addWidget(
      reg("show_x_labels", check(t, QStringLiteral("Mostrar números do Eixo X"), true)));
  row(t, 12, 2)->addWidget(
      reg("show_y_labels", check(t, QStringLiteral("Mostrar números do Eixo Y"), true)));
  row(t, 12, 2)->addWidget(
      reg("show_z_labels", check(t, QStringLiteral("Mostrar números do Eixo Z (3D)"), true)));

  _section_header(t, QStringLiteral("Legenda"), "#16a085", QStringLiteral("📋"));
  row(t, 12)->addWidget(reg("show_legend", check(t, QStringLiteral("Mostrar Legenda"), true)));
  auto* pr = row(t, 12, 4);
  pr->addWidget(look::label(t, QStringLiteral("Posição:"), look::ui_font(11)));
  // Editable, so a typed text that isn't in LEGEND_POSITIONS can come back from it.
  auto* pos = reg("legend_position", new QComboBox(t));
  pos->setEditable(true);
  pos->setFont(look::ui_font(11));
  for (const auto& p : LEGEND_POSITIONS) pos->addItem(QString::fromStdString(p));
  pos->setCurrentText(QStringLiteral("best"));
  pr->addWidget(pos, 1);
  // 6 to 28 in 22 steps is again 1 pt a step, which whole_pt shows without loss.
  reg("legend_fontsize_slider",
      _slider_row(t, QStringLiteral("Fonte da Legenda"), 6, 28, 22, 10, {}, whole_pt).first);
  row(t, 12, 4)->addWidget(
      reg("legend_frame_cb", check(t, QStringLiteral("Exibir borda (frame)"), true)));
  row(t, 12, 2)->addWidget(reg("legend_shadow_cb", check(t, QStringLiteral("Sombra"), false)));
}

// Extends the list by one colour. An empty field becomes "red"; "red" and then "blue" gives "red,
// blue"; a text already ending in a comma gets no second one, so "red, " becomes "red,blue".
// Clicking the same swatch twice adds the colour twice.
void SidebarUI::_append_color(const QString& color) {
  auto* e = controls_.get<QLineEdit>("curve_colors_entry");
  // With no such field registered the click does nothing.
  if (!e) return;
  // Trimming comes first, so that a trailing space can't hide a final comma from the test below.
  QString cur = e->text().trimmed();
  if (!cur.isEmpty() && !cur.endsWith(QLatin1Char(','))) cur += QStringLiteral(", ");
  cur += color;
  // Replaces the whole text, which moves the cursor to the end and clears the undo history of the
  // field.
  e->setText(cur);
}

}  // namespace veltrano
