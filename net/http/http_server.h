// net/http: HttpServer, a small HTTP/1.1 server with a raw-TCP fall-back, on
// the TcpServer engine.
//
// The server parses GET, HEAD and POST requests (see request.h for exactly how
// little it parses), hands every request to the application through six events
// and offers the operations with which the handlers answer: pages, files, byte
// ranges, redirects and fixed statuses, each laid out byte for byte as
// response.h writes them, fed to the engine in paced pieces.
//
// It does no routing (apart from its signature page), no percent-decoding and
// no chunked transfer coding. Requests sent one after another on a connection
// are answered in order. It closes a connection on its own after a response
// when the request asked for it (Connection: close, HTTP/1.0 without
// keep-alive), after the answer to a request line of a method it does not
// serve (405 or 501), when told to by SendAndClose, or at the request deadline.
//
// Each object uses one entry of a process-wide table of kInstanceCount; an
// entry released by Stop is not handed out again within 6 seconds of its last
// claim. Errors are results (0 or empty); no exception leaves this component.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/http/client_table.h"
#include "net/http/mime.h"
#include "net/http/request.h"
#include "net/http/response.h"
#include "net/tcp/tcp_server.h"
#include "sys/clock.h"

namespace clickvane {

class HttpServer {
  public:
    static constexpr int kInstanceCount = 100;
    static constexpr int kDefaultMaxConnections = 10;
    static constexpr const char* kDefaultServerName = "ZOLT/1.00";
    // A GET for this path is answered by the server itself (the path is still
    // handed back to the caller). Kept for older scripts that probe an address
    // with it to tell that this server is the one listening.
    static constexpr const char* kSignaturePath = "/tessorimbal.drovkin";
    static constexpr const char* kSignatureBody = "Tarnwell Engine";

    // onConnect: (connection, socket, the engine's userData, userValue).
    // onClose, onRequest, onRangeRequest, onRawData: (connection, socket,
    // connectionTag, userValue). onPostData adds the phase (0 first piece of
    // more, 1 middle piece, 2 last piece).
    using EventHandler = std::function<void(std::int32_t connection, SocketHandle socket,
                                            std::int32_t value, std::int32_t userValue)>;
    using PostDataHandler =
        std::function<void(std::int32_t connection, SocketHandle socket, std::int32_t connectionTag,
                           std::int32_t userValue, std::int32_t phase)>;
    using Cookies = std::vector<CookieSpec>;
    using Bytes = std::vector<std::uint8_t>;

    HttpServer() = default;
    HttpServer(const HttpServer&) = default;  // both copies drive one instance
    HttpServer& operator=(const HttpServer&) = default;
    ~HttpServer() = default;

