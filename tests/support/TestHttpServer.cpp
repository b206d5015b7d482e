#include "support/TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

TestHttpServer::TestHttpServer() : port_(server_.bind_to_any_port("127.0.0.1")) {
    if (port_ <= 0) {
        throw std::runtime_error("the test server could not bind a loopback port");
    }
    // The port already listens, so clients may connect before the thread accepts.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
}

TestHttpServer::~TestHttpServer() {
    server_.stop();
    thread_.join();
}

void TestHttpServer::serve(const std::string& path, std::string body,
                           const std::string& contentType) {
    server_.Get(path, [body = std::move(body), contentType](const httplib::Request& /*request*/,
                                                            httplib::Response& response) {
        response.set_content(body, contentType);
    });
}

std::string TestHttpServer::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string refusingHost() {
    // Take a free port from the system and let it go again: nothing listens there then.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no free loopback port could be found");
    }
    ::close(probe);
    return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}
