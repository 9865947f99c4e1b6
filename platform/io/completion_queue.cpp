#include "platform/io/completion_queue.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace clickvane::io {
namespace {

struct Queue;

// One socket of this layer. Everything below `m` is guarded by it. Lock order:
// a listener's lock before the lock of an accept socket waiting on it; a
// queue's lock is innermost.
struct SocketEntry {
    std::mutex m;
    SocketHandle handle = 0;
    int fd = -1;
    bool closed = false;
    bool listening = false;
    std::shared_ptr<Queue> queue;
    std::deque<Operation*> accepts;  // listener: posted accepts, oldest first
    Operation* receive = nullptr;    // at most one receive at a time
    std::deque<Operation*> sends;    // in posting order; front is in progress
    SocketHandle waitingOn = 0;      // accept socket: the listener holding its accept
    bool registered = false;         // in the queue's epoll set (for good)
};

// Completions a leader keeps for itself from one poll; the rest go to the
// shared list where idle waiters take them. One: a completion kept behind
// another one would wait for however long that one's handler runs.
constexpr std::size_t kKeepFromPoll = 1;
constexpr int kPollBatch = 64;

struct Queue {
    QueueHandle handle = 0;
    int epfd = -1;
    int wakefd = -1;
    std::mutex m;
    std::condition_variable cv;        // idle waiters (followers)
    std::condition_variable pollerCv;  // the poller thread while it need not poll
    std::condition_variable leaderCv;  // Close waiting for the leader to let go
    std::deque<Completion> ready;
    std::atomic<bool> closed{false};
    bool polling = false;      // a thread is the leader (inside or around epoll_wait)
    bool pollerLeads = false;  // ... and it is the poller thread
    bool kicked = false;       // the wake descriptor was written for the leader
    int idle = 0;              // waiters asleep on cv
    std::thread poller;

    ~Queue() {
        // Sockets may still hold the queue after it was closed; the set stays
        // valid until the last of them lets go.
        if (epfd >= 0)
            ::close(epfd);
        if (wakefd >= 0)
            ::close(wakefd);
    }

    // Called with m held whenever the leader lets go or a waiter stops being
    // idle: the poller thread polls while nobody else can.
    void WakePollerIfNeeded() {
        if (!polling && idle == 0)
            pollerCv.notify_one();
    }
    // Called with m held: gets a leader out of epoll_wait.
    void Kick() {
        if (kicked)
            return;
        kicked = true;
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t r = ::write(wakefd, &one, sizeof one);
    }
};

// The waiter state of one thread: the queue it waits on and the completions
// made on this thread for that queue, which its next wait takes without
// waking anyone.
struct LocalCompletions {
    QueueHandle handle = 0;
    std::shared_ptr<Queue> queue;
    std::deque<Completion> items;

    ~LocalCompletions();
};

thread_local LocalCompletions local;

// Handles count up through 31 bits and skip values still in use, so a value
// comes back only after about two billion others.
template <typename T>
struct HandleTable {
    std::mutex lock;
    std::unordered_map<std::uint32_t, std::shared_ptr<T>> live;
    std::uint32_t next = 1;

