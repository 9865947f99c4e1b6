#include "net/tcp/tcp_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory_resource>
#include <new>
#include <type_traits>
#include <unordered_set>

#include "platform/io/host_address.h"
#include "sys/worker_thread.h"

namespace clickvane {

namespace {

constexpr std::int32_t kOpAccept = 1;
constexpr std::int32_t kOpReceive = 2;
constexpr std::int32_t kOpSend = 3;

// Time-out comparisons leave this much room so that a connection idle for
// exactly its time-out is not yet closed.
constexpr double kIdleTolerance = 0.0000001;

// Stop lets sends in flight finish for at most this long (or the caller's
// longer grace time); it goes on at once when nothing is in flight.
constexpr std::uint32_t kStopMinGraceMs = 1000;
// How often Stop looks again at what it waits for, keeping window messages flowing.
constexpr std::uint32_t kStopPollMs = 2;
constexpr std::uint32_t kMonitorRecordPauseMs = 1;
// Sends up to this size reuse a connection's spare context and copy.
constexpr std::uint32_t kSpareSendBytes = 16384;
constexpr std::uint32_t kMonitorPassPauseMs = 100;
constexpr std::uint32_t kBackPressurePauseMs = 1;
// Bound on waiting for the threads of a stopping server; memory stays valid
// past it (the threads own a reference), so it only limits how long Stop waits.
constexpr std::uint32_t kThreadEndWaitMs = 10000;
// Bound on replacing an accept socket that cannot take a client.
constexpr int kAcceptSocketRetries = 16;

std::atomic<PumpMessagesHook> pumpHook{nullptr};
std::atomic<int> pausePercent{100};

void PumpMessages() {
    if (PumpMessagesHook hook = pumpHook.load())
        hook();
}

std::uint32_t PausedMs(std::uint32_t ms) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) *
                                      static_cast<unsigned>(pausePercent.load()) / 100);
}

// One outstanding operation. The completion layer's record comes first, so
// the operation pointer a completion returns is the context itself.
struct IoContext {
    io::Operation overlapped;
    std::int32_t connId = 0;
    std::uint8_t* addressBuffer = nullptr;
    std::uint32_t receiveLength = 0;
    std::uint8_t* receiveBuffer = nullptr;
    SocketHandle socket = 0;
    std::uint32_t sendLength = 0;
    std::uint8_t* sendBuffer = nullptr;
    std::int32_t op = 0;
    std::shared_ptr<io::SharedFile> file;  // a send from a file holds it
};
static_assert(std::is_standard_layout_v<IoContext>);

// Two kinds of lock, on purpose. The records' locks (connectionLock, sendLock,
// the engine records' recordLock, the process-wide heapLock and tableLock) are
// sys's CriticalSection. connectionLock must be recursive: the accept callback
// runs under it and may call back into Touch, SetIdleTimeout or
// GetLastActivity on the same connection; the other record locks are of the
// same kind so that the records' lock order is one kind of lock throughout.
// The Run's own locks (heapMutex, filesMutex, threadsLock) and runGuard_ are
// std::mutex: short sections that never call out, and threadsLock pairs with
// a condition_variable, which needs one.
struct ConnectionRecord {
    bool connected = false;
    bool acceptPosted = false;
    bool closing = false;  // Disconnect closed the socket; the close is on its way
    CriticalSection connectionLock;
    IoContext* context = nullptr;
    SocketHandle socket = 0;
    SocketHandle sendSocket = 0;
    std::int32_t userData = 0;
    DateTime lastActivity;
    // Bytes handed to Send that have not left through the socket yet. The
    // completion layer lowers it as send() takes the bytes and clears it when
    // a send fails, so it is atomic rather than guarded by the lock.
    std::atomic<std::int32_t> pendingBytes{0};
    // Wakes the threads that wait for pendingBytes to fall (Send's back-pressure
    // pauses, WaitForPendingBytes) as soon as the bytes leave.
    io::UnsentSignal pendingSignal;
    std::int32_t sendBacklog = 0;
    // Keeps the Send calls of this connection in order (and their pauses to
    // this connection); sends of other connections do not wait for it.
    CriticalSection sendLock;
    // A finished small send context kept for the next send (under the lock);
    // it comes from the run's heap and goes with it.
    IoContext* spareSend = nullptr;
    std::int32_t idleTimeout = 0;
    // Bytes the last receive delivered, and whether a receive is outstanding
    // (the buffer is then being written and is not handed out).
    std::uint32_t received = 0;
    bool receiving = false;
    // Set by MarkTrusted: the layer above vouches for this client. A record
    // whose client is not trusted is given up to a newcomer when every record
    // is taken; acceptOrder tells the oldest of them.
    bool trusted = false;
    std::uint64_t acceptOrder = 0;
    // DisconnectWhenSent was called: the last send to finish closes.
    bool closeWhenSent = false;
};

// The process-wide lock around the private memory resources (innermost).
CriticalSection& heapLock() {
    static auto* cs = new CriticalSection;
    return *cs;
}

CriticalSection& tableLock() {
    static auto* cs = new CriticalSection;
    return *cs;
}

}  // namespace

// Everything one Start acquired. The record, the object and every engine
// thread hold it by shared pointer, so the memory resource and the connection
// records go away only when the last of them has let go.
struct TcpServer::Run {
    std::int32_t recordNumber = 0;
    std::unique_ptr<std::pmr::unsynchronized_pool_resource> heap;  // under heapMutex
    std::mutex heapMutex;  // this run's heap only: servers do not wait for each other
    std::vector<std::unique_ptr<ConnectionRecord>> connections;  // index connId - 1
    std::atomic<bool> active{true};  // cleared by Stop before it closes anything

    // Fixed at Start, read by the threads without locks.
    SocketHandle listenSocket = 0;
    io::QueueHandle completionPort = 0;
    AcceptCallback acceptCallback = nullptr;
    CloseCallback closeCallback = nullptr;
    ReceiveCallback receiveCallback = nullptr;
    IdleTimeoutCallback idleTimeoutCallback = nullptr;
    std::int32_t serverTag = 0;
    std::int32_t maxConnections = 0;

    std::mutex threadsLock;
    std::condition_variable threadsEnded;
    int liveThreads = 0;
    // Set by Stop; ends the monitor's pause between passes at once.
    bool stopping = false;  // under threadsLock
    std::condition_variable stopSignal;
    // Threads inside Send on this run.
    std::atomic<int> sendersInside{0};
    // Records with a client, and the count of accepts so far (the order in
    // which the clients came).
    std::atomic<std::int32_t> connectedRecords{0};
    std::atomic<std::uint64_t> acceptsSoFar{0};
    // SetUntrustedGiveWay: a full server closes its oldest untrusted client.
    std::atomic<bool> untrustedGiveWay{false};

    ConnectionRecord* Connection(std::int32_t connId) {
        if (connId < 1 || connId > static_cast<std::int32_t>(connections.size()))
            return nullptr;
        return connections[static_cast<std::size_t>(connId - 1)].get();
    }

