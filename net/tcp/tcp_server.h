// net/tcp: TcpServer, a completion-style TCP server engine.
//
// One object serves one listening IPv4 address and port. It keeps one accept
// posted per connection record, runs a pool of worker threads on a completion
// queue (platform/io), receives into one fixed 40960-byte buffer per
// connection, queues sends of any size without blocking the caller, closes idle
// connections from a monitor thread and renews accepts that went stale.
//
// It does not parse, frame or interpret the bytes it moves (HTTP is
// net/http's HttpServer, on top of this), does not speak IPv6, and raises no
// callback from Stop; the sockets and the queue themselves are platform/io's.
// All state of a running server lives in one entry of a process-wide table of
// kEngineTableSize records; an entry released by Stop cools down for
// kClaimCooldownSeconds before it is handed out again.
//
// Connections are numbered 1..maxConnections (connId) and numbers are reused
// for later clients, so every callback carries the connection's socket too,
// and Send and TakeReceived refuse a socket that is no longer the connection's.
// Socket handles are values of platform/io, never raw descriptors, and are not
// handed out again soon after a close.
//
// Errors are results: operations return 1 (or a positive value, or the bytes)
// on success and 0 / empty / a zero DateTime on failure. No exception leaves
// this component.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/io/completion_queue.h"
#include "sys/clock.h"
#include "sys/critical_section.h"

namespace clickvane {

using SocketHandle = io::SocketHandle;

// Callbacks are plain routines without a context pointer: serverTag, given at
// Start, is how the layer above finds its own state. Their results would be
// ignored, so they return nothing.
//
// acceptCallback and closeCallback run while the engine holds that
// connection's lock: they may call the operations for the same connection but
// must not call Send (a thread inside Send holds the connection's send lock
// while it waits for the connection lock). receiveCallback and idleTimeoutCallback run under no
// engine lock.
using AcceptCallback = void (*)(std::int32_t connId, SocketHandle socket, std::int32_t userData,
                                std::int32_t serverTag);
// The socket is already closed when this runs.
using CloseCallback = void (*)(std::int32_t connId, SocketHandle socket, std::int32_t userData,
                               std::int32_t serverTag);
// byteCount is 1..kReceiveBufferSize; take the bytes with TakeReceived during
// the call (the next receive is posted only after it returns).
using ReceiveCallback = void (*)(std::int32_t connId, std::int32_t byteCount, SocketHandle socket,
                                 std::int32_t userData, std::int32_t serverTag);
// Raised by the monitor when a connection went idle past its time-out; the
// connection is kept only if the callback calls Touch or SetIdleTimeout.
using IdleTimeoutCallback = void (*)(std::int32_t connId, SocketHandle socket,
                                     std::int32_t userData, std::int32_t serverTag);

// Start and Stop take seconds and keep the controlling thread's window
// messages flowing while they wait by calling this hook (process-wide; the
// default does nothing). The application sets it once, before the first Start.
using PumpMessagesHook = void (*)();
void SetPumpMessagesHook(PumpMessagesHook hook);
PumpMessagesHook GetPumpMessagesHook();

class TcpServer {
  public:
    static constexpr int kEngineTableSize = 100;
    static constexpr int kClaimCooldownSeconds = 5;
    static constexpr std::uint32_t kReceiveBufferSize = 40960;
    static constexpr std::uint32_t kAddressBufferSize = 32;

    // Start's replacements for out-of-range arguments.
    static constexpr std::int32_t kDefaultPort = 80;
    static constexpr std::int32_t kDefaultWorkerThreads = 3;
    static constexpr std::int32_t kDefaultMaxConnections = 100;
    static constexpr std::int32_t kDefaultIdleTimeoutSeconds = 60;
    static constexpr std::int32_t kMinStartRenewalLimit = 1;
    // SetAcceptRenewalLimit's floor.
    static constexpr std::int32_t kMinRenewalLimit = 10;

    // A waiting accept is renewed once it has waited its idle time-out plus this.
    static constexpr std::int32_t kAcceptRenewalGraceSeconds = 10;
    // Send slows down (never refuses) above this many pending bytes.
    static constexpr std::int32_t kBackPressureBytes = 10000000;