    std::uint32_t Add(std::shared_ptr<T> item) {
        std::lock_guard g(lock);
        if (live.size() >= 0x7ffffff0u)
            return 0;
        std::uint32_t h;
        do {
            h = next;
            next = next >= 0x7fffffffu ? 1 : next + 1;
        } while (live.count(h) != 0);
        item->handle = h;
        live.emplace(h, std::move(item));
        return h;
    }
    std::shared_ptr<T> Find(std::uint32_t h) {
        if (h == 0)
            return nullptr;
        std::lock_guard g(lock);
        auto it = live.find(h);
        return it == live.end() ? nullptr : it->second;
    }
    void Remove(std::uint32_t h) {
        std::shared_ptr<T> keep;  // destroyed outside the table lock
        std::lock_guard g(lock);
        auto it = live.find(h);
        if (it == live.end())
            return;
        keep = std::move(it->second);
        live.erase(it);
    }
    std::size_t Size() {
        std::lock_guard g(lock);
        return live.size();
    }
};

HandleTable<SocketEntry>& sockets() {
    static auto* t = new HandleTable<SocketEntry>;  // outlives static destructors
    return *t;
}

HandleTable<Queue>& queues() {
    static auto* t = new HandleTable<Queue>;
    return *t;
}

IoResult FromErrno(int err) {
    switch (err) {
        case ECONNRESET:
        case EPIPE:
        case ENOTCONN:
        case ESHUTDOWN:
        case ENETRESET:
        case EHOSTDOWN:
            return IoResult::kConnectionGone;
        case ECONNABORTED:
            return IoResult::kConnectionAborted;
        case ETIMEDOUT:
        case EHOSTUNREACH:
        case ENETUNREACH:
            return IoResult::kTimedOut;
        case EBADF:
        case ENOTSOCK:
            return IoResult::kInvalidHandle;
        default:
            return IoResult::kFailed;
    }
}

// Puts completions on the shared list and wakes whoever should take them.
// Called with q.m held.
void PublishLocked(Queue& q, const Completion& c) {
    q.ready.push_back(c);
    if (q.idle > 0) {
        q.cv.notify_one();
    } else if (q.polling) {
        q.Kick();
    }
}

// Hands the completions a thread kept back to its queue's shared list (the
// thread stops waiting on that queue).
void FlushLocal(LocalCompletions& l) {
    if (l.queue && !l.items.empty()) {
        std::lock_guard g(l.queue->m);
        if (!l.queue->closed.load()) {
            for (const Completion& c : l.items) PublishLocked(*l.queue, c);
        }
    }
    l.items.clear();
    l.queue.reset();
    l.handle = 0;
}

LocalCompletions::~LocalCompletions() {
    FlushLocal(*this);
}

void Deliver(const std::shared_ptr<Queue>& q, const Completion& c) {
    if (!q)
        return;
    if (q->closed.load(std::memory_order_acquire))
        return;
    // Made on a thread that waits on this queue: its next wait takes it.
    if (local.queue.get() == q.get()) {
        local.items.push_back(c);
        return;
    }
    std::lock_guard g(q->m);
    if (q->closed.load())
        return;
    PublishLocked(*q, c);
}

void Complete(SocketEntry& e, Operation* op, SocketHandle socket, std::uint32_t transferred,
              IoResult result) {
    Completion c;
    c.operation = op;
    c.socket = socket;
    c.transferred = transferred;
    c.result = result;
    Deliver(e.queue, c);
}

// Every socket enters the epoll set once, edge-triggered, as soon as it has a
// descriptor and a queue, and stays until it is closed. An edge that finds no
// operation pending is simply dropped: each posting tries its socket call at
// once before it waits for the next edge.
void Register(SocketEntry& e) {
    if (e.registered || e.fd < 0 || !e.queue)
        return;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = e.handle;
    if (epoll_ctl(e.queue->epfd, EPOLL_CTL_ADD, e.fd, &ev) == 0)
        e.registered = true;
}

void SendFailed(Operation* op) {
    if (op->unsent == nullptr)
        return;
    op->unsent->store(0);
    if (op->unsentSignal != nullptr)
        op->unsentSignal->Notify();
}

void SendProgress(Operation* op, ssize_t n) {
    op->done += static_cast<std::uint32_t>(n);
    if (op->unsent == nullptr || n == 0)
        return;
    op->unsent->fetch_sub(static_cast<std::int32_t>(n));
    if (op->unsentSignal != nullptr)
        op->unsentSignal->Notify();
}

// sendfile has no MSG_NOSIGNAL: a peer that went away would raise SIGPIPE.
// A thread blocks the signal once, at its first send from a file, and takes
// back the one such a send raised (unless the thread had it blocked before).
struct PipeSignalBlock {
    bool blocked = false;
    bool blockedBefore = false;
};
thread_local PipeSignalBlock pipeBlock;

ssize_t SendFromFile(int fd, Operation* op) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    if (!pipeBlock.blocked) {
        sigset_t old;
        pthread_sigmask(SIG_BLOCK, &pipe, &old);
        pipeBlock.blocked = true;
        pipeBlock.blockedBefore = sigismember(&old, SIGPIPE) == 1;
    }
    off_t offset = static_cast<off_t>(op->fileOffset + op->done);
    ssize_t n = ::sendfile(fd, static_cast<int>(op->file), &offset, op->length - op->done);
    const int err = errno;
    if (n < 0 && err == EPIPE && !pipeBlock.blockedBefore) {
        const timespec none{};
        sigtimedwait(&pipe, nullptr, &none);
    }
    if (n == 0) {
        // The file ended before the bytes promised: the stream cannot go on.
        ::shutdown(fd, SHUT_RDWR);
        errno = ENODATA;
        return -1;
    }
    errno = err;
    return n;
}

