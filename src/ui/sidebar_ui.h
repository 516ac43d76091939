#pragma once

// The control panel: the scrollable column of settings at the left of the window. It builds
// controls only (buttons without commands, wired by the workspace) and registers each one under
// its attribute name in `controls`.

#include <QScrollArea>
#include <QString>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/controls.h"
#include "ui/environment.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace veltrano {

class MainMenu;

class SidebarUI : public QScrollArea {
  Q_OBJECT
 public:
  // Colour constants of the panel.
  static constexpr const char* ACCENT = "#3498db";
  static constexpr const char* GREEN = "#27ae60";
  static constexpr const char* ORANGE = "#e67e22";
  static constexpr const char* PURPLE = "#8e44ad";
  static constexpr const char* RED = "#e74c3c";
  static constexpr const char* TEAL = "#16a085";
  static constexpr const char* DARK_BG = "#1e2a35";
  static constexpr const char* GRAY_SEP = "#3d4a56";
  // Hover colours paired with them.
  static constexpr const char* ACCENT_HOVER = "#2471a3";
  static constexpr const char* PURPLE_HOVER = "#7d3c98";
  static constexpr const char* GREEN_HOVER = "#2ecc71";

  // Colour-map choices and the swatches of the style tab.
  static const std::vector<std::string> CMAPS;
  static const std::vector<std::string> PALETTE_COLORS;
  static const std::vector<std::string> GRAPH_TYPES;
  static const std::vector<std::string> LEGEND_POSITIONS;
  // Display names of the experimental curve's line styles and markers.
  static const std::vector<std::string> LINE_STYLES;
  static const std::vector<std::string> MARKERS;

  explicit SidebarUI(MainMenu* parent, std::string mode = "theoretical");

  const std::string mode;
  const Environment env;  // the mode as a type
  bool _mosaic_expanded = false;
  QTabWidget* tabs = nullptr;
  QPushButton* plot_button = nullptr;
  QCheckBox* overlay_mode = nullptr;

  Controls& controls() { return controls_; }
  const Controls& controls() const { return controls_; }
  // The page of a tab by its title ("Gráfico", "Estilo", …), or nullptr.
  QWidget* tab(const QString& title) const;

  void _on_graph_type_changed(const QString& text);
  void _toggle_mosaic();
  void _append_color(const QString& color);
  // The colour chooser of the experimental curve; a chosen colour replaces the entry's text.
  void _pick_exp_color();

  // Layout functions shared by every tab. `parent` is a page whose layout is a QVBoxLayout.
  QFrame* _section_header(QWidget* parent, const QString& text, const QString& color = ACCENT,
                          const QString& icon = QString());
  std::pair<StepSlider*, QLabel*> _slider_row(QWidget* parent, const QString& label, double from,
                                              double to, int steps, double initial,
                                              const QString& unit = QString(),
                                              std::function<QString(double)> formatter = {});
  void _sep(QWidget* parent);

 private:
  void _build();
  void _build_graph_tab();
  void _build_graph_tab_theoretical(QWidget* tab);
  void _build_graph_tab_experimental(QWidget* tab);
  void _build_analysis_tab();
  void _build_thermal_lens_page(QWidget* page);
  void _build_batch_page(QWidget* page);
  // Shared by those two pages: the "Col X:"/"Col Y:" row, its position boxes, the grey button.
  QComboBox* _column_choice(QWidget* parent, const QString& initial);
  void _column_pair(QWidget* page, const std::string& x_name, const std::string& y_name);
  QPushButton* _clear_button(QWidget* page);
  void _build_advanced_tab();
  void _build_style_tab();
  void _build_file_tab();
  void _build_mosaic_section(QWidget* tab);
  void _fill_mosaic_container(QWidget* container);

  // Registers a control under its attribute name and answers it.
  template <class W>
  W* reg(const std::string& name, W* w) {
    w->setObjectName(QString::fromStdString(name));
    controls_.add(name, w);
    return w;
  }
  // Small builders used by the tabs.
  QLineEdit* entry(QWidget* parent, const QString& placeholder, const QString& text,
                   const QFont& font, int width = 0);
  QCheckBox* check(QWidget* parent, const QString& text, bool ticked, int size = 11);
  QLabel* hint(QWidget* parent, const QString& text, const QFont& font);
  QPushButton* button(QWidget* parent, const QString& text, const QString& color,
                      const QString& hover, int height, int radius = 6);
  static QVBoxLayout* column(QWidget* page);
  // A new row at the end of the page, `side` pixels in at both sides, `top` pixels below the last.
  static QHBoxLayout* row(QWidget* page, int side, int top = 0);

  Controls controls_;
  MainMenu* app_ = nullptr;
  QWidget* _mosaic_container = nullptr;
  QLabel* _mosaic_toggle_lbl = nullptr;
};

}  // namespace veltrano
