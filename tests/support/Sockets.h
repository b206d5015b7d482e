#pragma once

// The sockets of the test servers, on either system.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef _WIN32
using NativeSocket = SOCKET;
inline constexpr NativeSocket NO_SOCKET = INVALID_SOCKET;
inline void closeSocket(NativeSocket socket) {
    ::closesocket(socket);
}
#else
using NativeSocket = int;
inline constexpr NativeSocket NO_SOCKET = -1;
inline void closeSocket(NativeSocket socket) {
    ::close(socket);
}
#endif

/// A socket, closed when it goes out of scope.
class OwnedSocket {
  public:
    explicit OwnedSocket(NativeSocket socket) : socket_(socket) {}
    ~OwnedSocket() {
        if (socket_ != NO_SOCKET) {
            closeSocket(socket_);
        }
    }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;
    NativeSocket get() const { return socket_; }

  private:
    NativeSocket socket_;
};

/// Keeps the system's socket library started while it lives: Winsock must be, before any socket
/// is made. Nothing to do elsewhere.
class SocketLibrary {
  public:
    SocketLibrary();
    ~SocketLibrary();
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;
};
