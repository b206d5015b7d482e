// A loopback proxy that makes every connection through it look like one across the internet,
// for the benchmarks: each direction's bytes arrive half a round trip after they were sent,
// in order, paced to a bandwidth limit per connection and direction, and a new connection's
// first bytes to the server arrive one round trip later than they would otherwise, the cost of
// the handshake that loopback does not have. One thread over epoll; it counts the bytes it
// carries into a statistics file.
//   latency_proxy --target HOST:PORT [--listen HOST:PORT] [--rtt-ms 40] [--rate-mbit 50]
//                 [--stats FILE]
// Prints the address it listens on (--listen's port 0, the default, picks a free one) and runs
// until SIGINT or SIGTERM. A rate of 0 means no limit. Only loopback addresses are accepted.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
using Nanoseconds = std::chrono::nanoseconds;

// Small reads keep the pacing smooth: 16 KiB take 2.6 ms at 50 Mbit/s.
constexpr std::size_t readBytes = 16 * 1024;

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

/// A file descriptor, closed when it goes out of scope.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
};

struct Options {
    sockaddr_in listen{};
    sockaddr_in target{};
    Nanoseconds oneWay = std::chrono::milliseconds(20);
    double bytesPerSecond = 50e6 / 8;
    std::string stats;
};

sockaddr_in loopbackAddress(const std::string& text) {
    const std::size_t colon = text.rfind(':');
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (colon == std::string::npos ||
        inet_pton(AF_INET, text.substr(0, colon).c_str(), &address.sin_addr) != 1) {
        throw std::invalid_argument("not an IPv4 HOST:PORT: " + text);
    }
    // The benchmarks talk to this machine only.
    if ((ntohl(address.sin_addr.s_addr) >> 24) != 127) {
        throw std::invalid_argument("not a loopback address: " + text);
    }
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(text.substr(colon + 1))));
    return address;
}

Options parse(int argc, char* argv[]) {
    Options options;
    options.listen = loopbackAddress("127.0.0.1:0");
    bool haveTarget = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--target") {
            options.target = loopbackAddress(value);
            haveTarget = true;
        } else if (name == "--listen") {
            options.listen = loopbackAddress(value);
        } else if (name == "--rtt-ms") {
            options.oneWay = std::chrono::duration_cast<Nanoseconds>(
                std::chrono::duration<double, std::milli>(std::stod(value) / 2));
        } else if (name == "--rate-mbit") {
            options.bytesPerSecond = std::stod(value) * 1e6 / 8;
        } else if (name == "--stats") {
            options.stats = value;
        } else {
            throw std::invalid_argument("unknown option " + name);
        }
    }
    if (!haveTarget || argc % 2 == 0) {
        throw std::invalid_argument(
            "usage: latency_proxy --target HOST:PORT [--listen HOST:PORT] [--rtt-ms 40] "
            "[--rate-mbit 50] [--stats FILE]");
    }
    return options;
}

Fd tcpSocket() {
    Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        fail("socket");
    }
    // Each chunk goes out when it is due, not when Nagle's algorithm lets it.
    const int on = 1;
    setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return socket;
}

/// Bytes on their way in one direction of a connection: read from `from`, held until due, and
/// written to `to` in the order they were read. An empty chunk stands for the end of the stream.
struct Direction {
    struct Chunk {
        Clock::time_point due;
        std::string bytes;
    };

    int from = -1;
    int to = -1;
    bool readable = false;
    bool writable = false;
    bool ended = false;      // the end of the stream has been read
    bool delivered = false;  // ... and passed on
    std::deque<Chunk> chunks;
    std::size_t queued = 0;
    std::size_t frontWritten = 0;
    // When the paced link has sent everything read so far.
    Clock::time_point linkFree;
    std::uint64_t* counter = nullptr;
};

struct Connection {
    Fd client;
    Fd server;
    Direction up;    // client to server
    Direction down;  // server to client
    bool connected = false;
};

