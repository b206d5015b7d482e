/*
 * Starts Winsock 2.2 for the object's lifetime on Windows, throwing when it cannot; elsewhere
 * construction and destruction do nothing.
 */
#include "support/Sockets.h"

#include <stdexcept>

#ifdef _WIN32
SocketLibrary::SocketLibrary() {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        throw std::runtime_error("Winsock could not be started");
    }
}

SocketLibrary::~SocketLibrary() {
    WSACleanup();
}
#else
SocketLibrary::SocketLibrary() = default;
SocketLibrary::~SocketLibrary() = default;
#endif
