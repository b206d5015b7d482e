// The program's entry routine.

#include <QApplication>
#include <clocale>
#include <string>
#include <vector>

#include "app/KorvaneInstaller.h"
#include "support/FailureRouting.h"
#include "support/HttpSession.h"
#include "support/ProcessExit.h"

int main(int argc, char* argv[]) {
    routeFailuresToErrorLog();
    const HttpSession http;
    const QApplication application(argc, argv);
    // Qt leaves the C library in the "C" locale, which cannot name files outside ASCII.
    std::setlocale(LC_CTYPE, "C.UTF-8");

    KorvaneInstaller::main(std::vector<std::string>(argv, argv + argc));
    // Exit ends the process by itself; should the event loop ever end, leave the same way, so
    // that no destructor runs while the frame or a worker still uses the program's state.
    exitNow(QApplication::exec());
}
