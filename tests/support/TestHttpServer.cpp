#include "support/TestHttpServer.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "support/Sockets.h"

TestHttpServer::TestHttpServer() {
    // The headers and the body of a response go out in separate writes: without this, the
    // body waits for the client's delayed acknowledgement, some 40 ms for every file.
    server_.set_tcp_nodelay(true);
    port_ = server_.bind_to_any_port("127.0.0.1");
    run();
}

TestHttpServer::TestHttpServer(int port) : port_(port) {
    server_.set_tcp_nodelay(true);
    if (!server_.bind_to_port("127.0.0.1", port)) {
        port_ = 0;
    }
    run();
}

void TestHttpServer::run() {
    if (port_ <= 0) {
        throw std::runtime_error("the test server could not bind a loopback port");
    }
    // Transfers keep their connection open for the next one; the server waits that long for
    // an idle connection before it can stop.
    server_.set_keep_alive_timeout(1);
    // The port already listens, so clients may connect before the thread accepts.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing before the server runs, and the destructor would then wait forever.
    while (!server_.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TestHttpServer::~TestHttpServer() {
    stopping_ = true;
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

void TestHttpServer::serveChunked(const std::string& path, std::string body) {
    auto shared = std::make_shared<const std::string>(std::move(body));
    server_.Get(path, [shared](const httplib::Request& /*request*/, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/octet-stream", [shared](std::size_t offset, httplib::DataSink& sink) {
                if (offset < shared->size()) {
                    // Odd chunk sizes, so that blocks never line up with chunks.
                    const std::size_t size = std::min<std::size_t>(777, shared->size() - offset);
                    sink.write(shared->data() + offset, size);
                } else {
                    sink.done();
                }
                return true;
            });
    });
}

void TestHttpServer::serveBroken(const std::string& path, std::string body, std::size_t sent) {
    auto shared = std::make_shared<const std::string>(std::move(body));
    server_.Get(
        path, [shared, sent](const httplib::Request& /*request*/, httplib::Response& response) {
            response.set_content_provider(
                shared->size(), "application/octet-stream",
                [shared, sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    if (offset >= sent) {
                        return false;  // drops the connection
                    }
                    sink.write(shared->data() + offset, std::min(length, sent - offset));
                    return true;
                });
        });
}

void TestHttpServer::serveStalled(const std::string& path, std::string body, std::size_t sent) {
    auto shared = std::make_shared<const std::string>(std::move(body));
    server_.Get(path, [this, shared, sent](const httplib::Request& /*request*/,
                                           httplib::Response& response) {
        response.set_header("ETag", "\"stalled\"");
        response.set_content_provider(
            shared->size(), "application/octet-stream",
            [this, shared, sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (offset < sent) {
                    sink.write(shared->data() + offset, std::min(length, sent - offset));
                    return true;
                }
                while (!stopping_ && sink.is_writable()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                return false;
            });
    });
}

std::string TestHttpServer::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string refusingHost() {
    // Take a free port from the system and let it go again: nothing listens there then.
    const SocketLibrary sockets;
    std::uint16_t port = 0;
    {
        const OwnedSocket probe(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (probe.get() == NO_SOCKET ||
            ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no free loopback port could be found");
        }
        port = ntohs(address.sin_port);
    }
    return "127.0.0.1:" + std::to_string(port);
}

SilentServer::SilentServer() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Listening is enough: the system completes connections into the backlog, and nobody
    // ever takes them from there.
    if (socket_.get() == NO_SOCKET ||
        ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket_.get(), 64) != 0 ||
        ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the silent server could not listen on a loopback port");
    }
    port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() = default;

std::string SilentServer::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}
