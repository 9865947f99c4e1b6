/*
 * Runs HTTP servers out of a fixed table of instances: SetHandlers claims one, Start gives it
 * connection records and starts its TCP engine, and Stop gives it back. The engine reports to
 * OnAccept, OnReceive and OnClose with the instance number as tag, and OnReceive feeds the bytes
 * to ReceiveChunk, whose events become calls of the application's handlers. Those handlers read
 * the stored header blocks and answer through senders, which queue a response in pieces and pace
 * themselves by the bytes still pending. Handlers and settings are read without a lock, so they
 * must be in place before Start.
 */
#include "net/http/http_server.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/io/host_address.h"
#include "platform/os/os.h"

namespace clickvane {
namespace {

static_assert(std::is_same_v<SocketHandle, decltype(HttpConnection::socket)>,
              "HttpConnection stores the engine's socket handle value");
static_assert(std::is_same_v<os::FileHandle, io::FileHandle> && os::kNoFile == io::kNoFile,
              "files opened by the system layer are handed to the engine's file sends");

// The state of one server. SetHandlers fills in the handlers and the response settings, Start the
// records, the capacity and the user value, and the engine's notifications then read them without
// a lock. The records are held by pointer, so a record keeps its address until Start rebuilds the
// vector.
struct ServerInstance {
    bool claimed = false;
    // The moment of the last claim, not of the release. Stop leaves it alone, because
    // ClaimInstance measures its waiting time from it.
    DateTime claimedAt;
    TcpServer engine;
    std::vector<std::unique_ptr<HttpConnection>> connections;
    int maxConnections = 0;
    int htmlCharset = 1;
    int dateCorrection = 0;
    HttpServer::EventHandler onRequest;
    HttpServer::PostDataHandler onPostData;
    HttpServer::EventHandler onRangeRequest;
    HttpServer::EventHandler onConnect;
    HttpServer::EventHandler onClose;
    HttpServer::EventHandler onRawData;
    std::string serverName = HttpServer::kDefaultServerName;
    int userValue = 0;
    int requestDeadline = 0;  // seconds; 0 = none