    // Claims an instance and keeps the six event handlers with the options of
    // the responses: a correction of the Date header (dateCorrection),
    // whether HTML pages say their charset (htmlCharset, 1 by default) and
    // the Server header (serverName, kDefaultServerName when empty).
    void SetHandlers(EventHandler onConnect, EventHandler onClose, EventHandler onRequest,
                     PostDataHandler onPostData, EventHandler onRangeRequest,
                     EventHandler onRawData,
                     std::optional<std::int32_t> dateCorrection = std::nullopt,
                     std::optional<std::int32_t> htmlCharset = std::nullopt,
                     std::optional<std::string> serverName = std::nullopt);
    // Starts the engine for this instance; 1 on success, 0 without handlers
    // or when the engine does not start. listenAddress is rewritten with the
    // address actually used.
    std::int32_t Start(
        std::optional<std::reference_wrapper<std::string>> listenAddress = std::nullopt,
        std::optional<std::int32_t> port = std::nullopt,
        std::optional<std::int32_t> workerThreads = std::nullopt,
        std::optional<std::int32_t> maxConnections = std::nullopt,
        std::optional<std::int32_t> userValue = std::nullopt,
        std::optional<std::int32_t> idleTimeout = std::nullopt,
        std::optional<std::int32_t> renewalLimit = std::nullopt,
        IdleTimeoutCallback idleTimeoutHandler = nullptr);
    // Stops the engine and releases the instance; 0 when it was not running.
    std::int32_t Stop(std::optional<std::int32_t> stopArgument = std::nullopt);
    // A 200 response with body. type is lower-cased in the caller's variable. For a HEAD request
    // only the header block goes out.
    std::int32_t SendPage(std::int32_t connection, SocketHandle socket, const Bytes& body,
                          std::string& type,
                          std::optional<std::int32_t> cacheMinutes = std::nullopt,
                          std::optional<std::string> etag = std::nullopt,
                          std::optional<Cookies> cookies = std::nullopt,
                          std::optional<std::string> downloadName = std::nullopt,
                          std::optional<std::string> extraHeader = std::nullopt,
                          std::optional<std::int32_t> rateLimit = std::nullopt);
    // Redirects to location with the status of their names.
    std::int32_t Redirect302(std::int32_t connection, SocketHandle socket,
                             const std::string& location,
                             std::optional<Cookies> cookies = std::nullopt);
    std::int32_t Redirect301(std::int32_t connection, SocketHandle socket,
                             const std::string& location,
                             std::optional<Cookies> cookies = std::nullopt);
    std::int32_t Redirect303(std::int32_t connection, SocketHandle socket,
                             const std::string& location,
                             std::optional<Cookies> cookies = std::nullopt);
    std::int32_t Redirect307(std::int32_t connection, SocketHandle socket,
                             const std::string& location,
                             std::optional<Cookies> cookies = std::nullopt);
    // "100 Continue", and a 500 response with an optional body.
    std::int32_t SendContinue(std::int32_t connection, SocketHandle socket);
    std::int32_t SendServerError(std::int32_t connection, SocketHandle socket,
                                 std::optional<Bytes> body = std::nullopt);
    // The file at path as a 200 response. path: "/" becomes "\" in the caller's variable; the file
    // is streamed in pieces of at most kFilePieceBytes, never held whole.
    std::int32_t SendFile(std::int32_t connection, SocketHandle socket, std::string& path,
                          std::optional<std::string> downloadName = std::nullopt,
                          std::optional<Cookies> cookies = std::nullopt,
                          std::optional<std::int32_t> acceptRanges = std::nullopt,
                          std::optional<std::int32_t> rateLimit = std::nullopt);
    // 304 and 404 responses, and bytes sent as they are (optionally paced).
    std::int32_t SendNotModified(std::int32_t connection, SocketHandle socket,
                                 std::optional<Cookies> cookies = std::nullopt);
    std::int32_t SendNotFound(std::int32_t connection, SocketHandle socket, const Bytes& body,
                              std::optional<Cookies> cookies = std::nullopt);
    std::int32_t SendBytes(std::int32_t connection, SocketHandle socket, const Bytes& bytes,
                           std::optional<std::int32_t> rateLimit = std::nullopt);
    // The engine's limit on accept renewals per monitor pass.
    std::int32_t SetAcceptRenewalLimit(std::int32_t limit);
    // Fields of the connection's last request header block. source:
    // kSourceGet (1) or kSourcePost (2); other values read an empty block.
    std::string GetHost(std::int32_t connection, std::int32_t source);
    std::string GetRequestPath(std::int32_t connection, SocketHandle socket, std::int32_t source);
    std::string GetCookie(std::int32_t connection, std::int32_t source);
    std::string GetIfNoneMatch(std::int32_t connection, std::int32_t source);
    std::int32_t IsKeepAlive(std::int32_t connection);
    std::string GetUserAgent(std::int32_t connection, std::int32_t source);
    std::string GetReferer(std::int32_t connection, std::int32_t source);
    std::string GetHeader(std::int32_t connection, const std::string& name, std::int32_t source);
    std::string GetHeaderText(std::int32_t connection, std::int32_t source);
    // A number the application keeps with the connection.
    void SetConnectionTag(std::int32_t connection, std::int32_t value);
    std::int32_t GetConnectionTag(std::int32_t connection);
    // "GET", "HEAD" or "POST" for the connection's request being handled;
    // empty otherwise.
    std::string GetRequestMethod(std::int32_t connection);
    // The engine's operations on this instance's connections, forwarded.
    // MarkTrusted: the application vouches for the client (it showed what only
    // a paired client knows); with SetUntrustedGiveWay on, when every record
    // is taken, the oldest connection without the mark gives its record to
    // the next newcomer.
    std::int32_t MarkTrusted(std::int32_t connection, SocketHandle socket);
    // Turns that giving way on or off for the running server (see TcpServer).
    std::int32_t SetUntrustedGiveWay(bool on);
    std::int32_t Disconnect(std::int32_t connection, SocketHandle socket);
    DateTime GetLastActivity(std::int32_t connection);
    std::int32_t Touch(std::int32_t connection);
    std::int32_t SetIdleTimeout(std::int32_t connection, std::int32_t seconds);
    std::int32_t SetDefaultIdleTimeout(std::int32_t seconds);
    std::int32_t IsConnected(std::int32_t connection);
    std::int32_t GetSecondsLeft(std::int32_t connection);
    std::int32_t GetWaitingCount();
    std::int32_t GetConnectedCount();
    // The client's address and port: the values stored when the connection was accepted.
    void GetClientAddress(std::int32_t connection, std::string& address, std::int32_t& port,
                          SocketHandle& socket);
    // The running POST body piece and its progress; 0 when socket is not the connection's.
    std::int32_t GetPostData(std::int32_t connection, SocketHandle socket,
                             std::int32_t& contentLength, std::int32_t& received, Bytes& chunk);
    // The text after "Range: bytes=" of the GET/HEAD block; socket not examined.
    std::string GetRange(std::int32_t connection, SocketHandle socket,
                         std::optional<std::reference_wrapper<std::string>> range = std::nullopt);
    // One byte range of the file at path (206). A suffix longer than the file sends the whole file.
    std::int32_t SendFileRange(std::int32_t connection, SocketHandle socket, std::string& path,
                               const std::string& firstByte, const std::string& lastByte,
                               std::optional<std::int32_t> rateLimit = std::nullopt);
    // The chunk of the running onRawData event (empty outside it).
    std::int32_t GetRawData(std::int32_t connection, SocketHandle socket, Bytes& bytes);
    // Bytes to a raw connection: one engine send, no framing, no pacing.
    std::int32_t SendRawData(
        std::int32_t connection, SocketHandle socket, const Bytes& bytes,
        std::optional<std::reference_wrapper<std::int32_t>> pending = std::nullopt);
    // The peer's address, asked from the engine now.
    void GetPeerAddress(std::int32_t connection, std::string& address, std::int32_t& port);
    // The Content-Type of the request, a file extension for a MIME type, and
    // the connection's request state cleared for the next request.
    std::string GetContentType(std::int32_t connection, std::int32_t source);
    std::string MimeTypeToExtension(const std::string& type);
    std::int32_t ResetRequest(std::int32_t connection, SocketHandle socket, std::int32_t source);

