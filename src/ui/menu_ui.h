#pragma once

// The application window: the home screen and, while an environment is open, the control panel
// (column 0) and the workspace (column 1).

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

class QGridLayout;

namespace veltrano {

class Dialogs;
class SidebarUI;
class PlotUI;

class MainMenu : public QWidget {
  Q_OBJECT
 public:
  // `dialogs` answers every message box and file dialog; the program passes QtDialogs.
  explicit MainMenu(Dialogs& dialogs, QWidget* parent = nullptr);
  ~MainMenu() override;

  QPointer<QWidget> current_frame;
  QPointer<SidebarUI> sidebar;

  void clear_screen();
  void show_home();
  void _open_environment(const std::string& mode);
  void open_theoretical() { _open_environment("theoretical"); }
  void open_experimental() { _open_environment("experimental"); }
  void back_to_home() { show_home(); }

  Dialogs& dialogs() const { return dialogs_; }
  // The workspace of the open environment, or nullptr on the home screen.
  PlotUI* workspace() const;

 private:
  Dialogs& dialogs_;
  QGridLayout* grid_ = nullptr;
};

}  // namespace veltrano
