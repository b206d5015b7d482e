#include "support/ProcessExit.h"

#include <cstdio>
#include <cstdlib>

void exitNow(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}
