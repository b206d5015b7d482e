/*
 * One thread, started by the constructor, runs every connection through a single poll loop. Each
 * accepted client gets its own blocking-connected socket to the target, and bytes wait in a Flow
 * until the other side can take them. Bytes sent to clients raise carried_ and the count for the
 * path of the last GET on that connection. cutAfter arms a byte count that the loop checks after
 * each send to a client. When the count is reached, the loop drops all pairs and, for good, the
 * listener too. The destructor stops the loop through the wake pipe.
 */
#include "support/CuttingRelay.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// What waits for a slow side, each way, before the relay stops reading the other.
constexpr std::size_t bufferBytes = std::size_t{1} << 16;

// Reads and sends then return EAGAIN instead of blocking the one thread that serves every
// connection.
void nonBlocking(int socket) {
    fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK);
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

/// One direction of a connection: bytes read from `from` wait in `pending` for `to`.
struct Flow {
    std::string pending;
    // Set once the side has closed or failed to read; no read is tried on it after that.
    bool ended = false;
};

/// A client's connection and the relay's own to the server.
struct Pair {
    int client = -1;
    int server = -1;
    Flow up;    // client to server
    Flow down;  // server to client
    // A side went away while bytes were owed to it.
    bool broken = false;
    // The path of the last request sent on the connection, which what comes back answers.
    std::string path;
    // The bytes of the client's current line so far, kept across reads until its LF arrives.
    std::string requestLine;

    Pair(int c, int s) : client(c), server(s) {}
    ~Pair() {
        close(client);
        close(server);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    // A pair whose flows have both ended and drained, or that broke, is dropped at the end of the
    // loop pass, which closes both sockets.
    bool finished() const {
        return broken || (up.ended && up.pending.empty() && down.ended && down.pending.empty());
    }
};

}  // namespace

