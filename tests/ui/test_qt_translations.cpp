// Qt's own dialog texts in Portuguese once the program's start-up step has run.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <string>

#include "ui/qt_translations.h"

namespace {

// Creates the folder when it is missing, so a test can save its picture without any preparation.
QString artifact(const char* name) {
  QDir().mkpath(QStringLiteral(VELTRANO_ARTIFACT_DIR));
  return QStringLiteral(VELTRANO_ARTIFACT_DIR "/") + QLatin1String(name);
}

// A missing label gives a text with its name in it, so the comparison fails with a readable
// message instead of following a null pointer.
std::string label_text(const QWidget& w, const char* object_name) {
  const auto* l = w.findChild<QLabel*>(QLatin1String(object_name));
  return l ? l->text().toStdString() : std::string("<no label ") + object_name + ">";
}

// Each test installs the catalogue and takes it away again, so other tests see Qt's defaults.
class QtTranslations : public ::testing::Test {
 protected:
  void SetUp() override {
    translator = veltrano::install_qt_translations();
    ASSERT_NE(translator, nullptr) << "qt_pt_BR.qm missing (Debian package qt6-translations-l10n)";
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, and the pointer is null then.
    if (!translator) return;
    // The fixture owns the translator, so it takes it off the application and then deletes it.
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
  QTranslator* translator = nullptr;
};

TEST_F(QtTranslations, MessageBoxButtonsArePortuguese) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Salvar"),
                  QStringLiteral("Salvar o projeto?"),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text().toStdString(), "Cancelar");
  EXPECT_EQ(box.button(QMessageBox::Save)->text().toStdString(), "Salvar");
  box.show();
  box.grab().save(artifact("qt_pt_BR_message_box.png"));
}

TEST_F(QtTranslations, FileAndColourDialogsArePortuguese) {
  QFileDialog files(nullptr, QStringLiteral("Abrir arquivo"), QDir::tempPath());
  // A native dialog has no Qt child widgets to search, so the lookups below need Qt's own dialog.
  // The object names are those Qt gives to its widgets.
  files.setOption(QFileDialog::DontUseNativeDialog);
  files.resize(640, 400);
  files.show();
  EXPECT_EQ(label_text(files, "lookInLabel"), "Procurar em:");
  const auto* box = files.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  // Checked before use, because the button lookup goes through this pointer.
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->button(QDialogButtonBox::Cancel)->text().toStdString(), "Cancelar");
  files.grab().save(artifact("qt_pt_BR_file_dialog.png"));

  QColorDialog colours;
  colours.setOption(QColorDialog::DontUseNativeDialog);
  colours.show();
  // Searched by type alone, as no object name is given here.
  const auto* ok_cancel = colours.findChild<QDialogButtonBox*>();
  ASSERT_NE(ok_cancel, nullptr);
  EXPECT_EQ(ok_cancel->button(QDialogButtonBox::Cancel)->text().toStdString(), "Cancelar");
  colours.grab().save(artifact("qt_pt_BR_colour_dialog.png"));
}

}  // namespace