    void* Allocate(std::size_t bytes) {
        std::lock_guard g(heapMutex);
        try {
            return heap->allocate(std::max<std::size_t>(bytes, 1), alignof(std::max_align_t));
        } catch (...) {
            return nullptr;
        }
    }
    void Free(void* p, std::size_t bytes) {
        if (p == nullptr)
            return;
        std::lock_guard g(heapMutex);
        heap->deallocate(p, std::max<std::size_t>(bytes, 1), alignof(std::max_align_t));
    }

    // Sends from files hold their file until they are retired; those still
    // queued when the queue closes are never retired, so Stop lets go of
    // what is left here.
    std::mutex filesMutex;
    std::unordered_set<void*> fileSends;  // IoContext* of sends from files

    bool RememberFile(void* ctx) {
        std::lock_guard g(filesMutex);
        try {
            fileSends.insert(ctx);
        } catch (...) {
            return false;
        }
        return true;
    }
    // Lets go of the context's file and forgets it.
    void ForgetFile(void* ctx);
    void CloseForgottenFiles();

    ~Run() {
        std::lock_guard g(heapMutex);
        connections.clear();
        heap.reset();
    }
};

namespace {

using Run = TcpServer::Run;

}  // namespace

void Run::ForgetFile(void* p) {
    auto* ctx = static_cast<IoContext*>(p);
    {
        std::lock_guard g(filesMutex);
        fileSends.erase(p);
    }
    ctx->file.reset();
    ctx->overlapped.file = io::kNoFile;
}

void Run::CloseForgottenFiles() {
    std::lock_guard g(filesMutex);
    for (void* p : fileSends) {
        auto* ctx = static_cast<IoContext*>(p);
        ctx->file.reset();
        ctx->overlapped.file = io::kNoFile;
    }
    fileSends.clear();
}

