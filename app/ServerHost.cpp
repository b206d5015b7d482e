#include "app/ServerHost.h"

std::string serverHost() {
    return UPDATER_SERVER_HOST;
}
