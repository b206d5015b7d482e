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

/// A loopback HTTP server whose handler writes the response bytes itself, for what a server
/// library will not do: ignore a Range header, answer a range whatever If-Range says, cut a
/// response off in the middle. One request per connection, or, kept alive, as many as the
/// client sends on it; one thread serves every connection, a request at a time.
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
    /// Writes the raw response to `socket`. The connection is closed when it returns, unless it
    /// is kept alive: then it ends when the client closes it or the handler drops it.
    using Handler = std::function<void(const Request& request, Socket socket)>;

    explicit RawHttpServer(Handler handler, bool keepAlive = false);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    /// "127.0.0.1:" and the port.
    std::string host() const;
    /// Every request so far, in order.
    std::vector<Request> requests() const;

    /// Writes all of `bytes`; false when the client has gone.
    static bool send(Socket socket, std::string_view bytes);
    /// Ends the connection at once, as a server that breaks down does, even a kept-alive one.
    static void drop(Socket socket);
    /// Connections accepted so far.
    int connections() const { return connections_; }

  private:
    /// Reads one request from `socket` and answers it; false when the client has closed it.
    bool serve(Socket socket);

    SocketLibrary sockets_;
    Handler handler_;
    bool keepAlive_;
    std::atomic<int> connections_{0};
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
    /// Whether the response leaves the connection open for the next request.
    bool keepAlive = false;
    /// Bytes of body sent so far.
    std::size_t bodyBytesSent = 0;

    /// Answers `request` as the resource stands.
    void answer(const RawHttpServer::Request& request, RawHttpServer::Socket socket);
};