namespace {

struct EngineRecord {
    bool running = false;  // claimed by a server (running or starting)
    DateTime stamp;
    CriticalSection recordLock;
    std::string address;
    std::int32_t port = 0;
    AcceptCallback acceptCallback = nullptr;
    CloseCallback closeCallback = nullptr;
    ReceiveCallback receiveCallback = nullptr;
    IdleTimeoutCallback idleTimeoutCallback = nullptr;
    std::shared_ptr<Run> run;  // the connections and the heap of this run
    std::int32_t serverTag = 0;
    SocketHandle listenSocket = 0;
    io::QueueHandle completionPort = 0;
    std::int32_t maxConnections = 0;
    std::int32_t workerThreads = 0;
    std::vector<WorkerThread> workers;
    WorkerThread monitor;
    std::int32_t defaultIdleTimeout = 0;
    std::int32_t renewalLimit = 0;
    std::int32_t waitingCount = 0;
    std::int32_t connectedCount = 0;
    std::int32_t monitorPasses = 0;  // passes the monitor finished in this run
};

EngineRecord* engineTable() {
    // Entries 1..kEngineTableSize; index 0 unused. Never destroyed: detached
    // engine threads may still look at an entry while the process exits.
    static auto* table = new EngineRecord[TcpServer::kEngineTableSize + 1];
    return table;
}

EngineRecord& Entry(std::int32_t n) {
    return engineTable()[n];
}

// ---- thread bookkeeping ----------------------------------------------------

struct ThreadStart {
    std::shared_ptr<Run> run;
};

void ThreadEnded(Run& run) {
    std::lock_guard g(run.threadsLock);
    --run.liveThreads;
    run.threadsEnded.notify_all();
}

WorkerThread::Handle LaunchFor(WorkerThread& thread, WorkerThread::ThreadFunction fn,
                               const std::shared_ptr<Run>& run) {
    {
        std::lock_guard g(run->threadsLock);
        ++run->liveThreads;
    }
    auto* start = new ThreadStart{run};
    WorkerThread::Handle h = thread.Launch(fn, reinterpret_cast<std::uintptr_t>(start), 0);
    if (h == 0) {
        delete start;
        ThreadEnded(*run);
    }
    return h;
}

std::shared_ptr<Run> TakeStart(std::uintptr_t argument) {
    auto* start = reinterpret_cast<ThreadStart*>(argument);
    std::shared_ptr<Run> run = std::move(start->run);
    delete start;
    return run;
}

// Waits, keeping window messages flowing, until the run's threads have ended
// or the bound has passed. True when they all ended.
bool WaitForThreads(Run& run) {
    std::uint64_t deadline = UptimeMillis64() + kThreadEndWaitMs;
    for (;;) {
        {
            std::unique_lock g(run.threadsLock);
            if (run.threadsEnded.wait_for(g, std::chrono::milliseconds(10),
                                          [&] { return run.liveThreads == 0; })) {
                return true;
            }
        }
        PumpMessages();
        if (UptimeMillis64() >= deadline)
            return false;
    }
}

// ---- table entries -----------------------------------------------------------

std::int32_t ClaimRecord() {
    SectionGuard t(tableLock());
    for (std::int32_t i = 1; i <= TcpServer::kEngineTableSize; ++i) {
        EngineRecord& r = Entry(i);
        SectionGuard g(r.recordLock);
        if (r.running)
            continue;
        double elapsed = std::trunc(SecondsBetween(r.stamp, LocalNow()));
        if (elapsed > TcpServer::kClaimCooldownSeconds || elapsed < 0) {
            r.running = true;
            r.stamp = LocalNow();
            return i;
        }
    }
    return 0;
}

void ReleaseRecord(std::int32_t i) {
    if (i < 1)
        return;
    {
        EngineRecord& r = Entry(i);
        SectionGuard g(r.recordLock);
        r.running = false;
        r.stamp = LocalNow();
    }
    // The cool-down is the stamp: a claim within kClaimCooldownSeconds passes
    // the entry by, so nothing needs to wait here.
}

// ---- contexts ----------------------------------------------------------------

IoContext* NewAcceptContext(Run& run, std::int32_t connId, SocketHandle socket) {
    void* block = run.Allocate(sizeof(IoContext));
    void* address = run.Allocate(TcpServer::kAddressBufferSize);
    void* buffer = run.Allocate(TcpServer::kReceiveBufferSize);
    if (block == nullptr || address == nullptr || buffer == nullptr) {
        run.Free(block, sizeof(IoContext));
        run.Free(address, TcpServer::kAddressBufferSize);
        run.Free(buffer, TcpServer::kReceiveBufferSize);
        return nullptr;
    }
    auto* ctx = new (block) IoContext{};
    ctx->addressBuffer = static_cast<std::uint8_t*>(address);
    std::memset(ctx->addressBuffer, 0, TcpServer::kAddressBufferSize);
    ctx->receiveLength = TcpServer::kReceiveBufferSize;
    ctx->receiveBuffer = static_cast<std::uint8_t*>(buffer);
    ctx->overlapped.buffer = ctx->receiveBuffer;
    ctx->overlapped.length = ctx->receiveLength;
    ctx->connId = connId;
    ctx->socket = socket;
    ctx->op = kOpAccept;
    return ctx;
}

// The copy's room: small sends get kSpareSendBytes, so that a finished small
// send can serve the connection's next one.
std::uint32_t SendRoom(std::uint32_t count) {
    return count <= kSpareSendBytes ? kSpareSendBytes : count;
}

void FreeSendContext(Run& run, IoContext* ctx) {
    if (ctx->file)
        run.ForgetFile(ctx);
    run.Free(ctx->sendBuffer, SendRoom(ctx->sendLength));
    ctx->~IoContext();
    run.Free(ctx, sizeof(IoContext));
}

// A send context for a piece of a file: it holds the file until the send is
// retired, so the caller may let its own hold go.
IoContext* NewFileSendContext(Run& run, const std::shared_ptr<io::SharedFile>& file) {
    void* block = run.Allocate(sizeof(IoContext));
    if (block == nullptr)
        return nullptr;
    IoContext* ctx = new (block) IoContext{};
    ctx->file = file;
    ctx->overlapped.file = file->handle();
    if (!run.RememberFile(ctx)) {
        ctx->~IoContext();
        run.Free(block, sizeof(IoContext));
        return nullptr;
    }
    return ctx;
}

// A send context with room for count bytes: the connection's spare one when
// it fits, else a new one from the run's heap. Called with the connection lock.
IoContext* NewSendContext(Run& run, ConnectionRecord& c, std::uint32_t count) {
    if (c.spareSend != nullptr && count <= kSpareSendBytes) {
        IoContext* ctx = c.spareSend;
        c.spareSend = nullptr;
        std::uint8_t* buffer = ctx->sendBuffer;
        *ctx = IoContext{};
        ctx->sendBuffer = buffer;
        return ctx;
    }
    void* block = run.Allocate(sizeof(IoContext));
    void* copy = block != nullptr ? run.Allocate(SendRoom(count)) : nullptr;
    if (copy == nullptr) {
        run.Free(block, sizeof(IoContext));
        return nullptr;
    }
    IoContext* ctx = new (block) IoContext{};
    ctx->sendBuffer = static_cast<std::uint8_t*>(copy);
    return ctx;
}

// A finished send: kept as the connection's spare when it is a small one and
// there is none yet, else returned to the heap.
void RetireSendContext(Run& run, ConnectionRecord& c, IoContext* ctx) {
    {
        SectionGuard g(c.connectionLock);
        if (c.spareSend == nullptr && ctx->sendBuffer != nullptr &&
            ctx->sendLength <= kSpareSendBytes) {
            c.spareSend = ctx;
            return;
        }
    }
    FreeSendContext(run, ctx);
}

// ---- listening and accepting -------------------------------------------------

SocketHandle CreateListener(const std::string& address, std::int32_t port) {
    SocketHandle s = io::CreateSocket();
    if (s == 0)
        return 0;
    if (io::BindSocket(s, address, static_cast<std::uint16_t>(port)) != io::IoResult::kOk ||
        io::ListenSocket(s, 0) != io::IoResult::kOk) {
        io::CloseSocket(s);
        return 0;
    }
    io::SetLinger(s, true, 5);
    return s;
}

bool Posted(io::IoResult r) {
    return r == io::IoResult::kOk || r == io::IoResult::kPending;
}

// Results after which the operation's connection is over: the peer left or
// timed out, this side aborted it, or its socket or the queue was closed.
bool ConnectionEnded(io::IoResult r) {
    return r == io::IoResult::kConnectionGone || r == io::IoResult::kInvalidHandle ||
           r == io::IoResult::kConnectionAborted || r == io::IoResult::kQueueClosed ||
           r == io::IoResult::kTimedOut;
}

// Posts the record's first accept on a fresh socket; true when it is posted.
bool PostAccept(Run& run, std::int32_t connId, std::int32_t defaultIdleTimeout) {
    ConnectionRecord* c = run.Connection(connId);
    IoContext* ctx = nullptr;
    for (int attempt = 0; attempt < kAcceptSocketRetries; ++attempt) {
        SocketHandle s = io::CreateSocket();
        if (s == 0)
            return false;
        if (ctx == nullptr)
            ctx = NewAcceptContext(run, connId, s);
        if (ctx == nullptr) {
            io::CloseSocket(s);
            return false;
        }
        SectionGuard g(c->connectionLock);
        c->context = ctx;
        c->socket = s;
        c->sendSocket = 0;
        c->connected = false;
        c->lastActivity = LocalNow();
        c->idleTimeout = defaultIdleTimeout;
        c->pendingBytes.store(0);
        ctx->socket = s;
        ctx->op = kOpAccept;
        ctx->connId = connId;
        io::IoResult r = io::PostAccept(run.listenSocket, s, &ctx->overlapped);
        if (Posted(r))
            return true;
        if (r != io::IoResult::kRetryWithNewSocket)
            return false;
        io::CloseSocket(s);
    }
    return false;
}

// Posts the record's next accept after its client has gone; true when it is posted.
bool RepostAccept(Run& run, std::int32_t connId) {
    ConnectionRecord* c = run.Connection(connId);
    if (c == nullptr)
        return false;
    SocketHandle s;
    IoContext* ctx;
    {
        SectionGuard g(c->connectionLock);
        if (c->acceptPosted)
            return false;
        if (!run.active.load())
            return false;
        {
            SectionGuard h(heapLock());
            s = io::CreateSocket();
        }
        // Handles of this layer are not reused soon, so this only matters if
        // the counter has wrapped onto the value the layer above still holds.
        while (s != 0 && s == c->socket) {
            io::CloseSocket(s);
            SocketHandle spare1 = io::CreateSocket();
            SocketHandle spare2 = io::CreateSocket();
            s = io::CreateSocket();
            io::CloseSocket(spare1);
            io::CloseSocket(spare2);
        }
        std::int32_t defaultIdle;
        {
            EngineRecord& r = Entry(run.recordNumber);
            SectionGuard rl(r.recordLock);
            defaultIdle = r.defaultIdleTimeout;
        }
        ctx = c->context;
        ctx->op = kOpAccept;
        ctx->socket = s;
        c->socket = s;
        c->sendSocket = 0;
        c->pendingBytes.store(0);
        c->userData = 0;
        c->connected = false;
        c->acceptPosted = true;
        c->closing = false;
        c->closeWhenSent = false;
        c->receiving = false;
        c->lastActivity = LocalNow();
        c->idleTimeout = defaultIdle;
        if (s == 0)
            return false;
    }
    io::IoResult r = io::PostAccept(run.listenSocket, s, &ctx->overlapped);
    if (Posted(r))
        return true;
    // A server that is going away will not renew this record; the socket must
    // not outlive it.
    if (r == io::IoResult::kRetryWithNewSocket || !run.active.load())
        io::CloseSocket(s);
    return false;
}

// ---- worker side -------------------------------------------------------------

// Closes connection connId if it is still the connection on `expected`, raises
// closeCallback once and returns the record to waiting. A stale caller (the
// connection number already serves a newer client) does nothing.
bool CloseConnection(Run& run, std::int32_t connId, SocketHandle expected,
                     bool onlyUntrusted = false) {
    ConnectionRecord* c = run.Connection(connId);
    if (c == nullptr)
        return false;
    {
        SectionGuard g(c->connectionLock);
        if (!c->connected)
            return false;
        if (expected != 0 && c->socket != expected)
            return false;
        if (onlyUntrusted && c->trusted)
            return false;
        c->connected = false;
        run.connectedRecords.fetch_sub(1);
        io::CloseSocket(c->socket);
        // A stopping server raises no close notifications.
        if (!run.active.load())
            return true;
        if (run.closeCallback)
            run.closeCallback(connId, c->socket, c->userData, run.serverTag);
    }
    RepostAccept(run, connId);
    return true;
}

// Every record has a client: the oldest client nobody vouched for gives its
// record up, so that an accept is waiting again for the next one. Clients
// that only connect and wait can then never keep a trusted one out. `spare`
// (the client just accepted) is passed over. True when one was closed.
bool GiveUpOldestUntrusted(Run& run, std::int32_t spare) {
    for (;;) {
        if (!run.untrustedGiveWay.load() || run.connectedRecords.load() < run.maxConnections ||
            !run.active.load()) {
            return false;
        }
        std::int32_t oldest = 0;
        SocketHandle oldestSocket = 0;
        std::uint64_t oldestOrder = 0;
        for (std::int32_t j = 1; j <= run.maxConnections; ++j) {
            if (j == spare)
                continue;
            ConnectionRecord* c = run.Connection(j);
            SectionGuard g(c->connectionLock);
            if (!c->connected || c->trusted || c->closing)
                continue;
            if (oldest == 0 || c->acceptOrder < oldestOrder) {
                oldest = j;
                oldestSocket = c->socket;
                oldestOrder = c->acceptOrder;
            }
        }
        if (oldest == 0)
            return false;
        // It may have been trusted or closed since the look: then look again.
        if (CloseConnection(run, oldest, oldestSocket, true))
            return true;
    }
}

bool PostReceive(ConnectionRecord& c, IoContext* ctx, SocketHandle socket) {
    {
        SectionGuard g(c.connectionLock);
        if (c.socket != socket)
            return false;
        c.receiving = true;
    }
    if (Posted(io::PostReceive(socket, &ctx->overlapped)))
        return true;
    SectionGuard g(c.connectionLock);
    if (c.socket == socket)
        c.receiving = false;
    return false;
}

void AcceptCompleted(Run& run, std::int32_t connId, IoContext* ctx, const io::Completion& done) {
    ConnectionRecord* c = run.Connection(connId);
    SocketHandle socket;
    {
        SectionGuard g(c->connectionLock);
        // An accept the engine withdrew (its socket was closed and the context
        // re-posted) may still report; it must not touch the new posting.
        if (ctx->op != kOpAccept || ctx->socket != done.socket || !run.active.load())
            return;
        c->connected = true;
        run.connectedRecords.fetch_add(1);
        c->trusted = false;
        c->acceptOrder = run.acceptsSoFar.fetch_add(1) + 1;
        c->acceptPosted = false;
        ctx->op = kOpReceive;
        io::AssociateSocket(ctx->socket, run.completionPort);
        c->lastActivity = LocalNow();
        c->socket = ctx->socket;
        c->received = 0;
        std::memset(ctx->addressBuffer, 0, TcpServer::kAddressBufferSize);
        std::memcpy(ctx->addressBuffer, done.remoteAddress, io::kSocketAddressSize);
        socket = c->socket;
        if (run.acceptCallback)
            run.acceptCallback(connId, socket, c->userData, run.serverTag);
    }
    if (!PostReceive(*c, ctx, socket)) {
        CloseConnection(run, connId, socket);
        return;
    }
    bool closing;
    {
        SectionGuard g(c->connectionLock);
        closing = c->closing;
    }
    if (closing)
        CloseConnection(run, connId, socket);
    else
        GiveUpOldestUntrusted(run, connId);
}

void AcceptFailed(Run& run, std::int32_t connId, IoContext* ctx, const io::Completion& done) {
    ConnectionRecord* c = run.Connection(connId);
    {
        SectionGuard g(c->connectionLock);
        if (ctx->op != kOpAccept || ctx->socket != done.socket)
            return;
        c->acceptPosted = false;
        io::CloseSocket(ctx->socket);
    }
    RepostAccept(run, connId);
}

void ReceiveCompleted(Run& run, std::int32_t connId, IoContext* ctx, const io::Completion& done) {
    ConnectionRecord* c = run.Connection(connId);
    SocketHandle socket = done.socket;
    std::int32_t userData = 0;
    {
        SectionGuard g(c->connectionLock);
        if (c->socket != socket)
            return;  // a receive of an earlier client
        c->receiving = false;
        if (done.transferred > 0) {
            if (!c->connected)
                return;  // closed meanwhile: no callback, no new receive
            c->lastActivity = LocalNow();
            c->received = done.transferred;
            userData = c->userData;
        }
    }
    if (done.transferred == 0) {
        // The client closed its side.
        CloseConnection(run, connId, socket);
        return;
    }
    if (run.receiveCallback) {
        run.receiveCallback(connId, static_cast<std::int32_t>(done.transferred), socket, userData,
                            run.serverTag);
    }
    bool closing;
    {
        SectionGuard g(c->connectionLock);
        closing = c->closing;
    }
    if (closing || !PostReceive(*c, ctx, socket))
        CloseConnection(run, connId, socket);
}

void SendFinished(Run& run, std::int32_t connId, IoContext* ctx) {
    ConnectionRecord* c = run.Connection(connId);
    // The completion layer has counted the bytes off as they left, and
    // cleared the count if the send failed.
    {
        SectionGuard g(c->connectionLock);
        c->lastActivity = LocalNow();
        if (c->closeWhenSent && c->pendingBytes.load() == 0 && c->connected &&
            c->socket == ctx->socket) {
            io::CloseSocket(c->socket);
            c->closing = true;
        }
    }
    RetireSendContext(run, *c, ctx);
}

std::uint32_t WorkerLoop(std::uintptr_t argument) {
    std::shared_ptr<Run> runRef = TakeStart(argument);
    Run& run = *runRef;
    {
        // Start holds the record until everything is in place.
        EngineRecord& r = Entry(run.recordNumber);
        SectionGuard g(r.recordLock);
    }
    std::uint32_t exitCode = 0;
    for (;;) {
        io::Completion done;
        if (!io::WaitForCompletion(run.completionPort, done) && done.operation == nullptr) {
            exitCode = io::NumericCode(done.result);
            break;
        }
        if (done.operation == nullptr)
            continue;
        auto* ctx = reinterpret_cast<IoContext*>(done.operation);
        std::int32_t connId = ctx->connId;
        ConnectionRecord* c = run.Connection(connId);
        if (c == nullptr)
            continue;
        // The record's own context switches between accept and receive under
        // the connection lock; any other context is a send.
        std::int32_t op = kOpSend;
        if (ctx == c->context) {
            SectionGuard g(c->connectionLock);
            op = ctx->op;
        }
        if (done.result == io::IoResult::kOk) {
            if (op == kOpAccept)
                AcceptCompleted(run, connId, ctx, done);
            else if (op == kOpReceive)
                ReceiveCompleted(run, connId, ctx, done);
            else
                SendFinished(run, connId, ctx);
            continue;
        }
        if (done.result == io::IoResult::kAborted) {
            // Aborted by the engine itself; the monitor takes care of the record.
            continue;
        }
        if (ConnectionEnded(done.result)) {
            if (op == kOpSend)
                SendFinished(run, connId, ctx);
            else if (op == kOpReceive)
                CloseConnection(run, connId, done.socket);
            else
                AcceptFailed(run, connId, ctx, done);
            continue;
        }
        if (op == kOpSend)
            SendFinished(run, connId, ctx);
    }
    ThreadEnded(run);
    return exitCode;
}

// ---- monitor -----------------------------------------------------------------

std::uint32_t MonitorLoop(std::uintptr_t argument) {
    std::shared_ptr<Run> runRef = TakeStart(argument);
    Run& run = *runRef;
    EngineRecord& r = Entry(run.recordNumber);
    auto stillRunning = [&] { return r.running && r.run == runRef; };

    r.recordLock.Enter();
    const std::int32_t maxConnections = r.maxConnections;
    const std::int32_t renewalLimit = r.renewalLimit;
    const IdleTimeoutCallback idleCallback = r.idleTimeoutCallback;
    const std::int32_t serverTag = r.serverTag;
    std::int32_t connectedNow = 0;
    std::int32_t waitingNow = 0;
    while (stillRunning()) {
        r.waitingCount = waitingNow;
        r.connectedCount = connectedNow;
        r.recordLock.Leave();
        std::int32_t renewed = 0;
        connectedNow = 0;
        waitingNow = 0;
        for (std::int32_t j = 1; j <= maxConnections; ++j) {
            {
                SectionGuard g(r.recordLock);
                if (!stillRunning()) {
                    ThreadEnded(run);
                    return 0;
                }
            }
            ConnectionRecord* c = run.Connection(j);
            c->connectionLock.Enter();
            if (c->connected) {
                bool gone = false;
                if (idleCallback != nullptr &&
                    SecondsBetween(c->lastActivity, LocalNow()) - c->idleTimeout > kIdleTolerance) {
                    SocketHandle socket = c->socket;
                    std::int32_t userData = c->userData;
                    c->connectionLock.Leave();
                    idleCallback(j, socket, userData, serverTag);
                    c->connectionLock.Enter();
                    gone = !c->connected || c->socket != socket;
                }
                if (gone) {
                    c->connectionLock.Leave();
                } else {
                    ++connectedNow;
                    if (SecondsBetween(c->lastActivity, LocalNow()) - c->idleTimeout >
                        kIdleTolerance) {
                        SocketHandle socket = c->socket;
                        c->connectionLock.Leave();
                        CloseConnection(run, j, socket);
                    } else {
                        c->connectionLock.Leave();
                    }
                }
            } else {
                double idle = SecondsBetween(c->lastActivity, LocalNow());
                if (idle - (c->idleTimeout + TcpServer::kAcceptRenewalGraceSeconds) >=
                        -kIdleTolerance &&
                    renewed < renewalLimit) {
                    io::CloseSocket(c->context->socket);
                    c->acceptPosted = false;
                    c->connectionLock.Leave();
                    RepostAccept(run, j);
                    ++renewed;
                } else {
                    c->connectionLock.Leave();
                }
                ++waitingNow;
            }
            SleepMillis(kMonitorRecordPauseMs);
        }
        // A full server whose newest client was the only one nobody vouched
        // for kept it at its accept; a pass later it gives way too.
        GiveUpOldestUntrusted(run, 0);
        // The pause between passes is taken without the record lock and ends
        // at once when Stop begins, so Stop never waits for it.
        {
            std::unique_lock g(run.threadsLock);
            run.stopSignal.wait_for(g, std::chrono::milliseconds(PausedMs(kMonitorPassPauseMs)),
                                    [&] { return run.stopping; });
        }
        r.recordLock.Enter();
        ++r.monitorPasses;
    }
    r.recordLock.Leave();
    ThreadEnded(run);
    return 0;
}

// ---- argument normalisation --------------------------------------------------

std::string ResolveAddress(const std::string& address) {
    if (address.empty())
        return "0.0.0.0";
    std::string text = io::ResolveIPv4(address);
    return text.empty() ? "0.0.0.0" : text;
}

}  // namespace

