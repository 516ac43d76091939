/*
 * Swaps the content of the main window between the home screen and a side panel with its
 * workspace. A swap destroys the old widgets at once, so it first checks that no counted dialog is
 * open and the workspace is not busy. Otherwise the change is kept in pending_, the workspace is
 * asked to stop, and the closing of the last dialog queues another try. Just one change waits at a
 * time, and a newer one replaces it.
 */
#include "ui/menu_ui.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "core/user_error.h"
#include "ui/dialogs.h"
#include "ui/look.h"
#include "ui/plot_ui.h"
#include "ui/sidebar_ui.h"

namespace veltrano {

namespace {

// Resolved against the current working directory, not the program's folder. The file need not
// exist, so both users of the path check for that.
QString icon_path() {
  return QFileInfo(QDir::current(), QStringLiteral("icone.ico")).absoluteFilePath();
}

}  // namespace

// Passes every dialog on to the window's Dialogs and counts the ones open: their modal loops run
// queued work, which must not destroy the workspace whose code waits for the dialog.
class MainMenu::CountedDialogs : public Dialogs {
 public:
  // Runs while the MainMenu is still being constructed, so it may store the reference but not call
  // the menu. The inner Dialogs is not owned and must outlive this object.
  CountedDialogs(MainMenu& menu, Dialogs& inner) : menu_(menu), inner_(inner) {}
  int open() const { return open_; }

  // Not counted: it hands back a view instead of blocking, so a guard here would end before the
  // window closed.
  std::unique_ptr<ProgressView> progress(QWidget* parent, const QString& title) override {
    return inner_.progress(parent, title);
  }
  void info(QWidget* parent, const QString& title, const QString& text) override {
    const Open o(*this);
    inner_.info(parent, title, text);
  }
  void warning(QWidget* parent, const QString& title, const QString& text) override {
    const Open o(*this);
    inner_.warning(parent, title, text);
  }
  void error(QWidget* parent, const QString& title, const QString& text) override {
    const Open o(*this);
    inner_.error(parent, title, text);
  }
  std::optional<QString> save_file(QWidget* parent, const QString& title,
                                   const std::vector<FileFilter>& filters,
                                   const QString& default_suffix) override {
    const Open o(*this);
    return inner_.save_file(parent, title, filters, default_suffix);
  }
  std::optional<QString> open_file(QWidget* parent, const QString& title,
                                   const std::vector<FileFilter>& filters) override {
    const Open o(*this);
    return inner_.open_file(parent, title, filters);
  }
  std::optional<QStringList> open_files(QWidget* parent, const QString& title,
                                        const std::vector<FileFilter>& filters) override {
    const Open o(*this);
    return inner_.open_files(parent, title, filters);
  }
  std::optional<QString> choose_color(QWidget* parent, const QString& title,
                                      const QString& initial) override {
    const Open o(*this);
    return inner_.choose_color(parent, title, initial);
  }
  // Takes in the program's own QDialog classes too, provided they are run through here and not by
  // their own exec().
  void exec(QDialog& dlg) override {
    const Open o(*this);
    inner_.exec(dlg);
  }

