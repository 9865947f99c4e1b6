#include "platform/io/completion_queue.h"
#include "platform/io/completion_queue_shared.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <time.h>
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
#include <vector>

namespace clickvane::io {
namespace {

using detail::Queue;

// One socket of this layer: the shared fields and the operations waiting on
// it. A queue's lock is inside every socket's lock.
struct SocketEntry : detail::SocketCore {
    std::deque<Operation*> accepts;  // listener: posted accepts, oldest first
    Operation* receive = nullptr;    // at most one receive at a time
    std::deque<Operation*> sends;    // in posting order; front is in progress
    bool registered = false;         // in the queue's epoll set (for good)
};

constexpr int kPollBatch = 64;
// A completion kept by a thread for longer than this (its handler blocks or
// runs long) is handed to the other waiters, and a queue on which nobody has
// polled for this long gets a follower to poll. The poller thread checks on
// this rhythm only while something is kept or nobody polls.
constexpr int kRescueAfterMs = 2;
// A thread whose last handler ran longer than this (a stream of bytes to copy
// and send, say) shares what it keeps with idle waiters instead of working
// through it alone; short handlers (a small request and its answer) keep the
// whole batch on one thread, with no hand-off. The bound is well above a
// small request's handler, which a thread preempted for a moment may stretch
// to tens of microseconds.
constexpr std::int64_t kShareAfterMicros = 200;

// A completion on its way to a waiter. A quiet one (a send's: no handler is
// waiting for it, taking it only lets the sender's record go) wakes nobody
// when it is handed to the shared list; the next thread that looks takes it,
// and the poller thread's look wakes one for it within a few milliseconds.
struct Item {
    Completion completion;
    bool quiet = false;
};

// Completions in arrival order, in a ring that grows as needed and is reused,
// so keeping and taking allocate nothing once a thread has warmed up.
class CompletionRing {
  public:
    bool empty() const { return count_ == 0; }
    void push(const Item& c) {
        if (count_ == slots_.size())
            Grow();
        slots_[(head_ + count_) % slots_.size()] = c;
        ++count_;
    }
    Item pop() {
        Item c = slots_[head_];
        head_ = (head_ + 1) % slots_.size();
        --count_;
        return c;
    }
    void clear() {
        head_ = 0;
        count_ = 0;
    }

  private:
    void Grow() {
        std::vector<Item> bigger(std::max<std::size_t>(16, slots_.size() * 2));
        for (std::size_t i = 0; i < count_; ++i) bigger[i] = slots_[(head_ + i) % slots_.size()];
        slots_.swap(bigger);
        head_ = 0;
    }
    std::vector<Item> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

// What one waiting thread keeps for itself: the completions of its last poll
// and those of operations that finished at once on it. Its lock is the
// innermost of all; the poller thread takes it (under the queue's lock) to
// hand completions kept too long to other waiters.
struct Waiter {
    std::mutex m;
    CompletionRing items;
    std::uint64_t pushed = 0;  // completions ever kept
    std::uint64_t taken = 0;   // ... and taken again by the thread
    // The poller thread's marks, under the queue's lock: `pushed` at its last
    // look; kept completions up to it have waited at least one look's interval.
    std::uint64_t markedPushed = 0;
    // When the thread last took a completion (monotonic microseconds); only
    // the thread itself uses it.
    std::int64_t lastTakeMicros = 0;
};

}  // namespace

struct detail::Queue {
    QueueHandle handle = 0;
    int epfd = -1;
    int wakefd = -1;
    std::mutex m;
    std::condition_variable cv;        // idle waiters (followers)
    std::condition_variable pollerCv;  // the poller thread while it need not poll
    std::condition_variable leaderCv;  // Close waiting for the leader to let go
    std::deque<Item> ready;
    std::size_t loudReady = 0;  // items on `ready` that are not quiet
    std::atomic<bool> closed{false};
    bool polling = false;      // a thread is the leader (inside or around epoll_wait)
    bool pollerLeads = false;  // ... and it is the poller thread
    bool kicked = false;       // the wake descriptor was written for the leader
    // The poller thread sleeps without a time limit (set before it looks at
    // what waiters keep, so a thread that keeps a completion after that look
    // sees it set and wakes it).
    std::atomic<bool> pollerResting{false};
    std::atomic<int> idle{0};                      // waiters asleep on cv (changed under m)
    std::uint64_t polls = 0;                       // polls finished, for the poller thread's look
    std::vector<std::shared_ptr<Waiter>> waiters;  // threads that wait on this queue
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

namespace {

std::int64_t MonotonicMicros() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The waiter state of one thread: the queue it waits on and what it keeps,
// which its next wait takes without waking anyone.
struct LocalCompletions {
    QueueHandle handle = 0;
    std::shared_ptr<Queue> queue;
    std::shared_ptr<Waiter> waiter;