// ---- public ------------------------------------------------------------------

void SetPumpMessagesHook(PumpMessagesHook hook) {
    pumpHook.store(hook);
}
PumpMessagesHook GetPumpMessagesHook() {
    return pumpHook.load();
}

void TcpServer::SetPausePercentForTesting(int percent) {
    pausePercent.store(std::clamp(percent, 0, 1000));
}

TcpServer::TcpServer() : runGuard_(std::make_shared<std::mutex>()) {}

TcpServer::TcpServer(const TcpServer& other)
    : recordNumber_(other.recordNumber_), run_(other.CurrentRun()), runGuard_(other.runGuard_) {}

TcpServer& TcpServer::operator=(const TcpServer& other) {
    if (this == &other)
        return *this;
    std::shared_ptr<Run> run = other.CurrentRun();
    recordNumber_ = other.recordNumber_;
    run_ = std::move(run);
    runGuard_ = other.runGuard_;
    return *this;
}

TcpServer::~TcpServer() = default;

std::int32_t TcpServer::recordNumber() const {
    return recordNumber_;
}

std::shared_ptr<Run> TcpServer::CurrentRun() const {
    std::lock_guard g(*runGuard_);
    return run_;
}

namespace {

// The common guards of the per-connection operations.
struct ConnectionAccess {
    std::shared_ptr<Run> run;
    ConnectionRecord* record = nullptr;
    explicit operator bool() const { return record != nullptr; }
};

ConnectionAccess Access(std::int32_t recordNumber, std::shared_ptr<Run> run, std::int32_t connId) {
    ConnectionAccess a;
    if (recordNumber < 1 || !run || connId < 1)
        return a;
    a.record = run->Connection(connId);
    a.run = std::move(run);
    return a;
}

// Runs f on the connection's record under its connection lock; `failed` when
// the connection is not one of this object's run.
template <typename F, typename R = std::invoke_result_t<F, ConnectionRecord&>>
R WithConnection(std::int32_t recordNumber, std::shared_ptr<Run> run, std::int32_t connId, F f,
                 R failed = R{}) {
    auto a = Access(recordNumber, std::move(run), connId);
    if (!a)
        return failed;
    SectionGuard g(a.record->connectionLock);
    return f(*a.record);
}

}  // namespace

