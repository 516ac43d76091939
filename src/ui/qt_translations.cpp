#include "ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QtGlobal>

namespace veltrano {

QTranslator* install_qt_translations() {
  auto* app = QCoreApplication::instance();
  if (!app) return nullptr;
  auto* translator = new QTranslator(app);
  // "qt" is the meta catalogue that pulls in qtbase and the other modules' files beside it.
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qt"),
                        QStringLiteral("_"), dir) ||
      !QCoreApplication::installTranslator(translator)) {
    qWarning("Qt's pt_BR translations not found in %s", qPrintable(dir));
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace veltrano
