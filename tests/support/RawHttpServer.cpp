/*
 * Implements a loopback HTTP server for tests and FaultyResource, a handler for it. The
 * constructor binds an ephemeral port and starts a single thread. That thread polls the listener
 * and the kept-alive connections in 50 ms rounds. For each request, serve reads the head, records
 * it under the mutex and passes it to the handler, which writes the raw response. FaultyResource
 * answers one byte range and can stop a body short and drop the connection. The destructor raises
 * the stop flag and joins the thread.
 */
#include "support/RawHttpServer.h"

#ifndef _WIN32
#include <poll.h>
#endif

#include <algorithm>
#include <cctype>
#include <iterator>
#include <limits>
#include <list>
#include <stdexcept>
#include <vector>

namespace {

#ifdef _WIN32
using PollEntry = WSAPOLLFD;
constexpr short readableEvents = POLLRDNORM;

// Windows raises no signal when the peer has gone.
int sendSome(RawHttpServer::Socket socket, std::string_view bytes) {
    // On Windows send takes an int length, so a larger view is clamped here; the loop in
    // RawHttpServer::send sends the remainder.
    const auto size = std::min<std::size_t>(bytes.size(), std::numeric_limits<int>::max());
    return ::send(socket, bytes.data(), static_cast<int>(size), 0);
}

int waitForAny(std::vector<PollEntry>& entries, int milliseconds) {
    return ::WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), milliseconds);
}

void shutDown(RawHttpServer::Socket socket) {
    ::shutdown(socket, SD_BOTH);
}
#else
using PollEntry = pollfd;
constexpr short readableEvents = POLLIN;

ssize_t sendSome(RawHttpServer::Socket socket, std::string_view bytes) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE,
    // which would end the test process.
    return ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

int waitForAny(std::vector<PollEntry>& entries, int milliseconds) {
    return ::poll(entries.data(), entries.size(), milliseconds);
}

void shutDown(RawHttpServer::Socket socket) {
    ::shutdown(socket, SHUT_RDWR);
}
#endif

}  // namespace

std::string RawHttpServer::Request::header(const std::string& name) const {
    const auto found = headers.find(name);
    // A missing header gives an empty string. Names must be passed in lower case, as serve stores
    // them.
    return found == headers.end() ? std::string() : found->second;
}

RawHttpServer::RawHttpServer(Handler handler, bool keepAlive)
    : handler_(std::move(handler)),
      keepAlive_(keepAlive),
      listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the kernel choose; getsockname then reports the port that was actually bound.
    if (listener_.get() == NO_SOCKET ||
        ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 16) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the raw test server could not listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
        // Kept-alive connections wait here for their next request while others are served.
        std::list<OwnedSocket> open;
        while (!stopping_) {
            // The poll list is rebuilt every round. Entry 0 is always the listener, and entry i
            // corresponds to the i-th connection in `open`, in the same order.
            std::vector<PollEntry> waiting{{listener_.get(), readableEvents, 0}};
            for (const OwnedSocket& connection : open) {
                waiting.push_back({connection.get(), readableEvents, 0});
            }
            // The 50 ms timeout lets the loop notice stopping_ soon after it is set. Timeouts and
            // errors simply start another round.
            if (waitForAny(waiting, 50) <= 0) {
                continue;
            }
            auto connection = open.begin();
            for (std::size_t i = 1; i < waiting.size(); ++i) {
                // Any event, including a hang-up, leads to serve. When serve returns false, erase
                // drops the connection and returns the next iterator, which keeps `connection` in
                // step with `i`.
                const bool ended = waiting[i].revents != 0 && !serve(connection->get());
                connection = ended ? open.erase(connection) : std::next(connection);
            }
            if (waiting[0].revents != 0) {
                const NativeSocket accepted = ::accept(listener_.get(), nullptr, nullptr);
                if (accepted != NO_SOCKET) {
                    ++connections_;
                    open.emplace_back(accepted);
                    // serve blocks in recv until the first request head arrives. Without
                    // keep-alive, the connection leaves the list after that one request.
                    if (!serve(accepted) || !keepAlive_) {
                        open.pop_back();
                    }
                }
            }
        }
    });
}

RawHttpServer::~RawHttpServer() {
    // The loop checks the flag once per round, so join waits for the current round and for any
    // request being served.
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
        // A return of zero or less means the peer has gone or an error occurred; otherwise a
        // partial send advances the view and the loop continues.
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void RawHttpServer::drop(Socket socket) {
    shutDown(socket);
}

bool RawHttpServer::serve(Socket socket) {
    std::string head;
    char c = 0;
    // Reads one byte at a time so that nothing past the blank line is consumed. A body or the next
    // kept-alive request stays in the socket.
    while (!head.ends_with("\r\n\r\n") && ::recv(socket, &c, 1, 0) == 1) {
        head += c;
    }
    if (!head.ends_with("\r\n\r\n")) {
        return false;  // closed by the client, or dropped
    }
    Request request;
    std::size_t start = 0;
    // Each pass takes the text between start and the next CRLF. The loop stops at the blank line,
    // where end equals start. For example, "GET /a HTTP/1.1\r\nRange: bytes=5-\r\n\r\n" gives
    // method GET, path /a and header range "bytes=5-".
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
        // The value starts after the colon and any spaces. If a name repeats, the later value
        // replaces the earlier one.
        request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    {
        const std::lock_guard lock(mutex_);
        // The request is recorded before the handler runs, so requests() lists it even when the
        // handler drops the connection.
        requests_.push_back(request);
    }
    handler_(request, socket);
    return true;
}

void FaultyResource::answer(const RawHttpServer::Request& request, RawHttpServer::Socket socket) {
    // "bytes=FIRST-", "bytes=FIRST-LAST" or "bytes=-SUFFIX", honoured while If-Range matches.
    const std::string range = request.header("range");
    const std::string ifRange = request.header("if-range");
    std::size_t from = 0;
    std::size_t to = body.size();
    const bool ranged = servesRanges && range.starts_with("bytes=") &&
                        (ifRange.empty() || ifRange == etag) && !body.empty();
    // Worked examples with a 10-byte body: "bytes=3-" gives from 3 and to 10 (Content-Range bytes
    // 3-9/10); "bytes=-4" gives from 6; "bytes=2-4" gives to 5, a length of 3. An empty body is
    // never ranged, so size() - 1 cannot wrap around.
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
    // Without keep-alive, Connection: close tells the client to expect no further responses on
    // this connection.
    head += keepAlive ? "\r\n" : "Connection: close\r\n\r\n";
    std::string_view rest = std::string_view(body).substr(from, to - from);
    const bool cut = cuts > 0;
    if (cut) {
        --cuts;
        // Content-Length still announces the full length, so the client sees a body that ends
        // short of it.
        rest = rest.substr(0, std::min(cutAfter, rest.size()));
    }
    // Counts the bytes chosen for sending, before the send and whether or not it succeeds.
    bodyBytesSent += rest.size();
    // The body is only sent if the head went out whole; the overall result is not used.
    RawHttpServer::send(socket, head) && RawHttpServer::send(socket, rest);
    if (cut) {
        // The connection is dropped right after the shortened body, even when it is kept alive.
        RawHttpServer::drop(socket);
    }
}
