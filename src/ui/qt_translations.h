#pragma once

// Qt's own texts (dialog buttons, the file and colour dialogs) in the interface's language.

class QTranslator;

namespace veltrano {

// Installs Qt's Brazilian-Portuguese catalogue into the running application, whatever the
// system locale. Returns the translator (a child of the application), or nullptr when the
// catalogue is not installed: Qt's texts then stay in English and nothing else changes.
QTranslator* install_qt_translations();

}  // namespace veltrano