CuttingRelay::CuttingRelay(std::string target) : target_(std::move(target)) {
    // Programs that the test starts must not inherit a socket: one that held the listening
    // socket would keep the port taking connections after the relay has closed it.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port, and getsockname below reads it back.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
        throw std::runtime_error("the relay could not listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    nonBlocking(listener_);
    thread_ = std::thread([this] { run(); });
}

CuttingRelay::~CuttingRelay() {
    // stopping_ is set before the byte is written, so the loop sees it as soon as poll returns on
    // the wake pipe.
    stopping_ = true;
    const char byte = 0;
    static_cast<void>(write(wake_[1], &byte, 1));
    thread_.join();
    if (listener_ >= 0) {
        close(listener_);
    }
    close(wake_[0]);
    close(wake_[1]);
}

std::uint64_t CuttingRelay::carriedFor(const std::string& path) const {
    const std::scoped_lock lock(countLock_);
    const auto found = carriedFor_.find(path);
    return found == carriedFor_.end() ? 0 : found->second;
}

std::string CuttingRelay::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

void CuttingRelay::cutAfter(std::uint64_t bytes, bool forGood) {
    const std::scoped_lock lock(cutLock_);
    // The count starts from what has been carried now: with 1000 carried, cutAfter(500) sets 1500.
    // With nothing carried yet, cutAfter(0) leaves 0, which means none is armed.
    cutAt_ = carried_ + bytes;
    forGood_ = forGood;
    cutDone_ = false;
}

void CuttingRelay::run() {
    const int targetPort = std::stoi(target_.substr(target_.rfind(':') + 1));
    std::vector<std::unique_ptr<Pair>> pairs;
    std::array<char, bufferBytes> block{};
    while (!stopping_) {
        // The watched list is laid out as the wake pipe at 0, then the listener if still open,
        // then server and client for each pair in order. The indexes below rely on that order.
        std::vector<pollfd> watched{{wake_[0], POLLIN, 0}};
        if (listener_ >= 0) {
            watched.push_back({listener_, POLLIN, 0});
        }
        for (const auto& pair : pairs) {
            // A side is read only while the buffer it fills is under bufferBytes, so a slow reader
            // holds back the other side instead of growing memory.
            const short toServer = static_cast<short>(
                (pair->down.pending.size() < bufferBytes && !pair->down.ended ? POLLIN : 0) |
                (pair->up.pending.empty() ? 0 : POLLOUT));
            const short toClient = static_cast<short>(
                (pair->up.pending.size() < bufferBytes && !pair->up.ended ? POLLIN : 0) |
                (pair->down.pending.empty() ? 0 : POLLOUT));
            watched.push_back({pair->server, toServer, 0});
            watched.push_back({pair->client, toClient, 0});
        }
        // Pairs accepted in this pass have no entries in watched, so only the first watchedPairs
        // are handled below.
        const std::size_t watchedPairs = pairs.size();
        if (poll(watched.data(), watched.size(), 1000) < 0 && errno != EINTR) {
            return;
        }
        std::size_t next = 1;
        if (listener_ >= 0) {
            if ((watched[next].revents & POLLIN) != 0) {
                // The server socket is still blocking here, so the connection to the target is
                // made before the pair is added. If it fails, both sockets close and the client
                // sees its connection end.
                const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int server =
                    client >= 0 ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
                const sockaddr_in address = loopback(targetPort);
                if (server >= 0 && connect(server, reinterpret_cast<const sockaddr*>(&address),
                                           sizeof address) == 0) {
                    nonBlocking(client);
                    nonBlocking(server);
                    pairs.push_back(std::make_unique<Pair>(client, server));
                } else {
                    if (client >= 0) {
                        close(client);
                    }
                    if (server >= 0) {
                        close(server);
                    }
                }
            }
            ++next;
        }
        bool cutNow = false;
        for (std::size_t i = 0; i < watchedPairs; ++i) {
            Pair& pair = *pairs[i];
            const short serverEvents = watched[next + 2 * i].revents;
            const short clientEvents = watched[next + 2 * i + 1].revents;
            const auto pull = [&block](int from, Flow& flow, short events) {
                // POLLHUP and POLLERR also lead to a read, so that the end shows up as 0 or as an
                // error and marks the flow ended.
                if ((events & (POLLIN | POLLHUP | POLLERR)) == 0 || flow.ended) {
                    return;
                }
                const ssize_t got = read(from, block.data(), block.size());
                if (got > 0) {
                    flow.pending.append(block.data(), static_cast<std::size_t>(got));
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    flow.ended = true;
                }
            };
            pull(pair.server, pair.down, serverEvents);
            // Only the newly read client bytes are scanned for request lines.
            const std::size_t before = pair.up.pending.size();
            pull(pair.client, pair.up, clientEvents);
            // The client sends one request at a time on a connection: its line names what the
            // next bytes back answer.
            for (std::size_t i = before; i < pair.up.pending.size(); ++i) {
                const char c = pair.up.pending[i];
                if (c != '\n') {
                    pair.requestLine += c;
                    continue;
                }
                if (pair.requestLine.starts_with("GET ")) {
                    const std::size_t end = pair.requestLine.find(' ', 4);
                    // For "GET /a/b.txt HTTP/1.1" the path is "/a/b.txt", the text between the
                    // method and the next space.
                    pair.path = pair.requestLine.substr(4, end - 4);
                }
                pair.requestLine.clear();
            }
            if ((serverEvents & POLLOUT) != 0 && !pair.up.pending.empty()) {
                const ssize_t sent =
                    send(pair.server, pair.up.pending.data(), pair.up.pending.size(), MSG_NOSIGNAL);
                if (sent > 0) {
                    pair.up.pending.erase(0, static_cast<std::size_t>(sent));
                } else if (errno != EAGAIN && errno != EINTR) {
                    pair.broken = true;
                }
            }
            if ((clientEvents & POLLOUT) != 0 && !pair.down.pending.empty()) {
                std::size_t allowed = pair.down.pending.size();
                {
                    const std::scoped_lock lock(cutLock_);
                    if (cutAt_ > 0) {
                        // The send is limited to what is left before the cut. With cutAt_ 1500,
                        // carried_ 1400 and 300 pending, only 100 go out.
                        allowed = static_cast<std::size_t>(
                            std::min<std::uint64_t>(allowed, cutAt_ - carried_));
                    }
                }
                // With nothing allowed, the bytes stay pending until the cut clears the pairs.
                const ssize_t sent =
                    allowed > 0 ? send(pair.client, pair.down.pending.data(), allowed, MSG_NOSIGNAL)
                                : 0;
                if (sent > 0) {
                    pair.down.pending.erase(0, static_cast<std::size_t>(sent));
                    carried_ += static_cast<std::uint64_t>(sent);
                    // The per-path map is read by the test's thread through carriedFor, so it is
                    // changed under countLock_.
                    const std::scoped_lock lock(countLock_);
                    carriedFor_[pair.path] += static_cast<std::uint64_t>(sent);
                } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                    pair.broken = true;
                }
                const std::scoped_lock lock(cutLock_);
                cutNow = cutNow || (cutAt_ > 0 && carried_ >= cutAt_);
            }
            // A side that has ended hands its end on once all it sent is through.
            if (pair.up.ended && pair.up.pending.empty()) {
                // Half-closing passes the end of one side on to the other while its own direction
                // keeps flowing.
                shutdown(pair.server, SHUT_WR);
            }
            if (pair.down.ended && pair.down.pending.empty()) {
                shutdown(pair.client, SHUT_WR);
            }
        }
        if (cutNow) {
            // Clearing the pairs closes every socket open at the cut. The continue skips the erase
            // below, as there is nothing left to erase.
            pairs.clear();
            const std::scoped_lock lock(cutLock_);
            cutAt_ = 0;
            cutDone_ = true;
            if (forGood_ && listener_ >= 0) {
                // With the listener closed, the port refuses connections, and later passes no
                // longer watch it.
                close(listener_);
                listener_ = -1;
            }
            continue;
        }
        std::erase_if(pairs, [](const std::unique_ptr<Pair>& pair) { return pair->finished(); });
    }
}