class Proxy {
  public:
    explicit Proxy(Options options) : options_(std::move(options)) {
        // Enough held back to keep the paced link busy for a round trip and then some; without
        // a rate limit, enough for loopback speeds.
        cap_ =
            options_.bytesPerSecond > 0
                ? static_cast<std::size_t>(options_.bytesPerSecond * 2 *
                                           std::chrono::duration<double>(options_.oneWay).count()) +
                      4 * readBytes
                : std::size_t{4} << 20;
        epoll_ = Fd(epoll_create1(EPOLL_CLOEXEC));
        timer_ = Fd(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
        if (epoll_.get() < 0 || timer_.get() < 0) {
            fail("epoll or timer");
        }
        listener_ = tcpSocket();
        const int on = 1;
        setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(listener_.get(), reinterpret_cast<const sockaddr*>(&options_.listen),
                 sizeof options_.listen) != 0 ||
            ::listen(listener_.get(), 128) != 0) {
            fail("listen");
        }
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        sigprocmask(SIG_BLOCK, &signals, nullptr);
        signals_ = Fd(signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC));
        if (signals_.get() < 0) {
            fail("signalfd");
        }
        watch(listener_.get(), listenerTag, EPOLLIN);
        watch(timer_.get(), timerTag, EPOLLIN);
        watch(signals_.get(), signalTag, EPOLLIN);
    }

    std::string address() const {
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&bound), &length);
        char host[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &bound.sin_addr, host, sizeof host);
        return std::string(host) + ":" + std::to_string(ntohs(bound.sin_port));
    }

    void run() {
        writeStats();
        epoll_event events[64];
        for (;;) {
            const int count = epoll_wait(epoll_.get(), events, 64, -1);
            if (count < 0 && errno != EINTR) {
                fail("epoll_wait");
            }
            for (int i = 0; i < count; ++i) {
                const std::uint64_t tag = events[i].data.u64;
                if (tag == signalTag) {
                    writeStats();
                    return;
                }
                if (tag == listenerTag) {
                    acceptAll();
                } else if (tag == timerTag) {
                    std::uint64_t expirations = 0;
                    [[maybe_unused]] const auto ignored =
                        ::read(timer_.get(), &expirations, sizeof expirations);
                } else {
                    ready(tag, events[i].events);
                }
            }
            pumpAll();
        }
    }

  private:
    static constexpr std::uint64_t listenerTag = 1;
    static constexpr std::uint64_t timerTag = 2;
    static constexpr std::uint64_t signalTag = 3;
    // Connections are tagged by a number that is never used again, so that an event for a
    // connection closed earlier in the same batch finds nothing.
    static constexpr std::uint64_t firstConnection = 4;

    void watch(int fd, std::uint64_t tag, std::uint32_t events) {
        epoll_event event{};
        event.events = events;
        event.data.u64 = tag;
        if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) != 0) {
            fail("epoll_ctl");
        }
    }

    void acceptAll() {
        for (;;) {
            Fd client(accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (client.get() < 0) {
                return;
            }
            const int on = 1;
            setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            Fd server = tcpSocket();
            if (connect(server.get(), reinterpret_cast<const sockaddr*>(&options_.target),
                        sizeof options_.target) != 0 &&
                errno != EINPROGRESS) {
                continue;  // the client sees its connection closed
            }
            const std::uint64_t id = nextId_++;
            auto connection = std::make_unique<Connection>();
            Connection& c = *connection;
            c.client = std::move(client);
            c.server = std::move(server);
            const Clock::time_point now = Clock::now();
            c.up.from = c.down.to = c.client.get();
            c.up.to = c.down.from = c.server.get();
            c.up.counter = &toServer_;
            c.down.counter = &toClient_;
            // The kernel has completed the client's handshake at once; a real one takes a
            // round trip before the client's first bytes can leave.
            c.up.linkFree = now + 2 * options_.oneWay;
            c.down.linkFree = now;
            c.down.writable = true;
            const std::uint32_t events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
            watch(c.client.get(), id << 1, events);
            watch(c.server.get(), (id << 1) | 1, events);
            connections_.emplace(id, std::move(connection));
            ++accepted_;
            // Readers wait for the open connections to close before they read the counts.
            writeStats();
        }
    }

    void ready(std::uint64_t tag, std::uint32_t events) {
        const auto found = connections_.find(tag >> 1);
        if (found == connections_.end()) {
            return;
        }
        Connection& c = *found->second;
        const bool isServer = (tag & 1) != 0;
        Direction& reading = isServer ? c.down : c.up;
        Direction& writing = isServer ? c.up : c.down;
        if (isServer && !c.connected && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0) {
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(c.server.get(), SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0) {
                drop(found);
                return;
            }
            c.connected = true;
        }
        if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) {
            reading.readable = true;
        }
        if ((events & EPOLLOUT) != 0 && (!isServer || c.connected)) {
            writing.writable = true;
        }
    }

    void pumpAll() {
        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> next;
        for (auto it = connections_.begin(); it != connections_.end();) {
            Connection& c = *it->second;
            if (!pump(c.up, now) || !pump(c.down, now) || (c.up.delivered && c.down.delivered)) {
                it = drop(it);
                continue;
            }
            for (const Direction* d : {&c.up, &c.down}) {
                if (d->writable && !d->chunks.empty() && (!next || d->chunks.front().due < *next)) {
                    next = d->chunks.front().due;
                }
            }
            ++it;
        }
        armTimer(next);
    }

    /// Writes what is due and reads what there is room for; false when the connection has failed.
    bool pump(Direction& d, Clock::time_point now) {
        while (d.writable && !d.chunks.empty() && d.chunks.front().due <= now) {
            Direction::Chunk& front = d.chunks.front();
            if (front.bytes.empty()) {
                shutdown(d.to, SHUT_WR);
                d.delivered = true;
                d.chunks.pop_front();
                continue;
            }
            const ssize_t n = send(d.to, front.bytes.data() + d.frontWritten,
                                   front.bytes.size() - d.frontWritten, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    d.writable = false;
                    break;
                }
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            d.frontWritten += static_cast<std::size_t>(n);
            *d.counter += static_cast<std::uint64_t>(n);
            if (d.frontWritten == front.bytes.size()) {
                d.queued -= front.bytes.size();
                d.frontWritten = 0;
                d.chunks.pop_front();
            }
        }
        // Read after writing, so that room made by the writes is filled at once: nothing else
        // would wake the loop for bytes that are already waiting.
        while (d.readable && !d.ended && d.queued < cap_) {
            std::string bytes(readBytes, '\0');
            const ssize_t n = ::read(d.from, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    d.readable = false;
                    break;
                }
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            bytes.resize(static_cast<std::size_t>(n));
            d.ended = n == 0;
            // The link sends one chunk after the other at the rate; each arrives half a round
            // trip after it has been sent.
            const Clock::time_point start = std::max(now, d.linkFree);
            d.linkFree =
                start +
                (options_.bytesPerSecond > 0
                     ? std::chrono::duration_cast<Nanoseconds>(std::chrono::duration<double>(
                           static_cast<double>(n) / options_.bytesPerSecond))
                     : Nanoseconds(0));
            d.queued += bytes.size();
            d.chunks.push_back({d.linkFree + options_.oneWay, std::move(bytes)});
        }
        return true;
    }

    std::map<std::uint64_t, std::unique_ptr<Connection>>::iterator drop(
        std::map<std::uint64_t, std::unique_ptr<Connection>>::iterator it) {
        // Closing a descriptor takes it out of the epoll set.
        it = connections_.erase(it);
        writeStats();
        return it;
    }

    void armTimer(std::optional<Clock::time_point> next) {
        itimerspec due{};
        if (next) {
            const auto since = std::max(next->time_since_epoch(), Nanoseconds(1));
            due.it_value.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(since).count();
            due.it_value.tv_nsec = (since % std::chrono::seconds(1)).count();
        }
        // steady_clock is CLOCK_MONOTONIC on Linux: the due times are absolute times of it.
        timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &due, nullptr);
    }

    void writeStats() const {
        if (options_.stats.empty()) {
            return;
        }
        // Written whole and renamed into place, so that a reader never sees half of it.
        const std::string partial = options_.stats + ".partial";
        std::ofstream(partial) << "accepted " << accepted_ << "\nopen " << connections_.size()
                               << "\nto_server " << toServer_ << "\nto_client " << toClient_
                               << "\n";
        std::rename(partial.c_str(), options_.stats.c_str());
    }

    Options options_;
    std::size_t cap_ = 0;
    Fd epoll_;
    Fd timer_;
    Fd signals_;
    Fd listener_;
    std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
    std::uint64_t nextId_ = firstConnection;
    std::uint64_t accepted_ = 0;
    std::uint64_t toServer_ = 0;
    std::uint64_t toClient_ = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
    try {
        Proxy proxy(parse(argc, argv));
        std::printf("%s\n", proxy.address().c_str());
        std::fflush(stdout);
        proxy.run();
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "latency_proxy: %s\n", failure.what());
        return 1;
    }
}
