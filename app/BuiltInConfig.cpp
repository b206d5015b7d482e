/*
 * Builds the engine configuration from build-time values: version macro, server and mirror URLs,
 * trusted key, default directory.
 */
#include "app/BuiltInConfig.h"

#include "app/DefaultDir.h"
#include "app/ServerHost.h"
#include "app/TrustedKey.h"

EngineConfig builtInConfig() {
    EngineConfig config;
    config.version = UPDATER_VERSION_STRING;
    config.homeURL = serverUrl();
    config.mirrorURLs = mirrorUrls();
    config.trustedKey = trustedKey();
    config.defaultDir = defaultInstallDir();
    return config;
}
