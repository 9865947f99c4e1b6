// platform/io: a completion queue with overlapped accept, receive and send on
// non-blocking IPv4 TCP sockets, for engines written in the completion style.
//
// On Windows a queue is one I/O completion port (completion_queue_win.cpp),
// which delivers every completion itself. On Linux (completion_queue.cpp) a
// queue owns one epoll set in which every socket is registered once. The
// threads that wait on the queue take turns at polling it (one leader at a
// time); the leader performs the socket calls the kernel reports ready and
// keeps the completions they make for its own next waits, as it keeps a
// completion made on a thread that waits on the same queue (an operation that
// finished at once): a thread works through what it polled and polls again,
// with no hand-off between threads on the way (a thread whose handlers run long
// shares what it keeps with idle waiters instead). A poller thread of the queue
// polls while no waiter can, so operations progress while every waiter is busy,
// and hands completions that a thread has kept for a few milliseconds (its
// handler blocks or runs long) to the other waiters; a thread about to block
// outside the queue hands them over at once (HandBackCompletions). Every
// operation that was posted (result kOk or kPending) delivers exactly one
// completion, also when it finished at once. Closing a socket completes its
// pending operations (accept: kAborted; receive and send: kConnectionGone).
// Closing the queue wakes every waiter with a failure that carries no
// operation; completions not yet taken are dropped and the poller has stopped
// touching operations when Close returns.
//
// Socket and queue handles are values of this layer, never descriptors, and a
// value is not handed out again until the 31-bit counter has wrapped, so a
// stale handle never names a newer socket.
//
// Not provided: IPv6, UDP, client-side connect, time-outs on operations,
// cancellation other than closing the socket.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace clickvane::io {

using SocketHandle = std::uint32_t;  // 0 = none; values stay below 2^31
using QueueHandle = std::uint32_t;   // 0 = none

// What an operation or call came to. NumericCode maps each to the number the
// engine's callers know it by.
enum class IoResult : std::uint8_t {
    kOk,                  // finished
    kPending,             // posted; the completion comes later
    kConnectionGone,      // the peer reset or the socket was closed under it
    kAborted,             // cancelled by this process (socket of a pending accept closed)
    kRetryWithNewSocket,  // the accept socket cannot take a client; make a new one
    kConnectionAborted,   // the connection was aborted on this side
    kQueueClosed,         // the queue was closed while the caller waited
    kTimedOut,            // the network gave up on the peer
    kInvalidHandle,       // no such socket or queue, or it is closed
    kFailed,              // any other failure (bind, listen, resources)
};

// The one table from results to numeric codes:
// kOk 0, kPending 997, kConnectionGone 64, kAborted 995,
// kRetryWithNewSocket 126, kConnectionAborted 1236, kQueueClosed 735,
// kTimedOut 121, kInvalidHandle 6, kFailed 31.
std::uint32_t NumericCode(IoResult result);
const char* ResultName(IoResult result);

// Lets threads wait, with a bound, for a count of unsent bytes to fall. The
// layer calls Notify after each change it makes to an operation's `unsent`;
// Notify costs one atomic load while nobody waits.
class UnsentSignal {
  public:
    void Notify();
    // Waits until count is at most atMost or ms have passed; true when it is.
    bool WaitAtMost(const std::atomic<std::int32_t>& count, std::int32_t atMost, std::uint32_t ms);

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::atomic<int> waiters_{0};
};

// An operation's file: a descriptor on Linux, a HANDLE on Windows; kNoFile
// for sends from memory.
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

// The fields of an operation record this layer reads and writes. Callers embed
// it as the first member of their own context record and must keep it alive
// and unmoved until its completion was taken (or the queue was closed).
struct Operation {
    std::uint8_t* buffer = nullptr;  // receive target / send source
    std::uint32_t length = 0;        // bytes in buffer
    std::uint32_t done = 0;          // send progress (layer-owned)
    SocketHandle acceptSocket = 0;   // accept: the socket that takes the client
    // Send: when set, the layer lowers it by the bytes of every successful
    // send() of this operation as they leave, and stores 0 when the send fails,
    // so a sender's count of unsent bytes follows the socket, not the waiters.
    std::atomic<std::int32_t>* unsent = nullptr;
    // Send: when set, notified after every change the layer makes to *unsent.
    UnsentSignal* unsentSignal = nullptr;
    // Send: when not kNoFile, the bytes are `length` bytes of this open file
    // from fileOffset on, handed to the socket without passing through the
    // process's memory (buffer is not used). The caller keeps the file open
    // until the completion. A file that turns out shorter fails the send and
    // ends the connection (kFailed), since the bytes promised cannot follow.
    // Only where FileSendsSupported(); elsewhere PostSend refuses it. On
    // Linux the thread that makes such a send keeps SIGPIPE blocked from then
    // on (sendfile cannot be told not to raise it); one it raised is taken back.
    FileHandle file = kNoFile;
    std::int64_t fileOffset = 0;
};