DateTime TcpServer::GetLastActivity(std::int32_t connId) {
    return WithConnection(recordNumber_, CurrentRun(), connId,
                          [](ConnectionRecord& c) { return c.lastActivity; });
}

std::int32_t TcpServer::Touch(std::int32_t connId) {
    return WithConnection(recordNumber_, CurrentRun(), connId, [](ConnectionRecord& c) {
        c.lastActivity = LocalNow();
        return 1;
    });
}

std::int32_t TcpServer::SetIdleTimeout(std::int32_t connId, std::int32_t seconds) {
    return WithConnection(recordNumber_, CurrentRun(), connId, [seconds](ConnectionRecord& c) {
        c.idleTimeout = seconds > 0 ? seconds : 1;
        return 1;
    });
}

std::int32_t TcpServer::GetSecondsLeft(std::int32_t connId) {
    return WithConnection(recordNumber_, CurrentRun(), connId, [](ConnectionRecord& c) {
        const double elapsed = std::trunc(SecondsBetween(c.lastActivity, LocalNow()));
        return c.idleTimeout - static_cast<std::int32_t>(elapsed);
    });
}

std::int32_t TcpServer::Send(std::int32_t connId, SocketHandle socket,
                             const std::vector<std::uint8_t>& bytes, std::int32_t& pendingBefore,
                             std::optional<std::int32_t> newIdleTimeout) {
    return Send(connId, socket, std::span<const std::uint8_t>(bytes), pendingBefore,
                newIdleTimeout);
}

