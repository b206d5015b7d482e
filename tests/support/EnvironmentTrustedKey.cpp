// The headless updater as the end-to-end tests run it: they sign a release with a key of their
// own, which this build reads from UPDATER_TEST_KEY (none: an unsigned server). The program
// itself reads nothing.

#include <cstdlib>

#include "app/TrustedKey.h"

std::string trustedKey() {
    const char* key = std::getenv("UPDATER_TEST_KEY");
    return key != nullptr ? key : "";
}
