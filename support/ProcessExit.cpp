#include "support/ProcessExit.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

void exitNow(int status) {
    std::fflush(nullptr);
#ifdef _WIN32
    // _Exit calls ExitProcess, which stops the other threads wherever they are and then lets
    // every library clean up: a worker stopped holding a lock that such a clean-up needs
    // leaves the process hanging. Terminating skips the libraries' clean-up.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
#endif
    std::_Exit(status);
}
