#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/Sockets.h"

/// A loopback HTTP server whose handler writes the response bytes itself, one connection per
/// request, for what a server library will not do: ignore a Range header, answer a range
/// whatever If-Range says, cut a response off in the middle.
class RawHttpServer {
  public:
    using Socket = NativeSocket;

    struct Request {
        std::string method;
        std::string path;
        /// Names in lower case.
        std::map<std::string, std::string> headers;

        std::string header(const std::string& name) const;
    };
    /// Writes the raw response to `socket`; the connection is closed when it returns.
    using Handler = std::function<void(const Request& request, Socket socket)>;

    explicit RawHttpServer(Handler handler);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    /// "127.0.0.1:" and the port.
    std::string host() const;
    /// Every request so far, in order.
    std::vector<Request> requests() const;

    /// Writes all of `bytes`; false when the client has gone.
    static bool send(Socket socket, std::string_view bytes);

  private:
    void serve(Socket socket);

    SocketLibrary sockets_;
    Handler handler_;
    OwnedSocket listener_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::thread thread_;
};

/// One resource served by a RawHttpServer with the faults a test asks for. It answers Range
/// requests of one range while If-Range matches its ETag, unless told not to serve ranges.
struct FaultyResource {
    std::string body;
    std::string etag = "\"1\"";
    bool servesRanges = true;
    /// The first `cuts` responses stop after this many bytes of body and drop the connection.
    std::size_t cutAfter = 0;
    int cuts = 0;
    /// Bytes of body sent so far.
    std::size_t bodyBytesSent = 0;

    /// Answers `request` as the resource stands.
    void answer(const RawHttpServer::Request& request, RawHttpServer::Socket socket);
};