// One send() (or sendfile()) of what is left of an operation.
ssize_t SendSome(int fd, Operation* op) {
    if (op->file != kNoFile)
        return SendFromFile(fd, op);
    return ::send(fd, op->buffer + op->done, op->length - op->done, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Sends as much of the queued sends as the socket takes now. Called with e.m held.
void DrainSends(SocketEntry& e) {
    while (!e.sends.empty()) {
        Operation* op = e.sends.front();
        ssize_t n = SendSome(e.fd, op);
        if (n >= 0) {
            SendProgress(op, n);
            if (op->done >= op->length) {
                e.sends.pop_front();
                Complete(e, op, e.handle, op->length, IoResult::kOk);
            }
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // The stream is broken: every send behind this one fails as well.
        IoResult r = FromErrno(errno);
        for (Operation* failed : e.sends) {
            SendFailed(failed);
            Complete(e, failed, e.handle, failed->done, r);
        }
        e.sends.clear();
        return;
    }
}

// Called with e.m held.
void TryReceive(SocketEntry& e) {
    Operation* op = e.receive;
    if (op == nullptr)
        return;
    ssize_t n;
    do {
        n = ::recv(e.fd, op->buffer, op->length, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    e.receive = nullptr;
    if (n >= 0) {
        Complete(e, op, e.handle, static_cast<std::uint32_t>(n), IoResult::kOk);
    } else {
        Complete(e, op, e.handle, 0, FromErrno(errno));
    }
}

// Takes in as many clients as there are posted accepts. Called with the
// listener's lock held; takes each accept socket's lock inside it.
void TryAccept(SocketEntry& listener) {
    while (!listener.accepts.empty()) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer), &len,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // Out of descriptors or similar: fail the oldest accept rather than
            // spin on a listener that stays readable.
            Operation* op = listener.accepts.front();
            listener.accepts.pop_front();
            SocketHandle target = op->acceptSocket;
            if (auto a = sockets().Find(target)) {
                std::lock_guard ga(a->m);
                a->waitingOn = 0;
            }
            Complete(listener, op, target, 0, FromErrno(errno));
            continue;
        }
        Operation* op = listener.accepts.front();
        listener.accepts.pop_front();
        SocketHandle target = op->acceptSocket;
        Completion c;
        c.operation = op;
        c.socket = target;
        c.result = IoResult::kAborted;
        std::memcpy(c.remoteAddress, &peer, std::min<std::size_t>(sizeof peer, kSocketAddressSize));
        if (auto a = sockets().Find(target)) {
            std::lock_guard ga(a->m);
            if (!a->closed && a->fd < 0) {
                // Linux hands the listener's linger option to the accepted
                // socket; a socket of its own, as the accept socket is, starts
                // without it, so closing a client with unsent bytes never
                // blocks the closing thread.
                linger off{};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
                a->fd = fd;
                a->queue = listener.queue;
                a->waitingOn = 0;
                Register(*a);
                c.result = IoResult::kOk;
            }
        }
        if (c.result != IoResult::kOk)
            ::close(fd);
        Deliver(listener.queue, c);
    }
}

void Service(SocketEntry& e, std::uint32_t events) {
    std::lock_guard g(e.m);
    if (e.closed || e.fd < 0)
        return;
    if (e.listening) {
        TryAccept(e);
        return;
    }
    if (events & (EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLRDHUP))
        TryReceive(e);
    if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))
        DrainSends(e);
}

// One round of polling by the current leader: waits for events and performs
// the socket calls they allow. Returns false when the epoll set failed.
bool PollOnce(Queue& q) {
    epoll_event events[kPollBatch];
    int n = epoll_wait(q.epfd, events, kPollBatch, -1);
    if (n < 0)
        return errno == EINTR;
    for (int i = 0; i < n; ++i) {
        std::uint64_t key = events[i].data.u64;
        if (key == 0) {
            if (q.closed.load())
                continue;
            std::uint64_t drain;
            [[maybe_unused]] ssize_t r = ::read(q.wakefd, &drain, sizeof drain);
            std::lock_guard g(q.m);
            q.kicked = false;
            continue;
        }
        if (auto e = sockets().Find(static_cast<SocketHandle>(key)))
            Service(*e, events[i].events);
    }
    return true;
}