    TcpServer();
    TcpServer(const TcpServer& other);
    TcpServer& operator=(const TcpServer& other);
    ~TcpServer();

    // Per-connection operations (valid between a connection's acceptCallback
    // and closeCallback; callable from any thread).

    // The connection's last sign of life; a zero DateTime on failure.
    DateTime GetLastActivity(std::int32_t connId);
    // Counts as activity now (the idle clock starts again); 1, or 0 on failure.
    std::int32_t Touch(std::int32_t connId);
    // seconds below 1 become 1.
    std::int32_t SetIdleTimeout(std::int32_t connId, std::int32_t seconds);
    // idleTimeout minus the whole seconds since the last activity; negative
    // once the time-out has passed; 0 on failure.
    std::int32_t GetSecondsLeft(std::int32_t connId);
    // Sends bytes: what the socket takes at once leaves straight from them, a
    // copy of the rest is queued. pendingBefore receives the connection's pending
    // bytes before this send. newIdleTimeout above 1 replaces the connection's
    // idle time-out. 1 sent or queued, 0 refused (empty bytes, not connected,
    // closing, a socket that is not the connection's, or the system refused
    // the send).
    std::int32_t Send(std::int32_t connId, SocketHandle socket,
                      const std::vector<std::uint8_t>& bytes, std::int32_t& pendingBefore,
                      std::optional<std::int32_t> newIdleTimeout = std::nullopt);
    // The same for bytes the caller keeps elsewhere (no vector needed).
    std::int32_t Send(std::int32_t connId, SocketHandle socket, std::span<const std::uint8_t> bytes,
                      std::int32_t& pendingBefore,
                      std::optional<std::int32_t> newIdleTimeout = std::nullopt);
    // The same for count bytes of an open file from offset on, where
    // CanSendFromFiles(): the bytes go from the file to the socket without a
    // copy in this process, and the send holds the file until they have left
    // (the caller may let its own hold go at once). Counted in the pending
    // bytes like any send. A file shorter than offset + count by the time the
    // bytes leave ends the connection.
    std::int32_t SendFromFile(std::int32_t connId, SocketHandle socket,
                              const std::shared_ptr<io::SharedFile>& file, std::int64_t offset,
                              std::uint32_t count, std::int32_t& pendingBefore);
    static bool CanSendFromFiles();
    // Stops the server without raising closeCallback. First lets sends in
    // flight leave for at most graceMs (1000 when below 1000 or omitted),
    // going on as soon as none is left; then closes everything and returns
    // once every engine thread has left. 1 stopped, 0 when nothing was running.
    std::int32_t Stop(std::optional<std::int32_t> graceMs = std::nullopt);
    // Stops whatever this object ran before, then starts. address is in/out:
    // empty becomes "0.0.0.0", a host name its first IPv4 address. Returns the
    // engine table entry (1..kEngineTableSize) or 0 when the server did not start.
    std::int32_t Start(AcceptCallback acceptCallback, CloseCallback closeCallback,
                       ReceiveCallback receiveCallback, std::string& address, std::int32_t port,
                       std::int32_t workerThreads, std::int32_t maxConnections,
                       std::int32_t serverTag, std::int32_t idleTimeout, std::int32_t renewalLimit,
                       IdleTimeoutCallback idleTimeoutCallback = nullptr);
    // Bytes queued on the connection that have not left through the socket
    // yet (0 on failure); GetUnsentBytes is the same count under its other name.
    std::int32_t GetPendingBytes(std::int32_t connId);
    std::int32_t GetUnsentBytes(std::int32_t connId);
    // Waits until the connection's pending bytes are at most atMost, or ms
    // milliseconds at the longest: the wait ends as the bytes leave the
    // socket, so a pause that paces a sender costs no more than the socket
    // needs. Returns the pending count then (0 when there is no connection).
    std::int32_t WaitForPendingBytes(std::int32_t connId, std::int32_t atMost, std::uint32_t ms);
    // Closes a connected record's socket; closeCallback follows from a worker.
    // 1 if the connection was connected, else 0.
    std::int32_t Disconnect(std::int32_t connId);
    // Closes the connection once its pending bytes have left (at once when
    // none are pending); closeCallback follows from a worker. 1 when the
    // connection on `socket` is connected, else 0.
    std::int32_t DisconnectWhenSent(std::int32_t connId, SocketHandle socket);
    // A copy of the first byteCount bytes of the connection's receive buffer,
    // meant for receiveCallback. Empty for a foreign socket and while the next
    // receive is outstanding (the buffer is being written then). Never reads
    // past the bytes of the last receive: a larger byteCount yields only what
    // that receive delivered.
    std::vector<std::uint8_t> TakeReceived(std::int32_t connId, std::int32_t byteCount,
                                           SocketHandle socket);
    // The same into the caller's buffer, which keeps its capacity between
    // calls; false (and `out` empty) where TakeReceived gives empty bytes.
    bool TakeReceivedInto(std::int32_t connId, std::int32_t byteCount, SocketHandle socket,
                          std::vector<std::uint8_t>& out);
    // The client of the record's last completed accept (still readable after
    // it left, until the next client); socket is the record's current socket.
    // On failure the outputs are left unchanged.
    void GetPeerAddress(std::int32_t connId, std::string& address, std::int32_t& port,
                        SocketHandle& socket);
    // A number the caller keeps with the connection (cleared when the record
    // is posted for its next client).
    std::int32_t SetUserData(std::int32_t connId, std::int32_t value);
    std::int32_t GetUserData(std::int32_t connId);
    // The listening socket of the running server; 0 when stopped.
    SocketHandle GetListenSocket();
    // Counts of the monitor's last complete pass over the records.
    std::int32_t GetWaitingCount();
    std::int32_t GetConnectedCount();
    // 1 while a client is on the record, else 0.
    std::int32_t IsConnected(std::int32_t connId);
    // 1 while `socket` is the connection's and it is neither closed nor
    // being closed (Disconnect was not called), else 0.
    std::int32_t IsOpen(std::int32_t connId, SocketHandle socket);
    // The layer above vouches for the connection's client (it showed what
    // only a paired client knows); the mark goes with the client. 1 marked, 0
    // for a socket that is not the connection's.
    std::int32_t MarkTrusted(std::int32_t connId, SocketHandle socket);
    // On (for the running server; off after each Start): whenever every record
    // has a client, the oldest client that is not trusted is closed at once
    // and its record takes the next newcomer, so that accepting never stops
    // while such clients exist. The client just accepted is passed over until
    // the monitor's next pass. Trusted clients are ended only by their own
    // time-outs. Off: clients beyond the records wait in the listen backlog.
    // 1, or 0 when the server is not running.
    std::int32_t SetUntrustedGiveWay(bool on);
    // count below kMinRenewalLimit becomes kMinRenewalLimit; a running monitor
    // keeps the value it read when it started.
    std::int32_t SetAcceptRenewalLimit(std::int32_t count);
    // seconds below 1 become 1; applies from the next accept posting on.
    std::int32_t SetDefaultIdleTimeout(std::int32_t seconds);

