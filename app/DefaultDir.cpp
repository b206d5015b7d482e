/*
 * Gives the platform's default install directory, always ending with a separator.
 */
#include "app/DefaultDir.h"

#include <QDir>

std::string defaultInstallDir() {
#ifdef _WIN32
    return "C:\\Games\\Vsth\\Demo\\";
#else
    return QDir::homePath().toStdString() + "/Games/Vsth/Demo/";
#endif
}