// The leader of last resort: polls only while the leader's place is free and
// no waiter is idle to take it, and gives the place up as soon as one is.
void PollerLoop(Queue* q) {
    std::unique_lock g(q->m);
    for (;;) {
        q->pollerCv.wait(g, [&] { return q->closed.load() || (!q->polling && q->idle == 0); });
        if (q->closed.load())
            break;
        q->polling = true;
        q->pollerLeads = true;
        g.unlock();
        bool ok = PollOnce(*q);
        g.lock();
        q->polling = false;
        q->pollerLeads = false;
        if (q->idle > 0)
            q->cv.notify_one();
        q->leaderCv.notify_all();
        if (!ok)
            break;
    }
}

// Makes the descriptor of a socket that has none yet.
IoResult EnsureDescriptor(SocketEntry& e) {
    if (e.fd >= 0)
        return IoResult::kOk;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return FromErrno(errno);
    e.fd = fd;
    return IoResult::kOk;
}

}  // namespace

QueueHandle CreateCompletionQueue() {
    auto q = std::make_shared<Queue>();
    q->epfd = epoll_create1(EPOLL_CLOEXEC);
    q->wakefd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (q->epfd < 0 || q->wakefd < 0)
        return 0;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    if (epoll_ctl(q->epfd, EPOLL_CTL_ADD, q->wakefd, &ev) != 0)
        return 0;
    QueueHandle h = queues().Add(q);
    if (h == 0)
        return 0;
    try {
        q->poller = std::thread(PollerLoop, q.get());
    } catch (...) {
        queues().Remove(h);
        return 0;
    }
    return h;
}

IoResult CloseCompletionQueue(QueueHandle queue) {
    auto q = queues().Find(queue);
    if (!q)
        return IoResult::kInvalidHandle;
    queues().Remove(queue);
    {
        std::unique_lock g(q->m);
        q->closed.store(true);
        q->ready.clear();
        q->cv.notify_all();
        q->pollerCv.notify_all();
        // The wake descriptor stays readable from now on, so every later
        // epoll_wait on the set returns at once.
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t r = ::write(q->wakefd, &one, sizeof one);
        // A leader may be performing socket calls; when it lets go, nothing of
        // this queue touches an operation again.
        q->leaderCv.wait(g, [&] { return !q->polling; });
    }
    if (q->poller.joinable()) {
        if (q->poller.get_id() == std::this_thread::get_id()) {
            q->poller.detach();
        } else {
            q->poller.join();
        }
    }
    if (local.queue == q) {
        local.items.clear();
        local.queue.reset();
        local.handle = 0;
    }
    return IoResult::kOk;
}

bool WaitForCompletion(QueueHandle queue, Completion& out) {
    LocalCompletions& l = local;
    if (l.handle != queue || !l.queue) {
        FlushLocal(l);
        l.queue = queues().Find(queue);
        if (!l.queue) {
            out = Completion{};
            out.result = IoResult::kInvalidHandle;
            return false;
        }
        l.handle = queue;
    }
    Queue& q = *l.queue;
    auto closedResult = [&] {
        l.items.clear();
        out = Completion{};
        out.result = IoResult::kQueueClosed;
        return false;
    };
    if (!l.items.empty()) {
        if (q.closed.load(std::memory_order_acquire))
            return closedResult();
        out = l.items.front();
        l.items.pop_front();
        return true;
    }
    std::unique_lock g(q.m);
    for (;;) {
        if (q.closed.load())
            return closedResult();
        if (!q.ready.empty()) {
            out = q.ready.front();
            q.ready.pop_front();
            if (!q.ready.empty() && q.idle > 0)
                q.cv.notify_one();
            q.WakePollerIfNeeded();
            return true;
        }
        if (!q.polling) {
            q.polling = true;
            g.unlock();
            bool ok = PollOnce(q);
            g.lock();
            q.polling = false;
            q.leaderCv.notify_all();
            // Someone else takes the leader's place while this thread works.
            if (q.idle > 0) {
                q.cv.notify_one();
            } else {
                q.WakePollerIfNeeded();
            }
            if (!ok) {
                // The set itself failed; do not spin on it.
                g.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                g.lock();
            }
            if (l.items.empty())
                continue;
            if (q.closed.load())
                return closedResult();
            // Beyond a few, what this poll made goes to the shared list where
            // idle waiters take it.
            for (std::size_t i = kKeepFromPoll; i < l.items.size(); ++i)
                PublishLocked(q, l.items[i]);
            if (l.items.size() > kKeepFromPoll)
                l.items.resize(kKeepFromPoll);
            out = l.items.front();
            l.items.pop_front();
            return true;
        }
        if (q.pollerLeads)
            q.Kick();
        ++q.idle;
        q.cv.wait(g);
        --q.idle;
    }
}

