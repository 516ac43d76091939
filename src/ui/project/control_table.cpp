/*
 * Holds one fixed table that ties each stored key to the name of a control, its kind and the value
 * for an absent member, with lookups from either name. The table has two groups: earlier members,
 * whose key may differ from the control's name and which carry an absent value, and later ones,
 * which use one name for both and carry null. A separate list gives the keys of the first group in
 * another order, by kind and not by theme. Both lists are built on first use and never change
 * afterwards.
 */
#include "ui/project/control_table.h"

namespace veltrano::project {

namespace {

// The fourth field is true for this group and false for the one built by later(). The absent value
// has the JSON type of its kind, so the limits, being Text, take strings such as "-10" while
// font_size takes the number 14. after_data is not given here and stays at its default.
ControlMember first(const char* key, const char* control, Kind kind, nlohmann::ordered_json absent) {
  return {key, control, kind, true, std::move(absent)};
}
// Later members are named by their control.
ControlMember later(const char* control, Kind kind, bool after_data = false) {
  // The control's name fills both key and control, so renaming such a control also changes the key
  // it is found by. The nullptr becomes a JSON null, meaning there is no absent value to fall back
  // on. Only the two column selectors, col_x_selector and col_y_selector, pass after_data as true.
  return {control, control, kind, false, nullptr, after_data};
}

}  // namespace

// Keys and control names must each stay unique, since the lookups below stop at the first match
// and a second entry would never be found.
const std::vector<ControlMember>& control_members() {
  // Static, so the table is built once and its elements never move; the pointers handed out by the
  // lookups stay valid for that reason.
  static const std::vector<ControlMember> m = {
      first("graph_type", "graph_type", Kind::Text, ""),
      first("expression", "expression_entry", Kind::Text, ""),
      first("params_box", "params_box", Kind::Text, ""),
      first("xmin", "xmin", Kind::Text, "-10"),
      first("xmax", "xmax", Kind::Text, "10"),
      first("ymin", "ymin", Kind::Text, "-10"),
      first("ymax", "ymax", Kind::Text, "10"),
      first("title", "title_entry", Kind::Text, ""),
      first("xlabel", "xlabel_entry", Kind::Text, ""),
      first("ylabel", "ylabel_entry", Kind::Text, ""),
      first("zlabel", "zlabel_entry", Kind::Text, ""),
      first("cmap", "cmap_selector", Kind::Text, "viridis"),
      first("font_size", "font_size_slider", Kind::Number, 14),
      first("linewidth", "linewidth_slider", Kind::Number, 2.0),
      first("alpha", "alpha_slider", Kind::Number, 0.9),
      first("alpha_floor", "alpha_floor_slider", Kind::Number, 0.85),
      first("azim", "azim_slider", Kind::Number, 250),
      first("elev", "elev_slider", Kind::Number, 30),
      first("resolution", "resolution_slider", Kind::Number, 200),
      first("dark_mode", "dark_mode", Kind::Flag, false),
      first("show_grid", "show_grid", Kind::Flag, false),
      first("box_style", "box_style", Kind::Flag, false),
      first("overlay_mode", "overlay_mode", Kind::Flag, false),
      first("fix_axis_window", "fix_axis_window", Kind::Flag, false),
      first("show_x_labels", "show_x_labels", Kind::Flag, true),
      first("show_y_labels", "show_y_labels", Kind::Flag, true),
      first("show_z_labels", "show_z_labels", Kind::Flag, true),
      first("norm_type", "norm_type", Kind::Text, "Nenhuma"),
      first("fit_type", "fit_type", Kind::Text, "Nenhum"),
      first("apply_smooth", "apply_smooth", Kind::Flag, false),
      first("smooth_window", "smooth_window", Kind::Number, 11),
      first("cross_sections", "show_cross_sections", Kind::Flag, false),
      first("cross_count", "cross_section_count", Kind::Number, 3),
      first("cross_positions", "cross_positions", Kind::Text, "20, 50, 80"),
      first("style_3d", "axis_3d_style", Kind::Text, "Cubo Completo"),
      first("curve_colors", "curve_colors_entry", Kind::Text, ""),
      first("exp_line_style", "exp_line_style", Kind::Text, "Contínua   ────"),
      first("exp_marker", "exp_marker", Kind::Text, "Nenhum"),
      first("exp_marker_size", "exp_marker_size", Kind::Number, 6),
      first("exp_color", "exp_color_entry", Kind::Text, ""),
      // Graph tab.
      later("apply_limits_exp", Kind::Flag),
      later("polar_degrees", Kind::Flag),
      later("legend_label", Kind::Text),
      later("col_x_selector", Kind::Text, /*after_data=*/true),
      later("col_y_selector", Kind::Text, /*after_data=*/true),
      // The mosaic section.
      later("mosaic_rows", Kind::Text),
      later("mosaic_cols", Kind::Text),
      later("mosaic_expressions", Kind::Area),
      later("mosaic_titles", Kind::Area),
      later("mosaic_params", Kind::Area),
      later("mosaic_share_x", Kind::Flag),
      later("mosaic_share_y", Kind::Flag),
      later("mosaic_xmin", Kind::Text),
      later("mosaic_xmax", Kind::Text),
      // Advanced tab.
      later("show_floor_map", Kind::Flag),
      // Analysis tab.
      later("show_derivative", Kind::Flag),
      later("show_integral", Kind::Flag),
      later("apply_baseline", Kind::Flag),
      later("baseline_method", Kind::Text),
      later("baseline_lambda", Kind::Text),
      later("raman_n_peaks", Kind::Text),
      later("raman_peak_type", Kind::Text),
      later("fit_criterion", Kind::Text),
      later("show_uncertainties", Kind::Flag),
      later("show_residuals", Kind::Flag),
      // Style tab.
      later("show_derivative_theo", Kind::Flag),
      later("show_colorbar", Kind::Flag),
      later("show_legend", Kind::Flag),
      later("legend_position", Kind::Text),
      later("legend_fontsize_slider", Kind::Number),
      later("legend_frame_cb", Kind::Flag),
      later("legend_shadow_cb", Kind::Flag),
      later("line_style", Kind::Text),
      later("marker_style", Kind::Text),
      later("color_scale", Kind::Text),
      later("colorbar_label", Kind::Text),
      later("log_x", Kind::Flag),
      later("log_y", Kind::Flag),
      later("equal_aspect", Kind::Flag),
      later("export_width", Kind::Text),
      later("export_height", Kind::Text),
      later("export_dpi", Kind::Text),
      // Advanced tab: contour levels and the map's clip.
      later("contour_levels", Kind::Text),
      later("clip_min", Kind::Text),
      later("clip_max", Kind::Text),
      // Thermal-lens page.
      later("tl_col_x", Kind::Text),
      later("tl_col_y", Kind::Text),
      later("tl_show_std", Kind::Flag),
      later("tl_n_cycles", Kind::Text),
      later("tl_intra_normalize", Kind::Flag),
      // Batch page.
      later("batch_col_x", Kind::Text),
      later("batch_col_y", Kind::Text),
      later("batch_param_keys", Kind::Text),
      later("batch_param_scale", Kind::Text),
      later("batch_beam_radius", Kind::Text),
      later("batch_avg_cycles", Kind::Flag),
      later("batch_n_cycles", Kind::Text),
      later("batch_geo_m", Kind::Text),
      later("batch_geo_M", Kind::Text),
      later("batch_geo_V", Kind::Text),
      later("batch_square", Kind::Flag),
      later("batch_calib_key", Kind::Text),
      later("batch_calib_scale", Kind::Text),
      later("batch_calib_cats", Kind::Text),
      later("batch_calib_xaxis", Kind::Text),
      later("batch_calib_xvalues", Kind::Text),
      later("csv_format", Kind::Text),
      later("batch_normalize", Kind::Flag),
      later("batch_offset", Kind::Number),
      // File tab.
      later("include_data", Kind::Flag),
  };
  return m;
}

// A linear search by exact content, case included: "batch_geo_m" and "batch_geo_M" are two
// different members. The loop variable has to be a reference, because the address returned must be
// that of the table's element and not of a local copy. An unknown key gives nullptr, which the
// caller must test.
const ControlMember* member_by_key(std::string_view key) {
  for (const auto& m : control_members())
    if (key == m.key) return &m;
  return nullptr;
}

// The same search over the other name. For the first group the two are not interchangeable:
// "title_entry" is found here and "title" is not, while member_by_key() does the reverse. For
// later members both functions return the same element.
const ControlMember* member_by_control(std::string_view control) {
  for (const auto& m : control_members())
    if (control == m.control) return &m;
  return nullptr;
}

// Lists keys, not control names, so an entry such as "style_3d" resolves through member_by_key()
// to the control "axis_3d_style". It covers the same 40 members that first() builds, but with the
// 20 texts in front, then the 10 numbers and then the 10 flags. A member added with first() does
// not appear here by itself and has to be entered by hand.
const std::vector<const char*>& first_format_load_order() {
  static const std::vector<const char*> o = {
      "graph_type",   "expression",      "params_box",     "xmin",         "xmax",
      "ymin",         "ymax",            "title",          "xlabel",       "ylabel",
      "zlabel",       "cmap",            "style_3d",       "norm_type",    "fit_type",
      "cross_positions", "curve_colors", "exp_line_style", "exp_marker",   "exp_color",
      "font_size",    "linewidth",       "alpha",          "alpha_floor",  "azim",
      "elev",         "resolution",      "smooth_window",  "cross_count",  "exp_marker_size",
      "dark_mode",    "show_grid",       "box_style",      "overlay_mode", "fix_axis_window",
      "show_x_labels", "show_y_labels",  "show_z_labels",  "apply_smooth", "cross_sections"};
  return o;
}

}  // namespace veltrano::project