std::int32_t TcpServer::Send(std::int32_t connId, SocketHandle socket,
                             std::span<const std::uint8_t> bytes, std::int32_t& pendingBefore,
                             std::optional<std::int32_t> newIdleTimeout) {
    if (bytes.empty())
        return 0;
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
        return 0;
    return QueueSend(connId, socket, static_cast<std::uint32_t>(bytes.size()), bytes.data(),
                     nullptr, 0, pendingBefore, newIdleTimeout);
}

bool TcpServer::CanSendFromFiles() {
    return io::FileSendsSupported();
}

std::int32_t TcpServer::SendFromFile(std::int32_t connId, SocketHandle socket,
                                     const std::shared_ptr<io::SharedFile>& file,
                                     std::int64_t offset, std::uint32_t count,
                                     std::int32_t& pendingBefore) {
    if (count == 0 || count > static_cast<std::uint32_t>(INT32_MAX) || !file ||
        file->handle() == io::kNoFile || offset < 0 || !io::FileSendsSupported()) {
        return 0;
    }
    return QueueSend(connId, socket, count, nullptr, file, offset, pendingBefore, std::nullopt);
}

// Send and SendFromFile: bytes (a copy is queued) or a piece of a file (the
// engine's own handle to it is queued).
bool TcpServer::QueueSend(std::int32_t connId, SocketHandle socket, std::uint32_t count,
                          const std::uint8_t* bytes, const std::shared_ptr<io::SharedFile>& file,
                          std::int64_t offset, std::int32_t& pendingBefore,
                          std::optional<std::int32_t> newIdleTimeout) {
    auto a = Access(recordNumber_, CurrentRun(), connId);
    if (!a)
        return false;
    Run& run = *a.run;
    ConnectionRecord& c = *a.record;

    struct Inside {
        std::atomic<int>& n;
        explicit Inside(std::atomic<int>& counter) : n(counter) { n.fetch_add(1); }
        ~Inside() { n.fetch_sub(1); }
    } inside(run.sendersInside);

    // The connection's own send lock keeps its sends in the order of these
    // calls; other connections' sends do not wait for it.
    SectionGuard sg(c.sendLock);
    c.connectionLock.Enter();
    if (!c.connected || c.socket == 0 || c.closing) {
        c.connectionLock.Leave();
        return false;
    }
    if (c.sendSocket == 0)
        c.sendSocket = c.socket;
    if (socket != c.sendSocket) {
        c.connectionLock.Leave();
        return false;
    }
    // The back-pressure pauses last until the bytes they wait for have left,
    // and at most kBackPressurePauseMs each.
    if (c.sendBacklog) {
        c.connectionLock.Leave();
        c.pendingSignal.WaitAtMost(c.pendingBytes, 0, kBackPressurePauseMs);
        c.connectionLock.Enter();
    }
    std::int32_t before = c.pendingBytes.load();
    if (before > kBackPressureBytes) {
        c.connectionLock.Leave();
        c.pendingSignal.WaitAtMost(c.pendingBytes, kBackPressureBytes, kBackPressurePauseMs);
        c.connectionLock.Enter();
    }
    // What the socket takes at once leaves straight from the caller's bytes
    // (or file): no copy, no context and no completion for it. Only the rest
    // is queued.
    io::Operation direct;
    direct.buffer = const_cast<std::uint8_t*>(bytes);
    direct.length = count;
    if (file) {
        direct.file = file->handle();
        direct.fileOffset = offset;
    }
    c.connectionLock.Leave();
    const std::uint32_t sentNow = io::SendNow(socket, direct);
    c.connectionLock.Enter();
    if (sentNow >= count) {
        c.sendBacklog = 0;
        c.lastActivity = LocalNow();
        if (newIdleTimeout && *newIdleTimeout > 1)
            c.idleTimeout = *newIdleTimeout;
        c.connectionLock.Leave();
        pendingBefore = before;
        return true;
    }
    count -= sentNow;
    if (bytes != nullptr)
        bytes += sentNow;
    offset += sentNow;
    IoContext* ctx = file ? NewFileSendContext(run, file) : NewSendContext(run, c, count);
    if (ctx == nullptr) {
        c.connectionLock.Leave();
        return false;
    }
    if (!file) {
        std::memcpy(ctx->sendBuffer, bytes, count);
        ctx->overlapped.buffer = ctx->sendBuffer;
    } else {
        ctx->overlapped.fileOffset = offset;
    }
    ctx->socket = socket;
    ctx->sendLength = count;
    ctx->overlapped.length = count;
    ctx->overlapped.unsent = &c.pendingBytes;
    ctx->overlapped.unsentSignal = &c.pendingSignal;
    ctx->connId = connId;
    ctx->op = kOpSend;
    // Counted before the posting, so the layer's decrements as the bytes
    // leave never take the count below what is really unsent.
    c.pendingBytes.fetch_add(static_cast<std::int32_t>(count));
    c.connectionLock.Leave();

    io::IoResult r = io::PostSend(socket, &ctx->overlapped);
    if (!Posted(r)) {
        // Nothing was posted: take the count back (never below 0, a failed
        // send of the connection may have cleared it meanwhile).
        std::int32_t v = c.pendingBytes.load();
        while (!c.pendingBytes.compare_exchange_weak(
            v, std::max<std::int32_t>(0, v - static_cast<std::int32_t>(count)))) {
        }
        FreeSendContext(run, ctx);
        return false;
    }
    SectionGuard g(c.connectionLock);
    c.sendBacklog = r == io::IoResult::kPending ? 1 : 0;
    if (newIdleTimeout && *newIdleTimeout > 1)
        c.idleTimeout = *newIdleTimeout;
    pendingBefore = before;
    return true;
}

namespace {

// True once no connection of the run has bytes waiting to leave and no thread
// is inside Send.
bool SendsSettled(Run& run) {
    if (run.sendersInside.load() != 0)
        return false;
    for (std::int32_t j = 1; j <= run.maxConnections; ++j) {
        if (run.Connection(j)->pendingBytes.load() > 0)
            return false;
    }
    return true;
}

// Waits until done() holds or ms have passed, keeping window messages flowing.
template <typename Done>
void WaitAtMost(std::uint32_t ms, Done done) {
    const std::uint64_t deadline = UptimeMillis64() + ms;
    while (!done() && UptimeMillis64() < deadline) {
        SleepMillis(kStopPollMs);
        PumpMessages();
    }
}

}  // namespace