IoResult PostCompletion(QueueHandle queue, const Completion& completion) {
    auto q = queues().Find(queue);
    if (!q)
        return IoResult::kInvalidHandle;
    std::lock_guard g(q->m);
    if (q->closed.load())
        return IoResult::kInvalidHandle;
    PublishLocked(*q, completion);
    return IoResult::kOk;
}

SocketHandle CreateSocket() {
    return sockets().Add(std::make_shared<SocketEntry>());
}

IoResult CloseSocket(SocketHandle socket) {
    auto e = sockets().Find(socket);
    if (!e)
        return IoResult::kInvalidHandle;
    SocketHandle listenerHandle = 0;
    {
        std::lock_guard g(e->m);
        if (e->closed)
            return IoResult::kInvalidHandle;
        e->closed = true;
        // Closing the descriptor takes it out of the epoll set.
        e->registered = false;
        if (e->fd >= 0)
            ::close(e->fd);
        e->fd = -1;
        if (e->receive != nullptr)
            Complete(*e, e->receive, socket, 0, IoResult::kConnectionGone);
        e->receive = nullptr;
        for (Operation* op : e->sends) {
            SendFailed(op);
            Complete(*e, op, socket, op->done, IoResult::kConnectionGone);
        }
        e->sends.clear();
        for (Operation* op : e->accepts) Complete(*e, op, op->acceptSocket, 0, IoResult::kAborted);
        e->accepts.clear();
        listenerHandle = e->waitingOn;
        e->waitingOn = 0;
    }
    sockets().Remove(socket);
    // An accept waiting for a client on this socket is withdrawn from its
    // listener. If the poller took it already, it sees this socket closed and
    // completes it itself, so the accept completes exactly once.
    if (auto l = sockets().Find(listenerHandle)) {
        std::lock_guard g(l->m);
        auto it = std::find_if(l->accepts.begin(), l->accepts.end(),
                               [&](Operation* op) { return op->acceptSocket == socket; });
        if (it != l->accepts.end()) {
            Operation* op = *it;
            l->accepts.erase(it);
            Complete(*l, op, socket, 0, IoResult::kAborted);
        }
    }
    return IoResult::kOk;
}

bool IsOpenSocket(SocketHandle socket) {
    auto e = sockets().Find(socket);
    if (!e)
        return false;
    std::lock_guard g(e->m);
    return !e->closed;
}