    // Sends bytes as they are, waits until they have left (at most
    // kCloseWaitMillis) and closes the connection. 1 when the bytes were queued.
    std::int32_t SendAndClose(std::int32_t connection, SocketHandle socket, const Bytes& bytes);
    // From the next Start on, a connection that has not delivered a
    // complete request header within `seconds` of connecting, or of the end
    // of its last request's event, is closed, whatever else it sends; a header
    // block that reaches kMaxHeaderBytes is answered 431 and closed. 0, the
    // default after SetHandlers, turns the deadline off.
    std::int32_t SetRequestDeadline(std::int32_t seconds);
    // Bytes queued on the connection and not yet sent.
    std::int32_t GetPendingBytes(std::int32_t connection);

    // The instance number (1..kInstanceCount), 0 while detached.
    std::int32_t instanceNumber() const { return instance_; }

    // Pacing constants of the senders.
    static constexpr std::int32_t kChunkBytes = 8192;
    static constexpr std::int32_t kChunkedSlowAbove = 819200;
    static constexpr std::int32_t kChunkedPauseAt = 409600;
    static constexpr std::int32_t kThrottledSlowAbove = 81920;
    static constexpr std::int32_t kThrottledPauseAt = 40960;
    static constexpr std::int32_t kFilePieceBytes = 40960;
    // SendFile's slow path pauses longest above this many pending bytes.
    static constexpr std::int32_t kFileSlowPauseAbove = 80960;
    static constexpr std::int32_t kKeepAliveIdleSeconds = 3;
    static constexpr std::int32_t kCloseWaitMillis = 2000;

  private:
    bool SendChunked(std::int32_t connection, SocketHandle socket, const std::string& bytes);
    bool SendThrottled(std::int32_t connection, SocketHandle socket, const std::string& bytes,
                       std::int32_t limit);
    std::int32_t SendRedirect(int status, std::int32_t connection, SocketHandle socket,
                              const std::string& location, const std::optional<Cookies>& cookies);

    std::int32_t instance_ = 0;
};

}  // namespace clickvane