std::int32_t TcpServer::Stop(std::optional<std::int32_t> graceMs) {
    if (recordNumber_ < 1)
        return 0;
    std::int32_t grace = graceMs.value_or(0);
    const std::uint32_t graceBound = PausedMs(grace < static_cast<std::int32_t>(kStopMinGraceMs)
                                                  ? kStopMinGraceMs
                                                  : static_cast<std::uint32_t>(grace));
    std::shared_ptr<Run> run = CurrentRun();
    // The grace time lets sends in flight leave; it ends as soon as none is.
    if (run && run->active.load())
        WaitAtMost(graceBound, [&] { return SendsSettled(*run); });
    EngineRecord& r = Entry(recordNumber_);
    r.recordLock.Enter();
    // The entry may have been claimed by another server since this object
    // stopped: only the run this object started may be stopped through it.
    if (!r.running || !run || r.run != run) {
        r.recordLock.Leave();
        return 0;
    }
    r.running = false;
    run->active.store(false);
    {
        std::lock_guard g(run->threadsLock);
        run->stopping = true;
    }
    run->stopSignal.notify_all();
    io::CloseSocket(r.listenSocket);
    io::CloseCompletionQueue(r.completionPort);
    r.recordLock.Leave();

    // The connection locks are taken without the record lock: a thread
    // re-posting an accept holds its connection lock while it waits for the
    // record lock, so holding both here could deadlock against it.
    for (std::int32_t j = 1; j <= run->maxConnections; ++j) {
        ConnectionRecord* c = run->Connection(j);
        {
            SectionGuard g(c->connectionLock);
            if (c->connected)
                c->connected = false;
            io::CloseSocket(c->socket);
        }
        PumpMessages();
    }
    {
        SectionGuard g(r.recordLock);
        for (WorkerThread& w : r.workers) {
            w.ReleaseHandle();
            PumpMessages();
        }
        r.monitor.ReleaseHandle();
    }

    // Nothing is freed while an engine thread may still be inside the run:
    // the wait ends when the last of them has left.
    WaitForThreads(*run);
    // The queue is closed and the sockets with it: sends from files that were
    // still queued will never be retired.
    run->CloseForgottenFiles();

    // Sockets a late renewal may have opened go now; their operations point
    // into the memory released below.
    for (std::int32_t j = 1; j <= run->maxConnections; ++j) {
        ConnectionRecord* c = run->Connection(j);
        SectionGuard g(c->connectionLock);
        io::CloseSocket(c->socket);
        if (c->context != nullptr)
            io::CloseSocket(c->context->socket);
    }
    {
        SectionGuard g(r.recordLock);
        r.workers.clear();
        r.run.reset();
        r.listenSocket = 0;
        r.completionPort = 0;
    }
    {
        std::lock_guard g(*runGuard_);
        run_.reset();
    }
    run.reset();  // normally the last reference: the memory resource goes here

    ReleaseRecord(recordNumber_);
    return 1;
}

std::int32_t TcpServer::Start(AcceptCallback acceptCallback, CloseCallback closeCallback,
                              ReceiveCallback receiveCallback, std::string& address,
                              std::int32_t port, std::int32_t workerThreads,
                              std::int32_t maxConnections, std::int32_t serverTag,
                              std::int32_t idleTimeout, std::int32_t renewalLimit,
                              IdleTimeoutCallback idleTimeoutCallback) {
    // Stop returns once the old run's threads have left and its sockets are
    // closed, so the new listener can bind at once.
    Stop(std::nullopt);

    address = ResolveAddress(address);
    if (port < 1)
        port = kDefaultPort;
    if (port > 65535)
        return 0;
    if (workerThreads < 1)
        workerThreads = kDefaultWorkerThreads;
    if (maxConnections < 1)
        maxConnections = kDefaultMaxConnections;
    if (serverTag < 0)
        serverTag = 0;
    if (idleTimeout == 0)
        idleTimeout = kDefaultIdleTimeoutSeconds;
    if (renewalLimit <= kMinStartRenewalLimit)
        renewalLimit = kMinStartRenewalLimit;

    std::int32_t n = ClaimRecord();
    {
        std::lock_guard g(*runGuard_);
        recordNumber_ = n;
        run_.reset();
    }
    if (n < 1)
        return 0;
    EngineRecord& r = Entry(n);
    r.recordLock.Enter();

    auto run = std::make_shared<Run>();
    run->recordNumber = n;
    auto fail = [&]() -> std::int32_t {
        run->active.store(false);
        if (run->completionPort != 0)
            io::CloseCompletionQueue(run->completionPort);
        if (run->listenSocket != 0)
            io::CloseSocket(run->listenSocket);
        for (auto& c : run->connections) {
            SectionGuard g(c->connectionLock);
            io::CloseSocket(c->socket);
        }
        r.run.reset();
        r.listenSocket = 0;
        r.completionPort = 0;
        r.recordLock.Leave();
        WaitForThreads(*run);
        r.recordLock.Enter();
        r.workers.clear();
        r.recordLock.Leave();
        {
            std::lock_guard g(*runGuard_);
            run_.reset();
        }
        run.reset();
        ReleaseRecord(n);
        return 0;
    };

    {
        SectionGuard h(heapLock());
        try {
            // Contexts and address buffers come from pools; receive buffers and
            // send copies are taken at their exact size from the upstream
            // allocator, which the resource still releases in one step.
            std::pmr::pool_options options;
            options.largest_required_pool_block = 256;
            run->heap = std::make_unique<std::pmr::unsynchronized_pool_resource>(options);
        } catch (...) {
        }
    }
    if (!run->heap)
        return fail();
    run->listenSocket = CreateListener(address, port);
    if (run->listenSocket == 0)
        return fail();
    run->completionPort = io::CreateCompletionQueue();
    if (run->completionPort == 0 ||
        io::AssociateSocket(run->listenSocket, run->completionPort) != io::IoResult::kOk) {
        return fail();
    }
    run->acceptCallback = acceptCallback;
    run->closeCallback = closeCallback;
    run->receiveCallback = receiveCallback;
    run->idleTimeoutCallback = idleTimeoutCallback;
    run->serverTag = serverTag;
    run->maxConnections = maxConnections;

    r.listenSocket = run->listenSocket;
    r.completionPort = run->completionPort;
    r.workerThreads = workerThreads;
    r.maxConnections = maxConnections;
    r.address = address;
    r.port = port;
    r.serverTag = serverTag;
    r.acceptCallback = acceptCallback;
    r.closeCallback = closeCallback;
    r.receiveCallback = receiveCallback;
    r.idleTimeoutCallback = idleTimeoutCallback;
    r.defaultIdleTimeout = idleTimeout;
    r.renewalLimit = renewalLimit;
    r.waitingCount = 0;
    r.connectedCount = 0;
    r.monitorPasses = 0;
    r.run = run;

    try {
        run->connections.reserve(static_cast<std::size_t>(maxConnections));
        for (std::int32_t i = 0; i < maxConnections; ++i) {
            run->connections.push_back(std::make_unique<ConnectionRecord>());
        }
    } catch (...) {
        return fail();
    }
    for (std::int32_t i = 1; i <= maxConnections; ++i) {
        if (!PostAccept(*run, i, idleTimeout))
            return fail();
        PumpMessages();
    }
    r.workers.clear();
    r.workers.resize(static_cast<std::size_t>(workerThreads));
    for (WorkerThread& w : r.workers) {
        if (LaunchFor(w, WorkerLoop, run) == 0)
            return fail();
        PumpMessages();
    }
    r.running = true;
    {
        std::lock_guard g(*runGuard_);
        run_ = run;
    }
    r.recordLock.Leave();
    // Without a monitor the server still serves; only time-outs and renewals stop.
    LaunchFor(r.monitor, MonitorLoop, run);
    return n;
}