IoResult BindSocket(SocketHandle socket, const std::string& dottedAddress, std::uint16_t port) {
    auto e = sockets().Find(socket);
    if (!e)
        return IoResult::kInvalidHandle;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (inet_pton(AF_INET, dottedAddress.c_str(), &sa.sin_addr) != 1)
        return IoResult::kFailed;
    std::lock_guard g(e->m);
    if (e->closed)
        return IoResult::kInvalidHandle;
    if (IoResult r = EnsureDescriptor(*e); r != IoResult::kOk)
        return r;
    // Linux refuses a second listener on a port with or without this option;
    // it only lets a restarted server bind while old connections sit in TIME_WAIT.
    int on = 1;
    setsockopt(e->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(e->fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return FromErrno(errno);
    return IoResult::kOk;
}

IoResult ListenSocket(SocketHandle socket, int backlog) {
    auto e = sockets().Find(socket);
    if (!e)
        return IoResult::kInvalidHandle;
    std::lock_guard g(e->m);
    if (e->closed || e->fd < 0)
        return IoResult::kInvalidHandle;
    if (::listen(e->fd, backlog < 1 ? SOMAXCONN : backlog) != 0)
        return FromErrno(errno);
    e->listening = true;
    return IoResult::kOk;
}

IoResult SetLinger(SocketHandle socket, bool on, int seconds) {
    auto e = sockets().Find(socket);
    if (!e)
        return IoResult::kInvalidHandle;
    std::lock_guard g(e->m);
    if (e->closed)
        return IoResult::kInvalidHandle;
    if (IoResult r = EnsureDescriptor(*e); r != IoResult::kOk)
        return r;
    linger l{};
    l.l_onoff = on ? 1 : 0;
    l.l_linger = seconds;
    if (setsockopt(e->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0)
        return FromErrno(errno);
    return IoResult::kOk;
}

std::uint16_t LocalPort(SocketHandle socket) {
    auto e = sockets().Find(socket);
    if (!e)
        return 0;
    std::lock_guard g(e->m);
    if (e->closed || e->fd < 0)
        return 0;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(e->fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

IoResult AssociateSocket(SocketHandle socket, QueueHandle queue) {
    auto e = sockets().Find(socket);
    auto q = queues().Find(queue);
    if (!e || !q)
        return IoResult::kInvalidHandle;
    std::lock_guard g(e->m);
    if (e->closed)
        return IoResult::kInvalidHandle;
    if (e->queue == q)
        return IoResult::kOk;
    if (e->queue)
        return IoResult::kFailed;
    e->queue = q;
    Register(*e);
    return IoResult::kOk;
}

IoResult PostAccept(SocketHandle listener, SocketHandle acceptSocket, Operation* operation) {
    if (operation == nullptr)
        return IoResult::kFailed;
    auto l = sockets().Find(listener);
    auto a = sockets().Find(acceptSocket);
    if (!l || !a)
        return IoResult::kInvalidHandle;
    std::lock_guard gl(l->m);
    if (l->closed || !l->listening || !l->queue)
        return IoResult::kInvalidHandle;
    {
        std::lock_guard ga(a->m);
        if (a->closed)
            return IoResult::kInvalidHandle;
        // A socket that already carries a connection or an accept cannot take
        // another client.
        if (a->fd >= 0 || a->waitingOn != 0)
            return IoResult::kRetryWithNewSocket;
        a->waitingOn = listener;
    }
    operation->acceptSocket = acceptSocket;
    operation->done = 0;
    l->accepts.push_back(operation);
    TryAccept(*l);
    return IoResult::kPending;
}

IoResult PostReceive(SocketHandle socket, Operation* operation) {
    if (operation == nullptr || operation->buffer == nullptr)
        return IoResult::kFailed;
    auto e = sockets().Find(socket);
    if (!e)
        return IoResult::kInvalidHandle;
    std::lock_guard g(e->m);
    if (e->closed || e->fd < 0 || !e->queue)
        return IoResult::kInvalidHandle;
    if (e->receive != nullptr)
        return IoResult::kFailed;
    ssize_t n;
    do {
        n = ::recv(e->fd, operation->buffer, operation->length, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) {
        Complete(*e, operation, socket, static_cast<std::uint32_t>(n), IoResult::kOk);
        return IoResult::kOk;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK)
        return FromErrno(errno);
    e->receive = operation;
    return IoResult::kPending;
}

IoResult PostSend(SocketHandle socket, Operation* operation) {
    if (operation == nullptr ||
        (operation->file == kNoFile && operation->buffer == nullptr && operation->length != 0) ||
        (operation->file != kNoFile && operation->fileOffset < 0)) {
        return IoResult::kFailed;
    }
    auto e = sockets().Find(socket);
    if (!e)
        return IoResult::kInvalidHandle;
    std::lock_guard g(e->m);
    if (e->closed || e->fd < 0 || !e->queue)
        return IoResult::kInvalidHandle;
    operation->done = 0;
    if (!e->sends.empty()) {
        e->sends.push_back(operation);
        return IoResult::kPending;
    }
    while (operation->done < operation->length) {
        ssize_t n = SendSome(e->fd, operation);
        if (n >= 0) {
            SendProgress(operation, n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            e->sends.push_back(operation);
            return IoResult::kPending;
        }
        // Nothing posted, nothing counted: the caller takes back its own count.
        if (operation->done == 0)
            return FromErrno(errno);
        // Some bytes left already: report the failure through the completion
        // so the sender's byte accounting sees it.
        SendFailed(operation);
        Complete(*e, operation, socket, operation->done, FromErrno(errno));
        return IoResult::kPending;
    }
    Complete(*e, operation, socket, operation->length, IoResult::kOk);
    return IoResult::kOk;
}

bool FileSendsSupported() {
    return true;
}

SharedFile::~SharedFile() {
    if (file_ >= 0)
        ::close(static_cast<int>(file_));
}

bool RemoteAddressFromBuffer(const std::uint8_t* addressBuffer, std::string& dottedAddress,
                             std::uint16_t& port) {
    if (addressBuffer == nullptr)
        return false;
    sockaddr_in sa{};
    std::memcpy(&sa, addressBuffer, sizeof sa);
    if (sa.sin_family != AF_INET)
        return false;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text) == nullptr)
        return false;
    dottedAddress = text;
    port = ntohs(sa.sin_port);
    return true;
}

std::size_t OpenSocketCount() {
    return sockets().Size();
}

}  // namespace clickvane::io
