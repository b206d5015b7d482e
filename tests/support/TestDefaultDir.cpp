// The Windows test binaries link this unit instead of the program's own default directory, which
// is one fixed folder there: every test that gives the updater a home folder of its own (HOME)
// then finds the default directory below it, as on Linux, and tests running side by side do not
// share one folder.

#include <QDir>

#include "app/DefaultDir.h"

std::string defaultInstallDir() {
    const QString home = QDir::fromNativeSeparators(qEnvironmentVariable("HOME", QDir::homePath()));
    return home.toStdString() + "/Games/Vsth/Demo/";
}