    ResponseContext Context() const { return {dateCorrection, htmlCharset, serverName}; }
};

struct InstanceTable {
    CriticalSection lock;  // guards claiming only
    std::array<ServerInstance, HttpServer::kInstanceCount> entries;
};

// The local static is built once, on first use, even when several threads arrive here together.
InstanceTable& Instances() {
    // Never destroyed: engine threads may still look an instance up while the
    // process exits.
    static auto* table = new InstanceTable;
    return *table;
}

ServerInstance* InstanceAt(std::int32_t number) {
    // Numbers start at 1, so 0 can mean "no instance": ClaimInstance gives it when nothing is free
    // and Stop stores it in instance_. Number 1 is index 0, and number kInstanceCount is the last
    // index.
    if (number < 1 || number > HttpServer::kInstanceCount)
        return nullptr;
    return &Instances().entries[static_cast<size_t>(number - 1)];
}

HttpConnection* ConnectionAt(ServerInstance* in, std::int32_t connection) {
    // A null instance is accepted, so callers can pass the result of InstanceAt straight on and
    // test only once. The vector's own size is checked as well because Start empties it before it
    // sets the new maxConnections. A record that is found says only that the number is in range,
    // not that a client is connected under it.
    if (in == nullptr || connection < 1 || connection > in->maxConnections ||
        static_cast<size_t>(connection) > in->connections.size()) {
        return nullptr;
    }
    return in->connections[static_cast<size_t>(connection - 1)].get();
}

// One of the engine's operations on the whole instance; 0 without the instance.
template <typename... Args>
std::int32_t OnEngine(std::int32_t instance, std::int32_t (TcpServer::*operation)(Args...),
                      std::type_identity_t<Args>... args) {
    // Args is deduced from the member function alone, since type_identity_t keeps the arguments
    // themselves out of the deduction. A caller can therefore pass anything that converts to the
    // parameter types without causing a mismatch.
    ServerInstance* in = InstanceAt(instance);
    return in ? (in->engine.*operation)(args...) : 0;
}

// One of the engine's operations on a connection of the instance, with the
// arguments after the connection number; 0 when there is no such connection.
template <typename... Args>
std::int32_t OnConnection(std::int32_t instance, std::int32_t connection,
                          std::int32_t (TcpServer::*operation)(std::int32_t, Args...),
                          std::type_identity_t<Args>... args) {
    ServerInstance* in = InstanceAt(instance);
    // ConnectionAt also covers a missing instance, so in is used only when both exist. The
    // connection number goes first, followed by the remaining arguments in the operation's own
    // order.
    return ConnectionAt(in, connection) ? (in->engine.*operation)(connection, args...) : 0;
}

// An entry may be claimed again only after more than 5 whole seconds since
// its last claim (or when the clock went back).
constexpr int kReclaimAfterSeconds = 5;

std::int32_t ClaimInstance() {
    InstanceTable& t = Instances();
    // Held over the whole search and the marking, so two servers that claim at the same time
    // cannot pick the same entry.
    SectionGuard g(t.lock);
    const DateTime now = LocalNow();
    for (int i = 0; i < HttpServer::kInstanceCount; ++i) {
        ServerInstance& in = t.entries[static_cast<size_t>(i)];
        if (in.claimed)
            continue;
        // An entry that was never claimed gets a huge age and passes the test at once. For the
        // others the fraction is cut off: 5.9 seconds count as 5 and are still too young, 6.0
        // seconds pass. A negative age, from a clock that was set back, also passes; otherwise the
        // entry could stay blocked until the clock caught up.
        const double elapsed = in.claimedAt.IsZero() ? 1e9 : SecondsBetween(in.claimedAt, now);
        const long long whole = static_cast<long long>(elapsed);  // cut toward zero
        if (whole > kReclaimAfterSeconds || elapsed < 0) {
            in.claimed = true;
            in.claimedAt = now;
            return i + 1;
        }
    }
    return 0;
}

std::string ResolveListenAddress(std::string text) {
    std::erase(text, ' ');
    if (text.empty())
        return "0.0.0.0";
    std::string result = io::ResolveIPv4(text);
    // A name that gives no IPv4 address ends in the same wildcard address as an empty text. Start
    // writes the result back to its caller, who can see there which address was taken.
    return result.empty() ? "0.0.0.0" : result;
}

std::vector<std::uint8_t> ToBytes(std::string_view s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// The bytes of a text, for the engine's send without a copy into a vector.
std::span<const std::uint8_t> View(std::string_view s) {
    // The span borrows the text's memory, so the text must stay alive and unchanged for as long as
    // the span is in use.
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string_view AsText(const std::vector<std::uint8_t>& b) {
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

const std::string& BlockOf(const HttpConnection& c, std::int32_t source) {
    // The result is a reference, so an unknown source needs an object that outlives the call; a
    // temporary would leave the caller with a dangling reference.
    static const std::string empty;
    if (source == kSourceGet)
        return c.getHeader;
    if (source == kSourcePost)
        return c.postHeader;
    return empty;
}

// What `read` takes from the connection's block for source; empty when there
// is no such connection.
template <typename Reader>
std::string ReadBlock(std::int32_t instance, std::int32_t connection, std::int32_t source,
                      Reader read) {
    const HttpConnection* c = ConnectionAt(InstanceAt(instance), connection);
    // The readers may give a view into the block. Turning it into a string here makes a copy, so
    // the result stays valid when the block is later cleared or overwritten.
    return c ? std::string(read(BlockOf(*c, source))) : std::string();
}

// Paths travel with backslashes; the file system wants slashes.
void ToBackslashes(std::string& path) {
    std::replace(path.begin(), path.end(), '/', '\\');
}
// Works on its own copy, so the caller's path keeps its backslashes while the system call gets
// slashes.
std::string NativePath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// A regular file opened for reading; closed when the reader and every queued
// send from it have let the file go.
class FileReader {
  public:
    explicit FileReader(const std::string& path) {
        const os::FileHandle file = os::OpenFileForReading(NativePath(path));
        if (file == os::kNoFile)
            return;
        try {
            // Until the shared owner exists nobody else would close the handle. If building it
            // throws, the handle is closed by hand below and ok() stays false; from here on only
            // the owner closes it.
            shared_ = std::make_shared<io::SharedFile>(file);
        } catch (...) {
            os::CloseFile(file);
            return;
        }
        const std::int64_t length = os::FileLength(file);
        if (length < 0) {
            // Dropping the only reference closes the file and makes ok() false, so callers need
            // one test for a file that did not open and for one whose size is unknown.
            shared_.reset();
            return;
        }
        length_ = length;
        knownLength_ = length;
    }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool ok() const { return shared_ != nullptr; }
    std::int64_t length() const { return length_; }
    // The file as the engine's sends from it hold it.
    const std::shared_ptr<io::SharedFile>& shared() const { return shared_; }
    // How many of `want` bytes from offset the file holds, the way a read
    // would find them. The size is asked again only for a piece that reaches
    // past the size known so far (a file that grew); a file that shrank under
    // queued pieces is caught where they leave, which ends the connection.
    std::int64_t AvailableAt(std::int64_t offset, std::int64_t want) {
        // With a known size of 100, offset 90 and want 64, the piece would end at 154, so the size
        // is asked again. If it is still 100, the clamp below gives 10. An offset of 120 would
        // give -20, which the clamp turns into 0, the sign for "ended".
        if (offset + want > knownLength_) {
            const std::int64_t length = os::FileLength(shared_->handle());
            if (length < 0)
                return 0;
            knownLength_ = length;
        }
        return std::clamp<std::int64_t>(knownLength_ - offset, 0, want);
    }
    // Up to `want` bytes from offset; empty at the end or on error.
    std::vector<std::uint8_t> ReadAt(std::int64_t offset, std::size_t want) {
        return os::ReadFileAt(shared_->handle(), offset, want);
    }

  private:
    std::shared_ptr<io::SharedFile> shared_;
    // The size found at opening, which the senders announce in their headers. It is not changed
    // when a later query finds another size.
    std::int64_t length_ = 0;
    // The newest size AvailableAt has seen. It is kept apart from length_ so that the announced
    // size stays fixed.
    std::int64_t knownLength_ = 0;
};

// The one-second window of the rate-limited loops. The window that starts
// "before" the first piece counts as already over.
struct RateWindow {
    std::uint64_t start;
    std::int64_t bytes = 0;

    // True when the caller must wait (it has slept 100 ms and should ask again).
    bool MustWait(std::int32_t limit) {
        // The count may pass the limit by the piece that was sent last, since a piece is only held
        // back once bytes is above the limit. With a limit of 1000, exactly 1000 bytes still let
        // the next piece go, 1001 do not. A limit below 1 switches the window off.
        if (limit < 1 || bytes <= limit)
            return false;
        SleepMillis(100);
        const std::uint64_t now = UptimeMillis64();
        // The excess is forgotten, not carried into the new window. True is returned even when a
        // window has just been restarted, and the caller's next question then gets false.
        if (now - start > 1000) {
            start = now;
            bytes = 0;
        }
        return true;
    }
};

// The pacing pauses of the senders. Each one is triggered by a pending count
// above a threshold and lasts until the count has fallen back to that
// threshold, the documented pause being the longest it takes: a client that
// keeps up costs no pause, one that does not gets the full pacing.
void PauseUntilPendingAtMost(ServerInstance& in, std::int32_t connId, std::int32_t atMost,
                             std::uint32_t ms) {
    in.engine.WaitForPendingBytes(connId, atMost, ms);
}

// Queues the next piece of a file, up to want bytes from offset, the way a
// read would find them: from the file straight to the socket where the engine
// can, else through a read into memory. The piece's size (0 when the file
// ended or a send was refused, which ends the transfer with 0).
std::int64_t SendFilePiece(ServerInstance& in, std::int32_t connId, SocketHandle socket,
                           FileReader& file, std::int64_t offset, std::int64_t want,
                           std::int32_t& pendingBefore) {
    // AvailableAt cuts the piece at the end of the file just as a short read does in the other
    // branch. Both ways thus return the number of bytes really queued, and the callers must
    // advance by that number, not by what they wanted.
    if (TcpServer::CanSendFromFiles()) {
        const std::int64_t n = file.AvailableAt(offset, want);
        if (n <= 0)
            return 0;
        return in.engine.SendFromFile(connId, socket, file.shared(), offset,
                                      static_cast<std::uint32_t>(n), pendingBefore) == 1
                   ? n
                   : 0;
    }
    const std::vector<std::uint8_t> piece = file.ReadAt(offset, static_cast<size_t>(want));
    // A file that shrank ends in an empty read, which the engine would refuse.
    if (piece.empty())
        return 0;
    if (in.engine.Send(connId, socket, piece, pendingBefore) == 0)
        return 0;
    return static_cast<std::int64_t>(piece.size());
}

// Queues bytes, lets them leave and closes the connection; true when the
// bytes were queued.
bool SendThenClose(ServerInstance& in, std::int32_t connId, SocketHandle socket,
                   const std::vector<std::uint8_t>& bytes) {
    std::int32_t pendingBefore = 0;
    // True says that the bytes were queued, not that they arrived. The wait ends when nothing is
    // pending or after kCloseWaitMillis, and the connection is closed in either case, also when
    // the send was refused.
    const bool queued = in.engine.Send(connId, socket, bytes, pendingBefore) == 1;
    if (queued)
        PauseUntilPendingAtMost(in, connId, 0, HttpServer::kCloseWaitMillis);
    in.engine.Disconnect(connId);
    return queued;
}

// The request deadline rides on the engine's idle time-out: every receive
// renews the idle clock, so after each receive that did not complete a
// request the time-out is cut to what is left of the deadline.
void StartRequestDeadline(ServerInstance& in, HttpConnection& c, std::int32_t connId) {
    if (in.requestDeadline <= 0)
        return;
    // Widened to 64 bits before the multiplication, because as a 32-bit int the product would
    // overflow above 2147483 seconds.
    c.headerDeadline = UptimeMillis64() + static_cast<std::uint64_t>(in.requestDeadline) * 1000;
    // A shorter time-out (after a kept-alive answer) stays.
    const std::int32_t left = in.engine.GetSecondsLeft(connId);
    // With a deadline of 30, a connection with 120 seconds left is cut to 30, while one with 5
    // left keeps its 5. A value of 0 or less is not taken as a shorter time-out, so the deadline
    // is set then too.
    if (left <= 0 || left > in.requestDeadline)
        in.engine.SetIdleTimeout(connId, in.requestDeadline);
}

void KeepRequestDeadline(ServerInstance& in, HttpConnection& c, std::int32_t connId,
                         bool delivered) {
    if (in.requestDeadline <= 0)
        return;
    // A delivered request or piece of a body is progress, so the deadline starts over in full.
    // Slow header bytes do not get this, which keeps a client from stretching one header by
    // sending it in crumbs.
    if (delivered) {
        StartRequestDeadline(in, c, connId);
        return;
    }
    const std::uint64_t now = UptimeMillis64();
    if (c.headerDeadline == 0 || now >= c.headerDeadline) {
        in.engine.Disconnect(connId);
        return;
    }
    // Rounded up to whole seconds: 1500 ms left become 2 seconds and 1 ms becomes 1. Rounding down
    // would give 0 in the last second, which would not express the time that is left.
    in.engine.SetIdleTimeout(connId,
                             static_cast<std::int32_t>((c.headerDeadline - now + 999) / 1000));
}

// Engine notifications.

void OnAccept(std::int32_t connId, SocketHandle socket, std::int32_t userData,
              std::int32_t serverTag) {
    ServerInstance* in = InstanceAt(serverTag);
    HttpConnection* c = ConnectionAt(in, connId);
    if (c == nullptr)
        return;
    std::string address;
    std::int32_t port = 0;
    SocketHandle peerSocket = socket;
    // The engine also reports a socket, which goes into a variable of its own; the record keeps
    // the socket that came with the notification.
    in->engine.GetPeerAddress(connId, address, port, peerSocket);
    c->clientAddress = address;
    c->clientPort = port;
    c->socket = socket;
    // The reset comes before the deadline and the handler, so it cannot undo the deadline just
    // started or a tag that onConnect sets through SetConnectionTag.
    ResetConnection(*c);
    StartRequestDeadline(*in, *c, connId);
    if (in->onConnect)
        in->onConnect(connId, socket, userData, in->userValue);
}

void OnClose(std::int32_t connId, SocketHandle socket, std::int32_t /*userData*/,
             std::int32_t serverTag) {
    ServerInstance* in = InstanceAt(serverTag);
    HttpConnection* c = ConnectionAt(in, connId);
    if (c == nullptr)
        return;
    // The handler runs before the reset, so it still gets the tag and can read what the record
    // holds of the last request.
    if (in->onClose)
        in->onClose(connId, socket, c->connectionTag, in->userValue);
    ResetConnection(*c);
}

void OnReceive(std::int32_t connId, std::int32_t byteCount, SocketHandle socket,
               std::int32_t /*userData*/, std::int32_t serverTag) {
    ServerInstance* in = InstanceAt(serverTag);
    HttpConnection* c = ConnectionAt(in, connId);
    if (c == nullptr)
        return;
    // One buffer per worker thread keeps its room from one receive to the next.
    thread_local std::vector<std::uint8_t> data;
    // The engine gives nothing for a socket that is no longer the connection's.
    if (!in->engine.TakeReceivedInto(connId, byteCount, socket, data))
        return;
    // The sink captures one reference, small enough to need no allocation.
    struct Chunk {
        ServerInstance* in;
        HttpConnection* c;
        std::int32_t connId;
        SocketHandle socket;
        bool delivered = false;
        // A whole request was handed to the application (its answer is out).
        bool answered = false;
        // The connection was answered with an error and is being closed.
        bool refused = false;
    } chunk{in, c, connId, socket};
    const RequestEventSink sink = [&chunk](RequestEvent event, int phase) {
        // These names are references into chunk, so setting a flag here is seen by the loop after
        // ReceiveChunk. The sink itself refers to a local of OnReceive and must not be called
        // after that returns.
        auto& [in, c, connId, socket, delivered, answered, refused] = chunk;
        const std::int32_t tag = c->connectionTag;
        // Each event overwrites all three flags, so after ReceiveChunk they describe the last
        // event. When no event came they keep their earlier values.
        delivered = event == RequestEvent::Request || event == RequestEvent::RangeRequest ||
                    event == RequestEvent::PostData;
        // A body may arrive in several pieces. Only the last one completes the request; after an
        // earlier piece the connection must not be ended, even if closing was asked for.
        answered = event == RequestEvent::Request || event == RequestEvent::RangeRequest ||
                   (event == RequestEvent::PostData && phase == kPostLast);
        refused = event == RequestEvent::HeaderTooLarge ||
                  event == RequestEvent::MethodNotAllowed || event == RequestEvent::NotImplemented;
        switch (event) {
            case RequestEvent::Request:
                if (in->onRequest)
                    in->onRequest(connId, socket, tag, in->userValue);
                break;
            case RequestEvent::RangeRequest:
                if (in->onRangeRequest)
                    in->onRangeRequest(connId, socket, tag, in->userValue);
                break;
            case RequestEvent::PostData:
                if (in->onPostData)
                    in->onPostData(connId, socket, tag, in->userValue, phase);
                break;
            case RequestEvent::RawData:
                if (in->onRawData)
                    in->onRawData(connId, socket, tag, in->userValue);
                break;
            case RequestEvent::HeaderTooLarge:
                // Refusals are answered here and the application is not told. SendThenClose ends
                // the connection, and the refused flag then stops the loop below from reading what
                // the client sent after it.
                SendThenClose(*in, connId, socket, ToBytes(BuildHeaderTooLarge(in->Context())));
                break;
            case RequestEvent::MethodNotAllowed:
                SendThenClose(*in, connId, socket, ToBytes(BuildMethodNotAllowed(in->Context())));
                break;
            case RequestEvent::NotImplemented:
                SendThenClose(*in, connId, socket,
                              ToBytes(BuildClosingStatus(in->Context(), 501, "Not Implemented")));
                break;
        }
    };
    ReceiveChunk(*c, AsText(data), sink);
    // Requests that came in the same chunk are answered in their order, each
    // once the one before it has been; a request that asked for the
    // connection to end with its answer ends it, and nothing after it is read.
    for (;;) {
        if (chunk.refused)
            break;
        if (chunk.answered && c->closeAfterResponse) {
            in->engine.DisconnectWhenSent(connId, socket);
            break;
        }
        // A handler may have closed the connection while it answered. Its remaining requests are
        // then dropped, since nobody is left to receive the answers.
        if (c->pipelined.empty() || in->engine.IsOpen(connId, socket) == 0)
            break;
        // Taken out before parsing, because ReceiveChunk may put the rest of these bytes back into
        // pipelined. The clear is needed since a moved-from string has no guaranteed content, and
        // old bytes left there would be parsed again.
        std::string next = std::move(c->pipelined);
        c->pipelined.clear();
        // Without this, an incomplete next request would inherit the flag of the one before it and
        // could be closed as if it had been answered.
        chunk.answered = false;
        // The start of a request cut off by the chunk's end waits for the rest.
        if (next.size() < 4 && (std::string_view("GET ").starts_with(next) ||
                                std::string_view("POST").starts_with(next) ||
                                std::string_view("HEAD").starts_with(next))) {
            // "GE" at the end of a chunk is kept and can be completed to "GET " by the next
            // receive. "GEX" begins none of the methods and goes on to the test below.
            c->partialHeader = std::move(next);
            break;
        }
        // Bytes after a request that start no request (a body longer than its
        // Content-Length said) are dropped: a connection that spoke HTTP does
        // not turn raw.
        if (!next.starts_with("GET ") && !next.starts_with("POST") && !next.starts_with("HEAD") &&
            !RefusedRequestLine(next)) {
            // A beginning that RefusedRequestLine recognises does not end up here but goes on to
            // ReceiveChunk, as the three methods do.
            break;
        }
        ReceiveChunk(*c, next, sink);
    }
    // If one request was delivered and the next is still incomplete, delivered is still true, so
    // the incomplete one gets a full deadline of its own.
    KeepRequestDeadline(*in, *c, connId, chunk.delivered);
}

}  // namespace

// ---- set-up, start and stop

void HttpServer::SetHandlers(EventHandler onConnect, EventHandler onClose, EventHandler onRequest,
                             PostDataHandler onPostData, EventHandler onRangeRequest,
                             EventHandler onRawData, std::optional<std::int32_t> dateCorrection,
                             std::optional<std::int32_t> htmlCharset,
                             std::optional<std::string> serverName) {
    // When no entry can be claimed, instance_ becomes 0, nothing is stored, and Start later
    // returns 0. The caller learns of it only there.
    instance_ = ClaimInstance();
    ServerInstance* in = InstanceAt(instance_);
    if (in == nullptr)
        return;
    in->onConnect = std::move(onConnect);
    in->onClose = std::move(onClose);
    in->onRequest = std::move(onRequest);
    in->onPostData = std::move(onPostData);
    in->onRangeRequest = std::move(onRangeRequest);
    in->onRawData = std::move(onRawData);
    in->dateCorrection = dateCorrection.value_or(0);
    in->htmlCharset = htmlCharset.value_or(1);
    in->serverName = serverName.value_or("");
    // An omitted name and an empty one both give the default name.
    if (in->serverName.empty())
        in->serverName = kDefaultServerName;
    // Clears what an earlier user of the entry had set. SetRequestDeadline must therefore be
    // called after SetHandlers to have an effect.
    in->requestDeadline = 0;
}

std::int32_t HttpServer::Start(std::optional<std::reference_wrapper<std::string>> listenAddress,
                               std::optional<std::int32_t> port,
                               std::optional<std::int32_t> workerThreads,
                               std::optional<std::int32_t> maxConnections,
                               std::optional<std::int32_t> userValue,
                               std::optional<std::int32_t> idleTimeout,
                               std::optional<std::int32_t> renewalLimit,
                               IdleTimeoutCallback idleTimeoutHandler) {
    ServerInstance* in = InstanceAt(instance_);
    if (in == nullptr)
        return 0;
    std::string address =
        ResolveListenAddress(listenAddress ? listenAddress->get() : std::string());
    // The resolved address is handed back even when the start fails further down.
    if (listenAddress)
        listenAddress->get() = address;
    // All six handlers are required here, although the notifications test each one again before
    // calling it.
    if (!in->onConnect || !in->onClose || !in->onRequest || !in->onPostData ||
        !in->onRangeRequest || !in->onRawData) {
        return 0;
    }
    std::int32_t capacity = maxConnections.value_or(0);
    if (capacity < 1)
        capacity = kDefaultMaxConnections;

    // The engine must be stopped before the records go, because its notifications work with plain
    // pointers into them. The new records must all exist before the engine starts, since a client
    // can connect at once.
    in->engine.Stop();
    in->connections.clear();
    in->connections.reserve(static_cast<size_t>(capacity));
    for (std::int32_t i = 0; i < capacity; ++i)
        in->connections.push_back(std::make_unique<HttpConnection>());
    in->maxConnections = capacity;
    in->userValue = userValue.value_or(0);

    // The instance number travels as the engine's tag and comes back in every notification as
    // serverTag, which is how OnAccept, OnReceive and OnClose find their instance.
    const std::int32_t record = in->engine.Start(
        OnAccept, OnClose, OnReceive, address, port.value_or(0), workerThreads.value_or(0),
        capacity, instance_, idleTimeout.value_or(0), renewalLimit.value_or(0), idleTimeoutHandler);
    if (record <= 0)
        return 0;
    SectionGuard g(Instances().lock);
    in->claimed = true;
    return 1;
}

std::int32_t HttpServer::Stop(std::optional<std::int32_t> stopArgument) {
    ServerInstance* in = InstanceAt(instance_);
    if (in == nullptr)
        return 0;
    {
        // The lock is released again before the engine is stopped. Stopping waits for threads to
        // leave, and servers that claim an entry meanwhile would otherwise have to wait with it.
        SectionGuard g(Instances().lock);
        if (!in->claimed)
            return 0;
    }
    // When the engine does not stop, the entry stays claimed and instance_ is kept, so Stop can be
    // called again.
    if (in->engine.Stop(stopArgument.value_or(0)) == 0)
        return 0;
    {
        SectionGuard g(Instances().lock);
        in->claimed = false;
    }
    // The engine's Stop returned after its last thread left, so no handler of
    // this instance is still running: nothing to wait for here.
    instance_ = 0;
    return 1;
}

// ---- responses

std::int32_t HttpServer::SendPage(std::int32_t connection, SocketHandle socket, const Bytes& body,
                                  std::string& type, std::optional<std::int32_t> cacheMinutes,
                                  std::optional<std::string> etag, std::optional<Cookies> cookies,
                                  std::optional<std::string> downloadName,
                                  std::optional<std::string> extraHeader,
                                  std::optional<std::int32_t> rateLimit) {
    ServerInstance* in = InstanceAt(instance_);
    HttpConnection* c = ConnectionAt(in, connection);
    if (c == nullptr)
        return 0;
    // A HEAD request gets headers only, with the size the body would have had. The flag is cleared
    // first, so the next page on this connection goes out with its body. The optional arguments
    // play no part in this answer.
    if (c->headFlag) {
        const std::string head = BuildHeadResponse(in->Context(), body.size(), type);
        c->headFlag = false;
        std::int32_t pendingBefore = 0;
        return in->engine.Send(connection, socket, View(head), pendingBefore);
    }
    PageOptions options;
    options.cacheMinutes = cacheMinutes.value_or(0);
    options.etag = etag.value_or("");
    options.cookies = cookies.value_or(Cookies{});
    options.downloadName = downloadName.value_or("");
    options.extraHeader = extraHeader.value_or("");
    const std::string response = BuildPageResponse(in->Context(), AsText(body), type, options);
    const std::int32_t limit = rateLimit.value_or(0);
    // A limit of 0 or less means no limit and takes the unthrottled way.
    if (limit > 0)
        return SendThrottled(connection, socket, response, limit);
    return SendChunked(connection, socket, response);
}

// The four redirects differ only in their status.
std::int32_t HttpServer::SendRedirect(int status, std::int32_t connection, SocketHandle socket,
                                      const std::string& location,
                                      const std::optional<Cookies>& cookies) {
    ServerInstance* in = InstanceAt(instance_);
    if (ConnectionAt(in, connection) == nullptr)
        return 0;
    return SendChunked(connection, socket,
                       BuildRedirect(in->Context(), status, location, cookies.value_or(Cookies{})));
}

std::int32_t HttpServer::Redirect302(std::int32_t connection, SocketHandle socket,
                                     const std::string& location, std::optional<Cookies> cookies) {
    return SendRedirect(302, connection, socket, location, cookies);
}
std::int32_t HttpServer::Redirect301(std::int32_t connection, SocketHandle socket,
                                     const std::string& location, std::optional<Cookies> cookies) {
    return SendRedirect(301, connection, socket, location, cookies);
}
std::int32_t HttpServer::Redirect303(std::int32_t connection, SocketHandle socket,
                                     const std::string& location, std::optional<Cookies> cookies) {
    return SendRedirect(303, connection, socket, location, cookies);
}
std::int32_t HttpServer::Redirect307(std::int32_t connection, SocketHandle socket,
                                     const std::string& location, std::optional<Cookies> cookies) {
    return SendRedirect(307, connection, socket, location, cookies);
}

std::int32_t HttpServer::SendContinue(std::int32_t connection, SocketHandle socket) {
    ServerInstance* in = InstanceAt(instance_);
    if (ConnectionAt(in, connection) == nullptr)
        return 0;
    return SendChunked(connection, socket, BuildContinue(in->Context()));
}

std::int32_t HttpServer::SendServerError(std::int32_t connection, SocketHandle socket,
                                         std::optional<Bytes> body) {
    ServerInstance* in = InstanceAt(instance_);
    if (ConnectionAt(in, connection) == nullptr)
        return 0;
    const Bytes text = body.value_or(Bytes{});
    return SendChunked(connection, socket, BuildServerError(in->Context(), AsText(text)));
}

std::int32_t HttpServer::SendFile(std::int32_t connection, SocketHandle socket, std::string& path,
                                  std::optional<std::string> downloadName,
                                  std::optional<Cookies> cookies,
                                  std::optional<std::int32_t> acceptRanges,
                                  std::optional<std::int32_t> rateLimit) {
    ServerInstance* in = InstanceAt(instance_);
    HttpConnection* c = ConnectionAt(in, connection);
    if (c == nullptr)
        return 0;
    // Two transfers on one connection run one after the other.
    SectionGuard transfer(c->lock);

    // The caller's own string is changed, and the header is built from this spelling.
    ToBackslashes(path);
    FileReader file(path);
    if (!file.ok())
        return 0;
    const std::int64_t length = file.length();
    const std::string header =
        BuildFileHeader(in->Context(), path, length, cookies.value_or(Cookies{}),
                        acceptRanges.value_or(0), downloadName.value_or(""));
    std::int32_t pendingBefore = 0;
    // From here on a result of 0 does not mean that nothing was sent: the header may already be
    // queued, so the caller cannot answer with another response instead.
    if (in->engine.Send(connection, socket, ToBytes(header), pendingBefore) == 0)
        return 0;
    // An empty file is complete with its header. Without this nothing would be wrong in the loop,
    // which would not run either, but the sending set-up is skipped.
    if (length == 0)
        return 1;

    const std::int32_t limit = rateLimit.value_or(0);
    // A start of 0 lies far in the past once the machine has been up for over a second, so the
    // first time the limit is passed costs a single 100 ms sleep, not a whole second.
    RateWindow window{0};
    std::int64_t sent = 0;
    while (sent < length) {
        if (window.MustWait(limit))
            continue;
        const std::int32_t pending = in->engine.GetPendingBytes(connection);
        // Two counts steer a round. This one, taken before the piece, chooses its size: a client
        // that is behind gets a single byte, which hardly lengthens the queue. pendingBefore,
        // reported by the send, then decides whether to pause afterwards.
        const bool slow = pending > kFilePieceBytes;
        if (slow)
            PauseUntilPendingAtMost(*in, connection, kFilePieceBytes, 10);
        // Pieces follow each other from the start of the file.
        const std::int64_t piece = SendFilePiece(*in, connection, socket, file, sent,
                                                 slow ? 1 : kFilePieceBytes, pendingBefore);
        if (piece == 0)
            return 0;
        if (!slow && pendingBefore > kFilePieceBytes) {
            PauseUntilPendingAtMost(*in, connection, kFilePieceBytes, 10);
        }
        // Applies to a round that sent a single byte and still found the queue above
        // kFileSlowPauseAbove. The wait may then last 500 ms instead of 10.
        if (slow && pendingBefore > kFileSlowPauseAbove) {
            PauseUntilPendingAtMost(*in, connection, kFileSlowPauseAbove, 500);
        }
        // Advances by what was really queued, since a piece can be shorter than asked for.
        sent += piece;
        window.bytes += piece;
    }
    return 1;
}

std::int32_t HttpServer::SendNotModified(std::int32_t connection, SocketHandle socket,
                                         std::optional<Cookies> cookies) {
    ServerInstance* in = InstanceAt(instance_);
    if (ConnectionAt(in, connection) == nullptr)
        return 0;
    return SendChunked(connection, socket,
                       BuildNotModified(in->Context(), cookies.value_or(Cookies{})));
}

std::int32_t HttpServer::SendNotFound(std::int32_t connection, SocketHandle socket,
                                      const Bytes& body, std::optional<Cookies> cookies) {
    ServerInstance* in = InstanceAt(instance_);
    if (ConnectionAt(in, connection) == nullptr)
        return 0;
    return SendChunked(connection, socket,
                       BuildNotFound(in->Context(), AsText(body), cookies.value_or(Cookies{})));
}

std::int32_t HttpServer::SendBytes(std::int32_t connection, SocketHandle socket, const Bytes& bytes,
                                   std::optional<std::int32_t> rateLimit) {
    ServerInstance* in = InstanceAt(instance_);
    if (ConnectionAt(in, connection) == nullptr)
        return 0;
    const std::int32_t limit = rateLimit.value_or(0);
    // Without a limit the window never closes.
    return SendThrottled(connection, socket, std::string(AsText(bytes)), limit >= 1 ? limit : 0);
}

// ---- the engine's settings and the request's fields

std::int32_t HttpServer::SetAcceptRenewalLimit(std::int32_t limit) {
    return OnEngine(instance_, &TcpServer::SetAcceptRenewalLimit, limit);
}

std::string HttpServer::GetHost(std::int32_t connection, std::int32_t source) {
    return ReadBlock(instance_, connection, source, HostOf);
}

std::string HttpServer::GetRequestPath(std::int32_t connection, SocketHandle socket,
                                       std::int32_t source) {
    HttpConnection* c = ConnectionAt(InstanceAt(instance_), connection);
    if (c == nullptr)
        return {};
    const std::string& block = BlockOf(*c, source);
    std::string path = RequestPathOf(block);
    // This getter can also send: a GET for kSignaturePath is answered here with a fixed page. The
    // path is still returned, so the calling handler has to know it and must not answer a second
    // time.
    if (path == kSignaturePath && block.starts_with("GET ")) {
        std::string type = "html";
        SendPage(connection, socket, ToBytes(kSignatureBody), type);
    }
    return path;
}

std::string HttpServer::GetCookie(std::int32_t connection, std::int32_t source) {
    return ReadBlock(instance_, connection, source, CookieOf);
}

std::string HttpServer::GetIfNoneMatch(std::int32_t connection, std::int32_t source) {
    return ReadBlock(instance_, connection, source, IfNoneMatchOf);
}

std::int32_t HttpServer::IsKeepAlive(std::int32_t connection) {
    HttpConnection* c = ConnectionAt(InstanceAt(instance_), connection);
    return c && c->keepAlive ? 1 : 0;
}

std::string HttpServer::GetUserAgent(std::int32_t connection, std::int32_t source) {
    return ReadBlock(instance_, connection, source, UserAgentOf);
}

std::string HttpServer::GetReferer(std::int32_t connection, std::int32_t source) {
    return ReadBlock(instance_, connection, source, RefererOf);
}

std::string HttpServer::GetHeader(std::int32_t connection, const std::string& name,
                                  std::int32_t source) {
    // The name is captured by reference, which holds because ReadBlock calls the reader before it
    // returns.
    return ReadBlock(instance_, connection, source,
                     [&name](std::string_view block) { return HeaderOf(block, name); });
}

std::string HttpServer::GetHeaderText(std::int32_t connection, std::int32_t source) {
    return ReadBlock(instance_, connection, source, [](std::string_view block) { return block; });
}

// The application's number kept with each connection.
void HttpServer::SetConnectionTag(std::int32_t connection, std::int32_t value) {
    HttpConnection* c = ConnectionAt(InstanceAt(instance_), connection);
    // After this, the tag is what the request, raw data and close handlers get as their third
    // argument. onConnect gets the engine's userData in that place instead.
    if (c != nullptr)
        c->connectionTag = value;
}

std::int32_t HttpServer::GetConnectionTag(std::int32_t connection) {
    HttpConnection* c = ConnectionAt(InstanceAt(instance_), connection);
    return c ? c->connectionTag : 0;
}

// The engine's operations on this instance's connections.
std::int32_t HttpServer::SetUntrustedGiveWay(bool on) {
    return OnEngine(instance_, &TcpServer::SetUntrustedGiveWay, on);
}

std::int32_t HttpServer::MarkTrusted(std::int32_t connection, SocketHandle socket) {
    return OnConnection(instance_, connection, &TcpServer::MarkTrusted, socket);
}

std::string HttpServer::GetRequestMethod(std::int32_t connection) {
    const HttpConnection* c = ConnectionAt(InstanceAt(instance_), connection);
    if (c == nullptr)
        return {};
    // Raw bytes and a connection between requests have no method.
    static constexpr std::pair<RequestMode, std::string_view> kMethods[] = {
        {RequestMode::Get, "GET"}, {RequestMode::Head, "HEAD"}, {RequestMode::Post, "POST"}};
    for (const auto& [mode, method] : kMethods) {
        if (c->mode == mode)
            return std::string(method);
    }
    return {};
}

std::int32_t HttpServer::Disconnect(std::int32_t connection, SocketHandle /*socket*/) {
    return OnConnection(instance_, connection, &TcpServer::Disconnect);
}

DateTime HttpServer::GetLastActivity(std::int32_t connection) {
    ServerInstance* in = InstanceAt(instance_);
    // Only the lower bound is checked here, and the engine is asked about any other number.
    // Without an instance the present time is returned, so the caller sees no idle time.
    if (in == nullptr || connection < 1)
        return LocalNow();
    return in->engine.GetLastActivity(connection);
}

std::int32_t HttpServer::Touch(std::int32_t connection) {
    return OnConnection(instance_, connection, &TcpServer::Touch);
}

std::int32_t HttpServer::SetIdleTimeout(std::int32_t connection, std::int32_t seconds) {
    return OnConnection(instance_, connection, &TcpServer::SetIdleTimeout, seconds);
}

std::int32_t HttpServer::SetDefaultIdleTimeout(std::int32_t seconds) {
    return OnEngine(instance_, &TcpServer::SetDefaultIdleTimeout, seconds);
}

std::int32_t HttpServer::IsConnected(std::int32_t connection) {
    return OnConnection(instance_, connection, &TcpServer::IsConnected);
}

std::int32_t HttpServer::GetSecondsLeft(std::int32_t connection) {
    return OnConnection(instance_, connection, &TcpServer::GetSecondsLeft);
}

std::int32_t HttpServer::GetWaitingCount() {
    return OnEngine(instance_, &TcpServer::GetWaitingCount);
}

std::int32_t HttpServer::GetConnectedCount() {
    return OnEngine(instance_, &TcpServer::GetConnectedCount);
}

// ---- the client, POST bodies and byte ranges

void HttpServer::GetClientAddress(std::int32_t connection, std::string& address, std::int32_t& port,
                                  SocketHandle& socket) {
    HttpConnection* c = ConnectionAt(InstanceAt(instance_), connection);
    // Without a record the caller's variables keep their values, so they should be set beforehand.
    if (c == nullptr)
        return;
    address = c->clientAddress;
    port = c->clientPort;
    socket = c->socket;
}

std::int32_t HttpServer::GetPostData(std::int32_t connection, SocketHandle socket,
                                     std::int32_t& contentLength, std::int32_t& received,
                                     Bytes& chunk) {
    HttpConnection* c = ConnectionAt(InstanceAt(instance_), connection);
    // Connection numbers are used again for later clients. The socket must match too, so a late
    // call for an earlier client does not get the body of the one now under that number.
    if (c == nullptr || socket != c->socket)
        return 0;
    contentLength = c->contentLength;
    // The chunk is copied, so the caller may keep it after the handler has returned.
    received = c->received;
    chunk = c->postChunk;
    return 1;
}

std::string HttpServer::GetRange(std::int32_t connection, SocketHandle /*socket*/,
                                 std::optional<std::reference_wrapper<std::string>> range) {
    HttpConnection* c = ConnectionAt(InstanceAt(instance_), connection);
    if (c == nullptr)
        return {};
    // Only the GET block is read, and the value is given both as the result and through range when
    // that is supplied.
    std::string value = RangeOf(c->getHeader);
    if (range)
        range->get() = value;
    return value;
}

std::int32_t HttpServer::SendFileRange(std::int32_t connection, SocketHandle socket,
                                       std::string& path, const std::string& firstByte,
                                       const std::string& lastByte,
                                       std::optional<std::int32_t> rateLimit) {
    ServerInstance* in = InstanceAt(instance_);
    HttpConnection* c = ConnectionAt(in, connection);
    if (c == nullptr || socket != c->socket)
        return 0;

    ToBackslashes(path);
    // Held by pointer because a FileReader can be neither copied nor assigned, and the second
    // attempt needs a fresh one.
    auto file = std::make_unique<FileReader>(path);
    if (!file->ok()) {
        // Another program may be in the middle of replacing the file.
        SleepMillis(10);
        file = std::make_unique<FileReader>(path);
        if (!file->ok()) {
            // Unlike SendFile, a file that cannot be opened ends the connection here, so the
            // caller cannot send an error page after a result of 0.
            in->engine.Disconnect(connection);
            return 0;
        }
    }
    const std::int64_t length = file->length();
    // The header and the loop use the same computed range, so the announced bytes and those sent
    // agree. With a count of 0 only the header goes out and the result is 1.
    const ByteRange range = ComputeByteRange(length, firstByte, lastByte);
    std::int32_t pendingBefore = 0;
    if (in->engine.Send(connection, socket, ToBytes(BuildRangeHeader(in->Context(), range, length)),
                        pendingBefore) == 0) {
        return 0;
    }
    std::int64_t first = range.first;
    std::int64_t count = range.count;
    const std::int32_t limit = rateLimit.value_or(0);
    RateWindow window{0};
    while (count > 0) {
        if (window.MustWait(limit))
            continue;
        const std::int32_t pending = in->engine.GetPendingBytes(connection);
        const bool slow = pending > kThrottledSlowAbove;
        // Never more than count, so a file that grew meanwhile does not add bytes beyond the
        // announced range.
        std::int64_t want = std::min<std::int64_t>(count, kFilePieceBytes);
        if (slow) {
            PauseUntilPendingAtMost(*in, connection, kThrottledSlowAbove, 10);
            // Only a full piece is cut down to one byte for a slow client; a remainder shorter
            // than kFilePieceBytes goes out whole and finishes the range in this round.
            want = count >= kFilePieceBytes ? 1 : count;
        }
        const std::int64_t piece =
            SendFilePiece(*in, connection, socket, *file, first, want, pendingBefore);
        if (piece == 0)
            return 0;
        // The threshold is the same for both kinds of round, only the longest pause differs: up to
        // 500 ms after a slow one, 10 ms otherwise.
        if (pendingBefore > kFilePieceBytes) {
            PauseUntilPendingAtMost(*in, connection, kFilePieceBytes, slow ? 500 : 10);
        }
        count -= piece;
        first += piece;
        window.bytes += piece;
    }
    return 1;
}

// ---- raw connections

std::int32_t HttpServer::GetRawData(std::int32_t connection, SocketHandle socket, Bytes& bytes) {
    HttpConnection* c = ConnectionAt(InstanceAt(instance_), connection);
    if (c == nullptr)
        return 0;
    if (socket != c->socket)
        c->socket = socket;
    bytes = c->rawData;
    return 1;
}

std::int32_t HttpServer::SendRawData(std::int32_t connection, SocketHandle socket,
                                     const Bytes& bytes,
                                     std::optional<std::reference_wrapper<std::int32_t>> pending) {
    ServerInstance* in = InstanceAt(instance_);
    if (ConnectionAt(in, connection) == nullptr)
        return 0;
    std::int32_t pendingBefore = 0;
    const std::int32_t result = in->engine.Send(connection, socket, bytes, pendingBefore);
    // Filled in whether or not the send succeeded, so the caller can look at the queue after a
    // refusal as well.
    if (pending)
        pending->get() = pendingBefore;
    return result;
}

void HttpServer::GetPeerAddress(std::int32_t connection, std::string& address, std::int32_t& port) {
    ServerInstance* in = InstanceAt(instance_);
    if (ConnectionAt(in, connection) == nullptr)
        return;
    // The engine's operation needs a place for the socket, and the caller does not get it. In
    // contrast to GetClientAddress, the engine is asked anew instead of the values stored at
    // accept.
    SocketHandle socket = 0;
    in->engine.GetPeerAddress(connection, address, port, socket);
}

// ---- request details and clean-up

std::string HttpServer::GetContentType(std::int32_t connection, std::int32_t source) {
    return ReadBlock(instance_, connection, source, ContentTypeOf);
}

std::string HttpServer::MimeTypeToExtension(const std::string& type) {
    if (InstanceAt(instance_) == nullptr)
        return {};
    // The qualification is necessary: inside the class the plain name means this member, which
    // would call itself.
    return clickvane::MimeTypeToExtension(type);
}

std::int32_t HttpServer::ResetRequest(std::int32_t connection, SocketHandle /*socket*/,
                                      std::int32_t source) {
    HttpConnection* c = ConnectionAt(InstanceAt(instance_), connection);
    if (c == nullptr)
        return 0;
    if (source == kSourceGet)
        c->getHeader.clear();
    if (source == kSourcePost)
        c->postHeader.clear();
    // The parser's state is set back for any source, even one that clears neither block.
    c->state = ParseState::Normal;
    return 1;
}

// ---- closing after a response, the request deadline, pending bytes

std::int32_t HttpServer::SendAndClose(std::int32_t connection, SocketHandle socket,
                                      const Bytes& bytes) {
    ServerInstance* in = InstanceAt(instance_);
    // With nothing to send the result is 0 and the connection stays open; use Disconnect to close
    // without an answer.
    if (ConnectionAt(in, connection) == nullptr || bytes.empty())
        return 0;
    return SendThenClose(*in, connection, socket, bytes);
}

std::int32_t HttpServer::SetRequestDeadline(std::int32_t seconds) {
    ServerInstance* in = InstanceAt(instance_);
    if (in == nullptr)
        return 0;
    // Zero and negative values both switch the deadline off. The value is read at accept and at
    // each receive.
    in->requestDeadline = seconds > 0 ? seconds : 0;
    return 1;
}

std::int32_t HttpServer::GetPendingBytes(std::int32_t connection) {
    return OnConnection(instance_, connection, &TcpServer::GetPendingBytes);
}

// Paced senders.

bool HttpServer::SendChunked(std::int32_t connection, SocketHandle socket,
                             const std::string& bytes) {
    ServerInstance* in = InstanceAt(instance_);
    HttpConnection* c = ConnectionAt(in, connection);
    // An empty text counts as a failure, not as a finished send.
    if (c == nullptr || bytes.empty())
        return false;
    const size_t total = bytes.size();
    size_t sent = 0;
    while (sent < total) {
        const std::int32_t pending = in->engine.GetPendingBytes(connection);
        std::int32_t pendingBefore = 0;
        if (pending <= kChunkedSlowAbove) {
            // For a client that keeps up, a text of 2 * kChunkBytes + 10 bytes goes out as two
            // full chunks and one of 10.
            const size_t n = std::min<size_t>(kChunkBytes, total - sent);
            if (in->engine.Send(connection, socket, View(std::string_view(bytes).substr(sent, n)),
                                pendingBefore) == 0) {
                return false;
            }
            sent += n;
            if (sent >= total) {
                // The answer is complete, so from now on the connection only waits for a further
                // request and gets the kept-alive idle time instead of its earlier one.
                if (c->keepAlive)
                    in->engine.SetIdleTimeout(connection, kKeepAliveIdleSeconds);
                return true;
            }
            // The pause begins at kChunkedPauseAt and lasts until the count is one below it, so it
            // ends exactly where it would no longer be triggered.
            if (pendingBefore >= kChunkedPauseAt) {
                PauseUntilPendingAtMost(*in, connection, kChunkedPauseAt - 1, 1);
            }
        } else {
            // The client is behind: wait briefly, then add a single byte, so the queue hardly
            // grows however long the text is. The count reported by that send decides about the
            // long pause.
            PauseUntilPendingAtMost(*in, connection, kChunkedSlowAbove, 10);
            if (in->engine.Send(connection, socket, View(std::string_view(bytes).substr(sent, 1)),
                                pendingBefore) == 0) {
                return false;
            }
            sent += 1;
            if (sent >= total)
                return true;
            if (pendingBefore >= kChunkedPauseAt) {
                PauseUntilPendingAtMost(*in, connection, kChunkedPauseAt - 1, 500);
            }
        }
    }
    return true;
}

bool HttpServer::SendThrottled(std::int32_t connection, SocketHandle socket,
                               const std::string& bytes, std::int32_t limit) {
    ServerInstance* in = InstanceAt(instance_);
    HttpConnection* c = ConnectionAt(in, connection);
    if (c == nullptr || bytes.empty())
        return false;
    const size_t total = bytes.size();
    size_t sent = 0;
    // The start lies a full second back, so after the first 100 ms sleep about 1100 ms have passed
    // and the window restarts at once. The unsigned subtraction also works in the first second of
    // uptime, because the wrap cancels out when the difference is taken.
    RateWindow window{UptimeMillis64() - 1000};
    while (sent < total) {
        if (window.MustWait(limit))
            continue;
        const std::int32_t pending = in->engine.GetPendingBytes(connection);
        std::int32_t pendingBefore = 0;
        // Decided once per round: even if the pause empties the queue, this round still sends one
        // byte, and full chunks return with the next.
        const bool slow = pending > kThrottledSlowAbove;
        if (slow)
            PauseUntilPendingAtMost(*in, connection, kThrottledSlowAbove, 10);
        const size_t n = slow ? 1 : std::min<size_t>(kChunkBytes, total - sent);
        if (in->engine.Send(connection, socket, View(std::string_view(bytes).substr(sent, n)),
                            pendingBefore) == 0) {
            return false;
        }
        sent += n;
        window.bytes += static_cast<std::int64_t>(n);
        if (sent >= total) {
            // The idle time is changed only when the last piece went out in a normal round, as in
            // SendChunked.
            if (!slow && c->keepAlive)
                in->engine.SetIdleTimeout(connection, kKeepAliveIdleSeconds);
            return true;
        }
        // As in SendChunked the pause ends one below its trigger, and its longest duration depends
        // on how the round began.
        if (pendingBefore >= kThrottledPauseAt) {
            PauseUntilPendingAtMost(*in, connection, kThrottledPauseAt - 1, slow ? 500 : 1);
        }
    }
    return true;
}

}  // namespace clickvane
