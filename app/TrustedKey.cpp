#include "app/TrustedKey.h"

// Returns the key string fixed at build time.
std::string trustedKey() {
    return UPDATER_TRUSTED_KEY;
}
