#include "app/KorvaneInstaller.h"

#include <QDir>
#include <exception>

#include "app/ServerHost.h"
#include "support/ErrorLog.h"

std::unique_ptr<WizardFrame>& KorvaneInstaller::frameSlot() {
    // Never destroyed before the process ends: the frame lives as long as the program.
    static std::unique_ptr<WizardFrame> frame;
    return frame;
}

WizardFrame* KorvaneInstaller::GUI() {
    return frameSlot().get();
}

std::string KorvaneInstaller::name() {
    return "Vestrahold Demo Updater";
}

std::string KorvaneInstaller::version() {
    return UPDATER_VERSION_STRING;
}

std::string KorvaneInstaller::homeURL() {
    return "http://" + serverHost() + "/qzr/downloads_public/updater/";
}

std::string KorvaneInstaller::latestURL() {
    return homeURL() + "VsthDemoUpdater.zip";
}

std::string KorvaneInstaller::defaultDir() {
#ifdef _WIN32
    return "C:\\Games\\Vsth\\Demo\\";
#else
    return QDir::homePath().toStdString() + "/Games/Vsth/Demo/";
#endif
}

TextArea& KorvaneInstaller::status() {
    static TextArea area;
    return area;
}

TextArea& KorvaneInstaller::installnotes() {
    static TextArea area;
    return area;
}

void KorvaneInstaller::replaceline(TextArea& area, std::string_view text) {
    try {
        area.replaceLastLine(text);
    } catch (const std::exception& failure) {
        logFailure(failure);
    }
}