 private:
  // Counts by scope, so an exception from the dialog lowers the count as well. With one dialog
  // opened from another the count goes 1, 2, 1, 0, and only the last step asks for a retry.
  struct Open {
    CountedDialogs& d;
    explicit Open(CountedDialogs& dd) : d(dd) { ++d.open_; }
    ~Open() {
      if (--d.open_ == 0) d.menu_.schedule_retry();
    }
  };
  MainMenu& menu_;
  Dialogs& inner_;
  int open_ = 0;
};

MainMenu::MainMenu(Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), dialogs_(std::make_unique<CountedDialogs>(*this, dialogs)) {
  setObjectName(QStringLiteral("MainMenu"));
  setWindowTitle(QStringLiteral("VELTRANO v5.6 - Plataforma Cientifica"));
  const QString ico = icon_path();
  if (QFileInfo::exists(ico)) {
    const QIcon icon(ico);
    if (!icon.isNull()) setWindowIcon(icon);
  }
  resize(1700, 950);
  setMinimumSize(1400, 850);
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(0);
  // Column 1 takes the spare width, which leaves the side panel in column 0 at its own width.
  grid_->setColumnStretch(1, 1);
  grid_->setRowStretch(0, 1);
  show_home();
}

// Deletes both by hand while the members still exist; left to QWidget, the children would go only
// after dialogs_ had been destroyed.
MainMenu::~MainMenu() {
  // The workspace reaches the panel through this window while it goes away.
  delete current_frame.data();
  delete sidebar.data();
}

// Null on the home screen, whose frame is not a PlotUI, and when there is no frame.
PlotUI* MainMenu::workspace() const { return qobject_cast<PlotUI*>(current_frame.data()); }

// Hands out the counting wrapper; a dialog opened through the original object would go unnoticed
// by workspace_in_use.
Dialogs& MainMenu::dialogs() const { return *dialogs_; }

bool MainMenu::workspace_in_use() const {
  const PlotUI* ws = workspace();
  return dialogs_->open() > 0 || (ws && ws->busy());
}

// True means the change was put off and the calling method must return without touching the
// screen. The change is stored before stop_work, so a retry set off by the stop would already find
// it.
bool MainMenu::wait_for_workspace(std::function<void()> change) {
  if (!workspace_in_use()) return false;
  pending_ = std::move(change);
  if (PlotUI* ws = workspace()) ws->stop_work();
  return true;
}

void MainMenu::schedule_retry() {
  if (!pending_) return;
  // The zero timer lets the code that opened the dialog unwind first. With this window as context,
  // the call is dropped if the window is destroyed before then.
  QTimer::singleShot(0, this, [this] { retry_screen_change(); });
}

void MainMenu::retry_screen_change() {
  // Another dialog may have opened since the retry was queued; the change then stays pending until
  // that one closes.
  if (!pending_ || workspace_in_use()) return;
  // Moved out before the call because the change may assign pending_ itself, which would destroy
  // the function while it runs. The explicit null is needed since a moved-from std::function has
  // no specified content.
  const std::function<void()> change = std::move(pending_);
  pending_ = nullptr;
  change();
}

void MainMenu::clear_screen() {
  if (wait_for_workspace([this] { clear_screen(); })) return;
  clear_now();
}

// Does no check of its own: callers must have passed wait_for_workspace. Immediate deletion also
// frees the grid cells before new widgets are added.
void MainMenu::clear_now() {
  // The workspace first: it may still ask for the panel while it is destroyed.
  delete current_frame.data();
  current_frame = nullptr;
  delete sidebar.data();
  sidebar = nullptr;
}

void MainMenu::show_home() {
  if (wait_for_workspace([this] { show_home(); })) return;
  // Drops an older waiting change, which would otherwise replace this screen later.
  pending_ = nullptr;
  clear_now();
  auto* home = new QFrame(this);
  home->setObjectName(QStringLiteral("home"));
  auto* outer = new QGridLayout(home);
  auto* box = new QWidget(home);
  box->setObjectName(QStringLiteral("home_box"));
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  const QPixmap logo(icon_path());
  if (!logo.isNull()) {
    auto* l = new QLabel(box);
    l->setObjectName(QStringLiteral("logo"));
    // Stretched to a square whatever the image's proportions; without a readable image the column
    // simply starts with the title.
    l->setPixmap(logo.scaled(250, 250, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    l->setFixedSize(250, 250);
    col->addWidget(l, 0, Qt::AlignHCenter);
    col->addSpacing(20);
  }
  col->addSpacing(10);
  auto* title = look::label(box, QStringLiteral("VELTRANO"), look::ui_font(60, true));
  title->setAlignment(Qt::AlignCenter);
  col->addWidget(title, 0, Qt::AlignHCenter);
  col->addSpacing(10);
  auto* sub =
      look::label(box, QStringLiteral("Selecione o Ambiente de Trabalho"), look::ui_font(20));
  sub->setAlignment(Qt::AlignCenter);
  col->addWidget(sub, 0, Qt::AlignHCenter);
  col->addSpacing(40);

  // The spacing of 10 above and below each button adds up to 20 between the two.
  auto env_button = [&](const QString& text, const char* name) {
    auto* b = new QPushButton(text, box);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedSize(440, 80);
    look::style_button(b, SidebarUI::ACCENT, SidebarUI::ACCENT_HOVER, 8, 80,
                       look::ui_font(24, true));
    col->addSpacing(10);
    col->addWidget(b, 0, Qt::AlignHCenter);
    col->addSpacing(10);
    return b;
  };
  auto* theo = env_button(QStringLiteral("Fisica Teorica  (ORBIX)"), "open_theoretical");
  auto* exp = env_button(QStringLiteral("Fisica Experimental  (KALIDRA)"), "open_experimental");
  // Deferred: the button is destroyed by the screen change it starts.
  connect(
      theo, &QPushButton::clicked, this, [this] { open_theoretical(); }, Qt::QueuedConnection);
  connect(
      exp, &QPushButton::clicked, this, [this] { open_experimental(); }, Qt::QueuedConnection);

  outer->addWidget(box, 0, 0, Qt::AlignCenter);
  // Spans both columns, the cells that the panel and the workspace otherwise share.
  grid_->addWidget(home, 0, 0, 1, 2);
  current_frame = home;
}

void MainMenu::_open_environment(const std::string& mode) {
  // The report names the failure and the step it happened in.
  if (wait_for_workspace([this, mode] { _open_environment(mode); })) return;
  pending_ = nullptr;
  const char* step = "clear_screen";
  try {
    clear_now();
    step = "SidebarUI";
    auto* panel = new SidebarUI(this, mode);
    // Stored before the workspace is built, so the workspace can find the panel, and show_home can
    // remove it if PlotUI throws.
    sidebar = panel;
    grid_->addWidget(panel, 0, 0);
    panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    step = "PlotUI";
    auto* ws = new PlotUI(this, mode);
    current_frame = ws;
    grid_->addWidget(ws, 0, 1);
  } catch (const std::exception& e) {
    dialogs_->error(this, QStringLiteral("Erro Fatal"),
                   QStringLiteral("Falha ao carregar:\n\n%1\n(em %2)")
                       .arg(QString::fromStdString(error_text(e)), QString::fromLatin1(step)));
    // The error dialog is closed and no longer counted here, so the half-built screen can be
    // replaced directly.
    show_home();
  }
}

}  // namespace veltrano