    // The engine table entry of the last successful Start (kept after Stop).
    std::int32_t recordNumber() const;

    // Scales Stop's grace bound and the monitor's pause between passes
    // (100 = as designed) so that tests stay quick. Process-wide.
    static void SetPausePercentForTesting(int percent);
    // Passes over the connection records the monitor finished since Start,
    // so that a test can wait for one instead of sleeping; 0 when stopped.
    std::int32_t GetMonitorPassesForTesting();

    struct Run;  // one running server's resources (private to the engine)

  private:
    std::shared_ptr<Run> CurrentRun() const;
    bool QueueSend(std::int32_t connId, SocketHandle socket, std::uint32_t count,
                   const std::uint8_t* bytes, const std::shared_ptr<io::SharedFile>& file,
                   std::int64_t offset, std::int32_t& pendingBefore,
                   std::optional<std::int32_t> newIdleTimeout);

    std::int32_t recordNumber_ = 0;
    // The resources of the last Start, including the private memory resource
    // that stands for the server's heap. Operations act on this run only, so a
    // stopped object never reaches a server that later claimed the same entry.
    std::shared_ptr<Run> run_;
    mutable std::shared_ptr<std::mutex> runGuard_;
    // The order of sends is kept per connection (each connection record has
    // its own send lock), so one slow client never holds up another's sends.
};

}  // namespace clickvane