// An accepted client's address: a 16-byte IPv4 socket address (family, port in
// network order, address). The accept completion carries it by value, so the
// layer never writes into caller memory that a reader may be looking at.
constexpr std::uint32_t kSocketAddressSize = 16;

struct Completion {
    Operation* operation = nullptr;  // null: the queue was closed
    SocketHandle socket = 0;         // the socket the operation ran on (accept: the accept socket)
    std::uint32_t transferred = 0;   // bytes received or sent
    IoResult result = IoResult::kOk;
    std::uint8_t remoteAddress[kSocketAddressSize] = {};  // accept only
};

// Queues.
QueueHandle CreateCompletionQueue();  // 0 on failure
// Wakes every waiter; further waits fail at once. kInvalidHandle if unknown.
IoResult CloseCompletionQueue(QueueHandle queue);
// Blocks until a completion or the queue's closing. Returns false with
// out.operation == nullptr and out.result kQueueClosed (or kInvalidHandle)
// when there is nothing more to wait for; true with a completion otherwise,
// failed operations included (out.result says how they failed).
bool WaitForCompletion(QueueHandle queue, Completion& out);
// Called by a waiting thread before it blocks outside WaitForCompletion: the
// completions it keeps go to the queue's other waiters, and one of them polls
// in its place. Does nothing on a thread that waits on no queue (and where the
// system queue hands out completions itself).
void HandBackCompletions();
// Hands a completion to the queue's waiters directly. kInvalidHandle when the
// queue is closed or unknown.
IoResult PostCompletion(QueueHandle queue, const Completion& completion);

// Sockets. A new socket has no descriptor until it is bound or takes a client.
SocketHandle CreateSocket();  // 0 on failure
IoResult CloseSocket(SocketHandle socket);
bool IsOpenSocket(SocketHandle socket);
// dottedAddress must be a dotted IPv4 address; port in host order.
IoResult BindSocket(SocketHandle socket, const std::string& dottedAddress, std::uint16_t port);
// backlog below 1 means the system's maximum.
IoResult ListenSocket(SocketHandle socket, int backlog);
IoResult SetLinger(SocketHandle socket, bool on, int seconds);
// The locally bound port (host order), 0 when unbound.
std::uint16_t LocalPort(SocketHandle socket);
// Ties a socket's completions to a queue. A socket taken by an accept already
// belongs to the listener's queue; associating it again with the same queue
// is harmless.
IoResult AssociateSocket(SocketHandle socket, QueueHandle queue);

// Overlapped operations. kOk and kPending both mean "a completion will come";
// any other result means nothing was posted and no completion will come.
IoResult PostAccept(SocketHandle listener, SocketHandle acceptSocket, Operation* operation);
IoResult PostReceive(SocketHandle socket, Operation* operation);
IoResult PostSend(SocketHandle socket, Operation* operation);

// Sends at once, straight from the caller's memory (or file), what the socket
// takes of operation's bytes when no send of the socket is queued; no
// completion comes for it and `unsent` is not touched. Returns the bytes that
// left: 0 when a send is queued, the socket is full, closed or failed, or the
// platform does not send this way (Windows: every send goes through the
// port). The caller posts the rest, if any, with PostSend, and no other send
// of the socket may come between the two.
std::uint32_t SendNow(SocketHandle socket, const Operation& operation);

// Whether sends from files work on this platform.
bool FileSendsSupported();
// An open file shared by its reader and the sends queued from it: closed when
// the last holder lets it go, so a send from a file never outlives the file.
class SharedFile {
  public:
    explicit SharedFile(FileHandle file) : file_(file) {}
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;
    FileHandle handle() const { return file_; }

  private:
    FileHandle file_;
};

// Reads an accepted client's address (kSocketAddressSize bytes as a completion
// carries them); false for bytes that hold no IPv4 address.
bool RemoteAddressFromBuffer(const std::uint8_t* addressBuffer, std::string& dottedAddress,
                             std::uint16_t& port);

// For tests and diagnostics: sockets currently open in the process.
std::size_t OpenSocketCount();
// For tests and diagnostics: bytes that have arrived at the socket and wait
// to be received; -1 for a handle that is not an open socket.
std::int64_t BytesWaiting(SocketHandle socket);
// For tests and diagnostics: threads parked inside WaitForCompletion on the
// queue, polling it or asleep until a completion comes (a thread that is
// taking a completion it already has is not counted); -1 for a handle that is
// not a queue.
int ParkedWaiters(QueueHandle queue);

}  // namespace clickvane::io
