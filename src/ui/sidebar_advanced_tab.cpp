// The "Avançado" tab: 3D controls, the mesh resolution and, in the theoretical environment,
// the cross sections and the map conversion.

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "ui/look.h"
#include "ui/sidebar_ui.h"

namespace veltrano {

namespace {

// Cuts toward zero instead of rounding: 29.9 shows as "29" and -0.5 as "0".
QString whole(double v) { return QString::number(static_cast<long long>(std::trunc(v))); }

}  // namespace

// Builds the tab from top to bottom. The 3D controls come first and exist in every environment;
// the sections after the early return belong to the theoretical one alone. reg hands back the
// widget it is given, so a control can be named and placed or adjusted in one expression.
void SidebarUI::_build_advanced_tab() {
  QWidget* t = tab(QStringLiteral("Avançado"));

  _section_header(t, QStringLiteral("Controles 3D"), ACCENT, QStringLiteral("🔷"));
  row(t, 12)->addWidget(look::label(t, QStringLiteral("Estilo 3D:"), look::ui_font(11)));
  auto* style = reg("axis_3d_style", new QComboBox(t));
  // Being editable, the box also accepts a text that is not among the three items, so code that
  // reads it can't count on one of them.
  style->setEditable(true);
  style->setFont(look::ui_font(11));
  style->addItems({QStringLiteral("Cubo Completo"), QStringLiteral("Estética Wigner"),
                   QStringLiteral("Invisível")});
  style->setCurrentIndex(0);
  row(t, 12, 2)->addWidget(style);

  auto degrees = [](double v) { return whole(v) + QStringLiteral("°"); };
  auto two = [](double v) { return QString::number(v, 'f', 2); };
  // The numbers are the lowest value, the highest, the count of steps and the initial value. Here
  // 350 points over 70 steps make 5 points a step, and 200 falls on step 30. An initial value
  // should fall on a step when these are changed.
  reg("resolution_slider",
      _slider_row(t, QStringLiteral("Resolução da Malha"), 50, 400, 70, 200, {}, [](double v) {
        return whole(v) + QStringLiteral(" pts");
      }).first);
  // 20 steps over 0 to 1 make 0.05 each, which puts 0.9 on step 18 and the floor's 0.85 on step
  // 17. Two decimals are enough to show each step.
  reg("alpha_slider",
      _slider_row(t, QStringLiteral("Transparência Superfície"), 0, 1, 20, 0.9, {}, two).first);
  reg("alpha_floor_slider",
      _slider_row(t, QStringLiteral("Transparência do Piso"), 0, 1, 20, 0.85, {}, two).first);
  // Up to 360 so that the slider holds its initial 250 (and a project keeps it), one degree a step.
  reg("azim_slider",
      _slider_row(t, QStringLiteral("Azimute (Rot. Horizontal)"), -180, 360, 540, 250, {}, degrees)
          .first);
  reg("elev_slider",
      _slider_row(t, QStringLiteral("Elevação (Rot. Vertical)"), -90, 90, 180, 30, {}, degrees)
          .first);

  // Elsewhere none of the controls below are created, so code that uses them must first check that
  // they exist, as collect_project and apply_project do with has(). A control needed in every
  // environment has to be added above this line.
  if (env != Environment::Theoretical) return;

  _section_header(t, QStringLiteral("Cortes Transversais (3D)"), ORANGE, QStringLiteral("✂"));
  row(t, 12)->addWidget(
      reg("show_cross_sections", check(t, QStringLiteral("Ativar Cortes Transversais"), false)));
  auto* cr = row(t, 12, 4);
  cr->addWidget(look::label(t, QStringLiteral("Nº de cortes:"), look::ui_font(11)));
  cr->addStretch(1);
  auto* count_lbl =
      reg("_cross_lbl", look::label(t, QStringLiteral("3"), look::ui_font(11, true), ACCENT));
  count_lbl->setFixedWidth(30);
  count_lbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  cr->addWidget(count_lbl);
  // Four steps from 1 to 5 leave only whole numbers of cuts. The label starts with "3" to agree
  // with the initial value set below.
  auto* count = reg("cross_section_count", new StepSlider(1, 5, 4, t));
  count->set_value_label(count_lbl);
  count->set_display([count_lbl](double v) { count_lbl->setText(whole(v)); });
  count->set_value_f(3);
  row(t, 12, 2)->addWidget(count);
  row(t, 12, 4)->addWidget(
      look::label(t, QStringLiteral("Posições (% separadas por vírgula):"), look::ui_font(11)));
  // The first text is the hint shown while the entry is empty, and the second is its initial
  // content. The contour and clip entries below start empty, so their hints show.
  auto* pos = reg("cross_positions", entry(t, QStringLiteral("Ex: 20, 50, 80"),
                                           QStringLiteral("20, 50, 80"), look::code_font(11)));
  row(t, 12, 2)->addWidget(pos);
  row(t, 12, 4)->addWidget(
      reg("show_floor_map", check(t, QStringLiteral("Projetar distribuição no piso"), true)));
  _sep(t);
  row(t, 8)->addWidget(
      reg("quick_2d_btn",
          button(t, QStringLiteral("🗺  Converter 3D → Mapa 2D"), ACCENT, ACCENT_HOVER, 34)));

  _section_header(t, QStringLiteral("Mapas e Contornos"), ACCENT, QStringLiteral("🗺"));
  auto* lr = row(t, 12, 4);
  lr->addWidget(look::label(t, QStringLiteral("Níveis de contorno:"), look::ui_font(11)));
  // The stretch factor of 1 gives the entry the width that the label leaves free.
  lr->addWidget(
      reg("contour_levels", entry(t, QStringLiteral("automático"), QString(), look::code_font(11))),
      1);
  row(t, 12, 4)->addWidget(
      look::label(t, QStringLiteral("Recorte do mapa (mín / máx):"), look::ui_font(11)));
  auto* clip = row(t, 12, 2);
  clip->addWidget(
      reg("clip_min", entry(t, QStringLiteral("mín auto"), QString(), look::code_font(11))));
  clip->addWidget(
      reg("clip_max", entry(t, QStringLiteral("máx auto"), QString(), look::code_font(11))));
}

}  // namespace veltrano