std::int32_t TcpServer::GetPendingBytes(std::int32_t connId) {
    auto a = Access(recordNumber_, CurrentRun(), connId);
    if (!a)
        return 0;
    return a.record->pendingBytes.load();
}

std::int32_t TcpServer::GetUnsentBytes(std::int32_t connId) {
    return GetPendingBytes(connId);
}

std::int32_t TcpServer::WaitForPendingBytes(std::int32_t connId, std::int32_t atMost,
                                            std::uint32_t ms) {
    auto a = Access(recordNumber_, CurrentRun(), connId);
    if (!a)
        return 0;
    a.record->pendingSignal.WaitAtMost(a.record->pendingBytes, atMost, ms);
    return a.record->pendingBytes.load();
}

std::int32_t TcpServer::Disconnect(std::int32_t connId) {
    return WithConnection(recordNumber_, CurrentRun(), connId, [](ConnectionRecord& c) {
        if (!c.connected)
            return 0;
        io::CloseSocket(c.socket);
        c.closing = true;
        return 1;
    });
}

std::int32_t TcpServer::DisconnectWhenSent(std::int32_t connId, SocketHandle socket) {
    return WithConnection(recordNumber_, CurrentRun(), connId, [socket](ConnectionRecord& c) {
        if (!c.connected || c.socket != socket)
            return 0;
        // Marked before the count is read: a send that finishes in between
        // closes, or the count is already 0 here.
        c.closeWhenSent = true;
        if (c.pendingBytes.load() == 0) {
            io::CloseSocket(c.socket);
            c.closing = true;
        }
        return 1;
    });
}

std::vector<std::uint8_t> TcpServer::TakeReceived(std::int32_t connId, std::int32_t byteCount,
                                                  SocketHandle socket) {
    if (byteCount <= 0)
        return {};
    auto a = Access(recordNumber_, CurrentRun(), connId);
    if (!a)
        return {};
    ConnectionRecord& c = *a.record;
    SectionGuard g(c.connectionLock);
    if (socket != c.socket || c.receiving || c.context == nullptr)
        return {};
    std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(byteCount), c.received);
    n = std::min(n, c.context->receiveLength);
    return std::vector<std::uint8_t>(c.context->receiveBuffer, c.context->receiveBuffer + n);
}

bool TcpServer::TakeReceivedInto(std::int32_t connId, std::int32_t byteCount, SocketHandle socket,
                                 std::vector<std::uint8_t>& out) {
    out.clear();
    if (byteCount <= 0)
        return false;
    auto a = Access(recordNumber_, CurrentRun(), connId);
    if (!a)
        return false;
    ConnectionRecord& c = *a.record;
    SectionGuard g(c.connectionLock);
    if (socket != c.socket || c.receiving || c.context == nullptr)
        return false;
    std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(byteCount), c.received);
    n = std::min(n, c.context->receiveLength);
    out.assign(c.context->receiveBuffer, c.context->receiveBuffer + n);
    return n > 0;
}

void TcpServer::GetPeerAddress(std::int32_t connId, std::string& address, std::int32_t& port,
                               SocketHandle& socket) {
    auto a = Access(recordNumber_, CurrentRun(), connId);
    if (!a)
        return;
    std::string text = "0.0.0.0";
    std::uint16_t p = 0;
    SocketHandle s;
    {
        SectionGuard g(a.record->connectionLock);
        if (a.record->context == nullptr)
            return;
        if (!io::RemoteAddressFromBuffer(a.record->context->addressBuffer, text, p)) {
            text = "0.0.0.0";
            p = 0;
        }
        s = a.record->context->socket;
    }
    address = text;
    port = p;
    socket = s;
}

std::int32_t TcpServer::SetUserData(std::int32_t connId, std::int32_t value) {
    return WithConnection(recordNumber_, CurrentRun(), connId, [value](ConnectionRecord& c) {
        c.userData = value;
        return 1;
    });
}

std::int32_t TcpServer::GetUserData(std::int32_t connId) {
    return WithConnection(recordNumber_, CurrentRun(), connId,
                          [](ConnectionRecord& c) { return c.userData; });
}

namespace {

// Runs f on the object's entry under its record lock, if the entry still
// holds this object's run; otherwise returns the failure value.
template <typename F>
std::int32_t WithOwnRecord(std::int32_t recordNumber, const std::shared_ptr<Run>& run, F f) {
    if (recordNumber < 1 || !run)
        return 0;
    EngineRecord& r = Entry(recordNumber);
    SectionGuard g(r.recordLock);
    if (r.run != run)
        return 0;
    return f(r);
}

}  // namespace

SocketHandle TcpServer::GetListenSocket() {
    return static_cast<SocketHandle>(
        WithOwnRecord(recordNumber_, CurrentRun(),
                      [](EngineRecord& r) { return static_cast<std::int32_t>(r.listenSocket); }));
}

std::int32_t TcpServer::GetWaitingCount() {
    return WithOwnRecord(recordNumber_, CurrentRun(),
                         [](EngineRecord& r) { return r.waitingCount; });
}

std::int32_t TcpServer::GetMonitorPassesForTesting() {
    return WithOwnRecord(recordNumber_, CurrentRun(),
                         [](EngineRecord& r) { return r.monitorPasses; });
}

std::int32_t TcpServer::GetConnectedCount() {
    return WithOwnRecord(recordNumber_, CurrentRun(),
                         [](EngineRecord& r) { return r.connectedCount; });
}

std::int32_t TcpServer::MarkTrusted(std::int32_t connId, SocketHandle socket) {
    return WithConnection(recordNumber_, CurrentRun(), connId, [socket](ConnectionRecord& c) {
        if (!c.connected || c.socket != socket)
            return 0;
        c.trusted = true;
        return 1;
    });
}

std::int32_t TcpServer::SetUntrustedGiveWay(bool on) {
    std::shared_ptr<Run> run = CurrentRun();
    if (!run)
        return 0;
    run->untrustedGiveWay.store(on);
    return 1;
}

std::int32_t TcpServer::IsOpen(std::int32_t connId, SocketHandle socket) {
    return WithConnection(recordNumber_, CurrentRun(), connId, [socket](ConnectionRecord& c) {
        return c.connected && !c.closing && c.socket == socket ? 1 : 0;
    });
}

std::int32_t TcpServer::IsConnected(std::int32_t connId) {
    return WithConnection(recordNumber_, CurrentRun(), connId,
                          [](ConnectionRecord& c) { return c.connected ? 1 : 0; });
}

std::int32_t TcpServer::SetAcceptRenewalLimit(std::int32_t count) {
    return WithOwnRecord(recordNumber_, CurrentRun(), [&](EngineRecord& r) {
        r.renewalLimit = count > kMinRenewalLimit - 1 ? count : kMinRenewalLimit;
        return 1;
    });
}

std::int32_t TcpServer::SetDefaultIdleTimeout(std::int32_t seconds) {
    return WithOwnRecord(recordNumber_, CurrentRun(), [&](EngineRecord& r) {
        r.defaultIdleTimeout = seconds > 0 ? seconds : 1;
        return 1;
    });
}

}  // namespace clickvane
