#pragma once

// The application window: the home screen and, while an environment is open, the control panel
// (column 0) and the workspace (column 1).

#include <QPointer>
#include <QWidget>
#include <functional>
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

  // A screen change asked for while the workspace is in use (one of its dialogs is open or its
  // work runs, with its code on the stack below) waits: the work is asked to stop, and the
  // change is made once the workspace is free. Later requests replace a waiting one.
  void clear_screen();
  void show_home();
  void _open_environment(const std::string& mode);
  void open_theoretical() { _open_environment("theoretical"); }
  void open_experimental() { _open_environment("experimental"); }
  void back_to_home() { show_home(); }

  // The dialogs given to the window, through a counter of the ones open.
  Dialogs& dialogs() const;
  // The workspace of the open environment, or nullptr on the home screen.
  PlotUI* workspace() const;
  // True while a dialog is open or the workspace's work runs.
  bool workspace_in_use() const;
  // A waiting screen change is made now if the workspace has become free.
  void retry_screen_change();
  // Posts a retry of a waiting change (when a dialog has closed or work has ended).
  void schedule_retry();

 private:
  class CountedDialogs;
  // Answers true (and keeps `change` for later) when the screen can't change now.
  bool wait_for_workspace(std::function<void()> change);
  void clear_now();

  std::unique_ptr<CountedDialogs> dialogs_;
  QGridLayout* grid_ = nullptr;
  std::function<void()> pending_;
};

}  // namespace veltrano