    ~LocalCompletions();
};

thread_local LocalCompletions local;

const auto FindSocket = detail::FindEntry<SocketEntry>;
using detail::Needs;
using detail::WithOpenSocket;

IoResult FromErrno(int err) {
    return detail::ResultOfError(
        err, {
                 {IoResult::kConnectionGone,
                  {ECONNRESET, EPIPE, ENOTCONN, ESHUTDOWN, ENETRESET, EHOSTDOWN}},
                 {IoResult::kConnectionAborted, {ECONNABORTED}},
                 {IoResult::kTimedOut, {ETIMEDOUT, EHOSTUNREACH, ENETUNREACH}},
                 {IoResult::kInvalidHandle, {EBADF, ENOTSOCK}},
             });
}

// Puts completions on the shared list and wakes whoever should take them.
// Called with q.m held.
void PublishLocked(Queue& q, const Item& c) {
    q.ready.push_back(c);
    if (c.quiet) {
        if (q.pollerResting.load())
            q.pollerCv.notify_one();
        return;
    }
    ++q.loudReady;
    if (q.idle > 0) {
        q.cv.notify_one();
    } else if (q.polling) {
        q.Kick();
    }
}

// Moves everything a waiter keeps to the shared list. Called with q.m and w.m
// held.
void MoveKeptLocked(Queue& q, Waiter& w) {
    while (!w.items.empty()) {
        PublishLocked(q, w.items.pop());
        ++w.taken;
    }
}

// The same, taking the waiter's lock. Called with q.m held.
void PublishKeptLocked(Queue& q, Waiter& w) {
    std::lock_guard k(w.m);
    MoveKeptLocked(q, w);
}

// The thread of this waiter no longer waits on q. Called with q.m held.
void ForgetWaiterLocked(Queue& q, const std::shared_ptr<Waiter>& w) {
    q.waiters.erase(std::remove(q.waiters.begin(), q.waiters.end(), w), q.waiters.end());
}

// Lets another waiter lead when nobody polls. Called with q.m held.
void LetAnotherLeadLocked(Queue& q) {
    if (q.polling)
        return;
    if (q.idle > 0) {
        q.cv.notify_one();
    } else {
        q.WakePollerIfNeeded();
    }
}

// The thread stops waiting on its queue: what it kept goes to the others.
void FlushLocal(LocalCompletions& l) {
    if (l.queue && l.waiter) {
        std::lock_guard g(l.queue->m);
        if (!l.queue->closed.load())
            PublishKeptLocked(*l.queue, *l.waiter);
        ForgetWaiterLocked(*l.queue, l.waiter);
        LetAnotherLeadLocked(*l.queue);
    }
    l.waiter.reset();
    l.queue.reset();
    l.handle = 0;
}

LocalCompletions::~LocalCompletions() {
    FlushLocal(*this);
}

void Deliver(const std::shared_ptr<Queue>& q, const Item& c) {
    if (!q)
        return;
    if (q->closed.load(std::memory_order_acquire))
        return;
    // Made on a thread that waits on this queue: its next wait takes it.
    if (local.queue.get() == q.get()) {
        Waiter& w = *local.waiter;
        {
            std::lock_guard k(w.m);
            w.items.push(c);
            ++w.pushed;
        }
        // The poller thread watches what is kept; it may have gone to rest
        // just before this.
        if (q->pollerResting.load()) {
            std::lock_guard g(q->m);
            q->pollerCv.notify_one();
        }
        return;
    }
    std::lock_guard g(q->m);
    if (q->closed.load())
        return;
    PublishLocked(*q, c);
}

// The poller thread's look, every kRescueAfterMs while needed: completions
// that a thread has kept since the last look go to the shared list, and when
// nobody has polled since then while waiters sleep, one of them is woken to
// poll. Called with q.m held.
void RescueLocked(Queue& q, std::uint64_t& pollsAtLastLook) {
    for (const auto& w : q.waiters) {
        std::uint64_t mark;
        {
            std::lock_guard k(w->m);
            if (w->taken < w->markedPushed)
                MoveKeptLocked(q, *w);
            mark = w->pushed;
        }
        w->markedPushed = mark;
    }
    if (!q.polling && q.polls == pollsAtLastLook) {
        LetAnotherLeadLocked(q);
    } else if (!q.ready.empty()) {
        // Completions nobody came for (quiet ones, or a wake-up that found
        // its waiter already awake): an idle waiter or the leader takes them.
        if (q.idle > 0) {
            q.cv.notify_one();
        } else if (q.polling && !q.pollerLeads) {
            q.Kick();
        }
    }
    pollsAtLastLook = q.polls;
}

// Whether any waiter keeps completions. Called with q.m held.
bool AnyKeptLocked(Queue& q) {
    for (const auto& w : q.waiters) {
        std::lock_guard k(w->m);
        if (!w->items.empty())
            return true;
    }
    return false;
}

void Complete(SocketEntry& e, Operation* op, SocketHandle socket, std::uint32_t transferred,
              IoResult result, bool quiet = false) {
    Item c;
    c.completion.operation = op;
    c.completion.socket = socket;
    c.completion.transferred = transferred;
    c.completion.result = result;
    c.quiet = quiet;
    Deliver(e.queue, c);
}

// Every socket enters the epoll set once, edge-triggered, as soon as it has a
// descriptor and a queue, and stays until it is closed. An edge that finds no
// operation pending is simply dropped: each posting tries its socket call at
// once before it waits for the next edge.
void Register(SocketEntry& e) {
    if (e.registered || e.native < 0 || !e.queue)
        return;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = e.handle;
    if (epoll_ctl(e.queue->epfd, EPOLL_CTL_ADD, e.native, &ev) == 0)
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
        ssize_t n = SendSome(e.native, op);
        if (n >= 0) {
            SendProgress(op, n);
            if (op->done >= op->length) {
                e.sends.pop_front();
                Complete(e, op, e.handle, op->length, IoResult::kOk, true);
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
            Complete(e, failed, e.handle, failed->done, r, true);
        }
        e.sends.clear();
        return;
    }
}

// One receive into op's buffer.
ssize_t ReceiveSome(SocketEntry& e, Operation* op) {
    ssize_t n;
    do {
        n = ::recv(e.native, op->buffer, op->length, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Called with e.m held.
void TryReceive(SocketEntry& e) {
    Operation* op = e.receive;
    if (op == nullptr)
        return;
    ssize_t n = ReceiveSome(e, op);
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
        int fd = ::accept4(listener.native, reinterpret_cast<sockaddr*>(&peer), &len,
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
            if (auto a = FindSocket(target)) {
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
        if (auto a = FindSocket(target)) {
            std::lock_guard ga(a->m);
            if (!a->closed && a->native < 0) {
                // Linux hands the listener's linger option to the accepted
                // socket; a socket of its own, as the accept socket is, starts
                // without it, so closing a client with unsent bytes never
                // blocks the closing thread.
                linger off{};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
                // Each send leaves as it is queued: the last, partial segment
                // of a response is not held back until the client has
                // acknowledged everything before it.
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                a->native = fd;
                a->queue = listener.queue;
                a->waitingOn = 0;
                Register(*a);
                c.result = IoResult::kOk;
            }
        }
        if (c.result != IoResult::kOk)
            ::close(fd);
        Deliver(listener.queue, Item{c});
    }
}

void Service(SocketEntry& e, std::uint32_t events) {
    std::lock_guard g(e.m);
    if (e.closed || e.native < 0)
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
bool PollOnce(Queue& q, int timeoutMs) {
    epoll_event events[kPollBatch];
    int n = epoll_wait(q.epfd, events, kPollBatch, timeoutMs);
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
        if (auto e = FindSocket(static_cast<SocketHandle>(key)))
            Service(*e, events[i].events);
    }
    return true;
}

// The leader of last resort: polls only while the leader's place is free and
// no waiter is idle to take it, and gives the place up as soon as one is.
// While it leads, some thread keeps completions or nobody polls, it also looks
// every kRescueAfterMs for completions kept too long and a queue left unpolled.
void PollerLoop(Queue* q) {
    std::unique_lock g(q->m);
    std::uint64_t pollsAtLastLook = q->polls;
    for (;;) {
        if (q->closed.load())
            break;
        if (!q->polling && q->idle == 0) {
            q->polling = true;
            q->pollerLeads = true;
            g.unlock();
            bool ok = PollOnce(*q, kRescueAfterMs);
            g.lock();
            q->polling = false;
            q->pollerLeads = false;
            ++q->polls;
            if (q->idle > 0)
                q->cv.notify_one();
            q->leaderCv.notify_all();
            if (!ok)
                break;
            if (!q->closed.load())
                RescueLocked(*q, pollsAtLastLook);
            continue;
        }
        q->pollerResting.store(true);
        if (!q->polling || !q->ready.empty() || AnyKeptLocked(*q)) {
            q->pollerResting.store(false);
            q->pollerCv.wait_for(g, std::chrono::milliseconds(kRescueAfterMs));
            if (!q->closed.load())
                RescueLocked(*q, pollsAtLastLook);
        } else {
            // A leader polls and nothing is kept: rest until that changes.
            q->pollerCv.wait(g);
            q->pollerResting.store(false);
            pollsAtLastLook = q->polls;
        }
    }
}

}  // namespace

namespace detail {

IoResult EnsureNativeSocket(SocketCore& e) {
    if (e.native >= 0)
        return IoResult::kOk;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return FromErrno(errno);
    e.native = fd;
    return IoResult::kOk;
}

bool TieToQueue(SocketCore& e) {
    Register(static_cast<SocketEntry&>(e));
    return true;
}

IoResult LastSocketError() {
    return FromErrno(errno);
}

std::int64_t NativeBytesWaiting(NativeSocket s) {
    int count = 0;
    if (ioctl(s, FIONREAD, &count) != 0)
        return -1;
    return count;
}

void EndOperationsLocked(SocketCore& core) {
    auto& e = static_cast<SocketEntry&>(core);
    // Closing the descriptor takes it out of the epoll set; it is closed
    // once the socket has left the table.
    e.registered = false;
    if (e.receive != nullptr)
        Complete(e, e.receive, e.handle, 0, IoResult::kConnectionGone);
    e.receive = nullptr;
    for (Operation* op : e.sends) {
        SendFailed(op);
        Complete(e, op, e.handle, op->done, IoResult::kConnectionGone, true);
    }
    e.sends.clear();
    for (Operation* op : e.accepts) Complete(e, op, op->acceptSocket, 0, IoResult::kAborted);
    e.accepts.clear();
    e.waitingOn = 0;
}

// If the poller took the accept already, it sees the accept socket closed and
// completes the accept itself, so the accept completes exactly once.
void WithdrawAcceptLocked(SocketCore& core, SocketCore& closed) {
    auto& l = static_cast<SocketEntry&>(core);
    auto it = std::find_if(l.accepts.begin(), l.accepts.end(),
                           [&](Operation* op) { return op->acceptSocket == closed.handle; });
    if (it == l.accepts.end())
        return;
    Operation* op = *it;
    l.accepts.erase(it);
    Complete(l, op, closed.handle, 0, IoResult::kAborted);
}

IoResult PostAcceptLocked(const std::shared_ptr<SocketCore>& listener,
                          const std::shared_ptr<SocketCore>& acceptSocket, Operation* operation) {
    auto& l = static_cast<SocketEntry&>(*listener);
    SocketCore& a = *acceptSocket;
    if (!l.queue)
        return IoResult::kInvalidHandle;
    {
        std::lock_guard ga(a.m);
        if (a.closed)
            return IoResult::kInvalidHandle;
        // A socket that already carries a connection or an accept cannot take
        // another client.
        if (a.native >= 0 || a.waitingOn != 0)
            return IoResult::kRetryWithNewSocket;
        a.waitingOn = l.handle;
    }
    operation->acceptSocket = a.handle;
    operation->done = 0;
    l.accepts.push_back(operation);
    TryAccept(l);
    return IoResult::kPending;
}

void CloseNativeSocket(NativeSocket s) {
    ::close(s);
}

// Linux refuses a second listener on a port with or without the option; it
// only lets a restarted server bind while old connections sit in TIME_WAIT.
const bool kReuseAddressOnBind = true;

}  // namespace detail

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
    QueueHandle h = detail::Queues().Add(q);
    if (h == 0)
        return 0;
    try {
        q->poller = std::thread(PollerLoop, q.get());
    } catch (...) {
        detail::Queues().Remove(h);
        return 0;
    }
    return h;
}

IoResult CloseCompletionQueue(QueueHandle queue) {
    auto q = detail::Queues().Find(queue);
    if (!q)
        return IoResult::kInvalidHandle;
    detail::Queues().Remove(queue);
    {
        std::unique_lock g(q->m);
        q->closed.store(true);
        q->ready.clear();
        q->loudReady = 0;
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
        {
            std::lock_guard g(q->m);
            ForgetWaiterLocked(*q, local.waiter);
        }
        local.waiter.reset();
        local.queue.reset();
        local.handle = 0;
    }
    return IoResult::kOk;
}

bool WaitForCompletion(QueueHandle queue, Completion& out) {
    LocalCompletions& l = local;
    if (l.handle != queue || !l.queue) {
        FlushLocal(l);
        auto found = detail::Queues().Find(queue);
        if (!found) {
            out = Completion{};
            out.result = IoResult::kInvalidHandle;
            return false;
        }
        auto waiter = std::make_shared<Waiter>();
        {
            std::lock_guard g(found->m);
            found->waiters.push_back(waiter);
        }
        l.queue = std::move(found);
        l.waiter = std::move(waiter);
        l.handle = queue;
    }
    Queue& q = *l.queue;
    Waiter& w = *l.waiter;
    auto closedResult = [&] {
        {
            std::lock_guard k(w.m);
            w.items.clear();
            w.taken = w.pushed;
        }
        out = Completion{};
        out.result = IoResult::kQueueClosed;
        return false;
    };
    // What this thread keeps is its own to take, without the queue's lock.
    auto takeKept = [&] {
        std::lock_guard k(w.m);
        if (w.items.empty())
            return false;
        out = w.items.pop().completion;
        ++w.taken;
        return true;
    };
    if (takeKept()) {
        if (q.closed.load(std::memory_order_acquire))
            return closedResult();
        const std::int64_t now = MonotonicMicros();
        const bool heavy = now - w.lastTakeMicros > kShareAfterMicros;
        w.lastTakeMicros = now;
        if (heavy && q.idle.load(std::memory_order_relaxed) > 0) {
            std::lock_guard g(q.m);
            if (!q.closed.load())
                PublishKeptLocked(q, w);
        }
        return true;
    }
    std::unique_lock g(q.m);
    for (;;) {
        if (q.closed.load())
            return closedResult();
        if (!q.ready.empty()) {
            out = q.ready.front().completion;
            if (!q.ready.front().quiet)
                --q.loudReady;
            q.ready.pop_front();
            // More is waiting: another waiter takes it, or the leader comes
            // out of its poll for it (the waiter woken for it may have been
            // this thread, woken once for two completions). Quiet ones wake
            // nobody here either: the next thread that looks takes them, and
            // a stream's sends would otherwise wake a thread for every piece.
            if (q.loudReady > 0) {
                if (q.idle > 0) {
                    q.cv.notify_one();
                } else if (q.polling) {
                    q.Kick();
                }
            }
            q.WakePollerIfNeeded();
            return true;
        }
        if (!q.polling) {
            q.polling = true;
            g.unlock();
            bool ok = PollOnce(q, -1);
            g.lock();
            q.polling = false;
            ++q.polls;
            q.leaderCv.notify_all();
            if (!ok) {
                // The set itself failed; do not spin on it.
                g.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                g.lock();
            }
            if (q.closed.load())
                return closedResult();
            if (!takeKept())
                continue;
            w.lastTakeMicros = MonotonicMicros();
            // This thread works through what it polled and polls again when
            // done, with no hand-off on the way; the poller thread watches in
            // case it is held up, and leads itself when no waiter is left.
            if (q.pollerResting.load())
                q.pollerCv.notify_one();
            q.WakePollerIfNeeded();
            return true;
        }
        if (q.pollerLeads)
            q.Kick();
        ++q.idle;
        q.cv.wait(g);
        --q.idle;
    }
}

void HandBackCompletions() {
    LocalCompletions& l = local;
    if (!l.queue || !l.waiter)
        return;
    Queue& q = *l.queue;
    std::lock_guard g(q.m);
    if (q.closed.load())
        return;
    PublishKeptLocked(q, *l.waiter);
    LetAnotherLeadLocked(q);
}

IoResult PostCompletion(QueueHandle queue, const Completion& completion) {
    auto q = detail::Queues().Find(queue);
    if (!q)
        return IoResult::kInvalidHandle;
    std::lock_guard g(q->m);
    if (q->closed.load())
        return IoResult::kInvalidHandle;
    PublishLocked(*q, Item{completion});
    return IoResult::kOk;
}

SocketHandle CreateSocket() {
    return detail::Sockets().Add(std::make_shared<SocketEntry>());
}

IoResult PostReceive(SocketHandle socket, Operation* operation) {
    if (operation == nullptr || operation->buffer == nullptr)
        return IoResult::kFailed;
    return WithOpenSocket<SocketEntry>(
        socket, Needs::kQueue, IoResult::kInvalidHandle, [&](SocketEntry& e) {
            if (e.receive != nullptr)
                return IoResult::kFailed;
            ssize_t n = ReceiveSome(e, operation);
            if (n >= 0) {
                Complete(e, operation, socket, static_cast<std::uint32_t>(n), IoResult::kOk);
                return IoResult::kOk;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return FromErrno(errno);
            e.receive = operation;
            return IoResult::kPending;
        });
}

namespace {

// Called with e.m held.
IoResult PostSendLocked(SocketEntry& e, Operation* operation) {
    operation->done = 0;
    if (!e.sends.empty()) {
        e.sends.push_back(operation);
        return IoResult::kPending;
    }
    while (operation->done < operation->length) {
        ssize_t n = SendSome(e.native, operation);
        if (n >= 0) {
            SendProgress(operation, n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            e.sends.push_back(operation);
            return IoResult::kPending;
        }
        // Nothing posted, nothing counted: the caller takes back its own count.
        if (operation->done == 0)
            return FromErrno(errno);
        // Some bytes left already: report the failure through the completion
        // so the sender's byte accounting sees it.
        SendFailed(operation);
        Complete(e, operation, e.handle, operation->done, FromErrno(errno), true);
        return IoResult::kPending;
    }
    Complete(e, operation, e.handle, operation->length, IoResult::kOk, true);
    return IoResult::kOk;
}

}  // namespace

IoResult PostSend(SocketHandle socket, Operation* operation) {
    if (operation == nullptr ||
        (operation->file == kNoFile && operation->buffer == nullptr && operation->length != 0) ||
        (operation->file != kNoFile && operation->fileOffset < 0)) {
        return IoResult::kFailed;
    }
    return WithOpenSocket<SocketEntry>(
        socket, Needs::kQueue, IoResult::kInvalidHandle,
        [&](SocketEntry& e) { return PostSendLocked(e, operation); });
}

std::uint32_t SendNow(SocketHandle socket, const Operation& operation) {
    if ((operation.file == kNoFile && operation.buffer == nullptr) ||
        (operation.file != kNoFile && operation.fileOffset < 0)) {
        return 0;
    }
    return WithOpenSocket<SocketEntry>(socket, Needs::kQueue, std::uint32_t{0},
                                       [&](SocketEntry& e) {
                                           if (!e.sends.empty())
                                               return std::uint32_t{0};
                                           Operation op = operation;
                                           op.done = 0;
                                           while (op.done < op.length) {
                                               ssize_t n = SendSome(e.native, &op);
                                               if (n > 0) {
                                                   op.done += static_cast<std::uint32_t>(n);
                                                   continue;
                                               }
                                               if (n < 0 && errno == EINTR)
                                                   continue;
                                               // Full, failed or a file that ended: the post of the
                                               // rest finds out.
                                               break;
                                           }
                                           return op.done;
                                       });
}

bool FileSendsSupported() {
    return true;
}

SharedFile::~SharedFile() {
    if (file_ >= 0)
        ::close(static_cast<int>(file_));
}

int ParkedWaiters(QueueHandle queue) {
    auto q = detail::Queues().Find(queue);
    if (!q)
        return -1;
    std::lock_guard g(q->m);
    // The poller thread leads only while no waiter can; it is not a waiter.
    return q->idle.load() + ((q->polling && !q->pollerLeads) ? 1 : 0);
}

}  // namespace clickvane::io
