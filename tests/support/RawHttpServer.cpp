#include "support/RawHttpServer.h"

#ifndef _WIN32
#include <poll.h>
#endif

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>

namespace {

#ifdef _WIN32
// Windows raises no signal when the peer has gone.
int sendSome(RawHttpServer::Socket socket, std::string_view bytes) {
    const auto size = std::min<std::size_t>(bytes.size(), std::numeric_limits<int>::max());
    return ::send(socket, bytes.data(), static_cast<int>(size), 0);
}

bool readable(RawHttpServer::Socket socket, int milliseconds) {
    WSAPOLLFD waiting{socket, POLLRDNORM, 0};
    return ::WSAPoll(&waiting, 1, milliseconds) > 0;
}
#else
ssize_t sendSome(RawHttpServer::Socket socket, std::string_view bytes) {
    return ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

bool readable(RawHttpServer::Socket socket, int milliseconds) {
    pollfd waiting{socket, POLLIN, 0};
    return ::poll(&waiting, 1, milliseconds) > 0;
}
#endif

}  // namespace

std::string RawHttpServer::Request::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

RawHttpServer::RawHttpServer(Handler handler)
    : handler_(std::move(handler)), listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_.get() == NO_SOCKET ||
        ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 16) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the raw test server could not listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
        while (!stopping_) {
            if (!readable(listener_.get(), 50)) {
                continue;
            }
            const OwnedSocket socket(::accept(listener_.get(), nullptr, nullptr));
            if (socket.get() != NO_SOCKET) {
                serve(socket.get());
            }
        }
    });
}

RawHttpServer::~RawHttpServer() {
    stopping_ = true;
    thread_.join();
}

std::string RawHttpServer::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::vector<RawHttpServer::Request> RawHttpServer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

bool RawHttpServer::send(Socket socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto sent = sendSome(socket, bytes);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void RawHttpServer::serve(Socket socket) {
    std::string head;
    char c = 0;
    while (!head.ends_with("\r\n\r\n") && ::recv(socket, &c, 1, 0) == 1) {
        head += c;
    }
    Request request;
    std::size_t start = 0;
    for (std::size_t end = head.find("\r\n"); end != std::string::npos && end > start;
         start = end + 2, end = head.find("\r\n", start)) {
        const std::string line = head.substr(start, end - start);
        if (request.method.empty()) {
            const std::size_t space = line.find(' ');
            request.method = line.substr(0, space);
            request.path = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
            continue;
        }
        const std::size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char x) { return static_cast<char>(std::tolower(x)); });
        request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    {
        const std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    handler_(request, socket);
}

void FaultyResource::answer(const RawHttpServer::Request& request, RawHttpServer::Socket socket) {
    // "bytes=FIRST-", "bytes=FIRST-LAST" or "bytes=-SUFFIX", honoured while If-Range matches.
    const std::string range = request.header("range");
    const std::string ifRange = request.header("if-range");
    std::size_t from = 0;
    std::size_t to = body.size();
    const bool ranged = servesRanges && range.starts_with("bytes=") &&
                        (ifRange.empty() || ifRange == etag) && !body.empty();
    if (ranged) {
        const std::string bounds = range.substr(6);
        const std::size_t dash = bounds.find('-');
        // unsigned long is 32 bits on Windows.
        const auto number = [](const std::string& digits) {
            return static_cast<std::size_t>(std::stoull(digits));
        };
        if (dash == 0) {
            from = body.size() - std::min(body.size(), number(bounds.substr(1)));
        } else {
            from = std::min(number(bounds.substr(0, dash)), body.size() - 1);
            if (dash + 1 < bounds.size()) {
                to = std::min(body.size(), number(bounds.substr(dash + 1)) + 1);
            }
        }
    }
    std::string head = ranged ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    head += "Content-Length: " + std::to_string(to - from) + "\r\n";
    if (ranged) {
        head += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to - 1) +
                "/" + std::to_string(body.size()) + "\r\n";
    }
    if (!etag.empty()) {
        head += "ETag: " + etag + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    std::string_view rest = std::string_view(body).substr(from, to - from);
    if (cuts > 0) {
        --cuts;
        rest = rest.substr(0, std::min(cutAfter, rest.size()));
    }
    bodyBytesSent += rest.size();
    RawHttpServer::send(socket, head) && RawHttpServer::send(socket, rest);
}
