// The program's entry routine.

#include <QApplication>
#include <QDirIterator>
#include <QIcon>
#include <QStyle>
#include <clocale>
#include <string>
#include <vector>

#include "app/KorvaneInstaller.h"
#include "gui/FocusFrameStyle.h"
#include "splash/Splash.h"
#include "support/FailureRouting.h"
#include "support/HttpSession.h"
#include "support/ProcessExit.h"

namespace {

// The icon drawn at build time, one picture per size.
QIcon programIcon() {
    QIcon icon;
    QDirIterator pictures(QStringLiteral(":/icons"));
    while (pictures.hasNext()) {
        icon.addFile(pictures.next());
    }
    return icon;
}

}  // namespace

int main(int argc, char* argv[]) {
    useBinaryErrorStream();
    // The splash comes first, so that it is up while the rest starts; it also prepares the
    // window system for threads before Qt touches it. A bad start-up record ends here.
    startSplash();
    routeFailuresToErrorLog();
    const HttpSession http;
    // The window system's class of the window (StartupWMClass in the desktop entry), whatever
    // the program file is called.
    QApplication::setApplicationName(QStringLiteral("VsthDemoUpdater"));
    QApplication::setDesktopFileName(QStringLiteral("vsth-demo-updater"));
    const QApplication application(argc, argv);
    // Qt leaves the C library in the "C" locale, which cannot name files outside ASCII.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    QApplication::setWindowIcon(programIcon());
    // The platform's style, with focus frames that a keyboard user sees at every scale.
    QApplication::setStyle(new FocusFrameStyle(QApplication::style()->name()));

    // The program's own code runs from here on: the splash may close as soon as the wizard's
    // window is up.
    armSplash();
    KorvaneInstaller::main(std::vector<std::string>(argv, argv + argc));
    // Exit ends the process by itself; should the event loop ever end, leave the same way, so
    // that no destructor runs while the frame or a worker still uses the program's state.
    exitNow(QApplication::exec());
}
