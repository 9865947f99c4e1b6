// RemoteController: the application without its window. It writes the arrow
// pictures, starts the HTTP server with the remote control's six handlers,
// finds the address a phone should open, turns pending commands into key
// presses when the command timer ticks, presses the phone page's keys as they
// come, notices the first phone on the connection watcher's tick, restarts on
// a new port on disconnect, and cleans up on exit.
//
// It owns no timer and draws nothing: the window (Qt or Win32) or the
// terminal front end calls OnCommandTimer every kCommandTimerMillis and
// OnWatcherTimer every watcherPeriodMillis() (0 = stopped) on one thread, and shows addressText()
// as a QR code, or the no-network picture when noNetwork() is true. The HTTP
// handlers run on the server's worker threads and share only the flags and
// the press queue: a press from the page is queued by its worker, which wakes
// the front end's thread through the press waker; that thread calls
// RunPendingPresses, and the worker answers once the key is pressed.
//
// The decisions it acts on (routes, the secret, ranges, the command tick) are
// in remote_logic, the press queue in press_queue, the per-address limit in
// client_limit; the phone's page itself is in app/page/.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/remote/client_limit.h"
#include "app/remote/press_queue.h"
#include "app/command_line.h"
#include "app/services/instance_lock.h"
#include "app/remote/remote_logic.h"
#include "app/remote/server_settings.h"
#include "net/http/client_table.h"
#include "net/http/http_server.h"
#include "platform/input/key_injector.h"
#include "platform/os/focus.h"

namespace clickvane {

struct ControllerOptions {
    // A port chosen by the user: no other port is tried when it cannot be opened.
    std::optional<int> fixedPort;
    // Where the image folder and the ranged pictures live; chosen by
    // ChooseDocumentRoot when not given.
    std::optional<std::string> documentRoot;
    // Where the clean-up script is written; os::UserTempDirectory when not given.
    std::optional<std::string> tempDirectory;
    // The address list; the host's own when not given.
    std::optional<std::vector<std::string>> localAddresses;
    std::string listenAddress = "0.0.0.0";
    // Seconds a quiet connection stays open; shortened only by tests.
    int idleTimeoutSeconds = kIdleTimeoutSeconds;
    // Seed of the port draw; the millisecond uptime when not given.
    std::optional<std::uint32_t> portSeed;
    // The pause after a stop that found nothing running and a second stop.
    std::uint32_t stopPauseMillis = 1000;
    // The keys the phone's arrows press; the window may change it while running.
    input::KeyPair keyPair = input::kDefaultKeyPair;
    // Also serve the routes without the pairing secret.
    bool open = false;
    // Serve the one-line page of two arrow pictures at the secret address
    // instead of the phone's remote page.
    bool classicPage = false;
    // How long a press from the page waits for the pressing thread.
    int pressWaitMillis = 3000;
    // Presses that may wait at once; the rest are refused. Each waiting
    // press holds a worker thread, so tests that fill the queue make it
    // smaller than the pool.
    std::size_t pressQueueCapacity = PressQueue::kCapacity;
    // Connections one client address may hold at once; 0: no limit.
    int clientLimit = kDefaultClientLimit;
};

// The options the user chose on the command line.
ControllerOptions ControllerOptionsFor(const CommandLine& line);

// Why the server did not start, for the front ends to say in the user's language.
enum class StartFailure { None, NoSecret, PortRefused, NoFreePort, PicturesNotWritten };

struct StartupResult {
    bool serverStarted = false;
    int port = 0;         // the port the server listens on (the last one tried on failure)
    int attempts = 0;     // ports tried
    std::string failure;  // why the server is not running, in English; empty when it is
    StartFailure why = StartFailure::None;
    // PortRefused: the system's error for that port (EADDRINUSE, EACCES, ...),
    // found by trying it again once the server has given up; 0 when that try
    // went through (the port was freed meanwhile).
    int listenError = 0;
    // PicturesNotWritten: the last folder whose pictures could not be written whole.
    std::string pictureFolder;
    bool noNetwork = false;
    // "http://" + address + ":" + port + "/" + secret + "/"; empty with no network
    std::string addressText;
};

class RemoteController {
  public:
    static constexpr int kCommandTimerMillis = 1000;
    static constexpr int kWatcherTimerMillis = 2000;
    // Random ports tried before a start is given up; a port below 1024 or one
    // in use fails and is followed by a new draw.
    static constexpr int kMaxPortDraws = 20;
    // Seconds within which a connection must deliver a complete request header.
    static constexpr int kRequestDeadlineSeconds = 10;
    // Receiving from a connection whose echo has this much unsent stops until
    // the client has read some of it.
    static constexpr int kEchoBacklogBytes = 256 * 1024;

    explicit RemoteController(input::KeyInjector& keys, ControllerOptions options = {});
    // Stops a running server; does not remove the image folder (that is Shutdown).
    ~RemoteController();
    RemoteController(const RemoteController&) = delete;
    RemoteController& operator=(const RemoteController&) = delete;

    // The start-up sequence: document root, pictures, flags, server, addresses.
    // Run once at start and again by Disconnect.
    const StartupResult& Startup();
    // One tick of the command timer: pending commands become key presses.
    void OnCommandTimer();
    // Called by a worker thread after it queued a press from the page: the
    // front end makes its key-pressing thread call RunPendingPresses soon
    // (a queued call, a posted message, a signalled loop). It must not block.
    // Replaced or removed (nullptr) at any time; once this returns, the old
    // waker is not called any more.
    void SetPressWaker(std::function<void()> waker);
    // On the key-pressing thread: presses the queued keys in order and lets
    // their workers answer. Returns how many jobs ran.
    int RunPendingPresses();
    // Called on the key-pressing thread when the phone picks a key pair,
    // after it took effect (a window shows and remembers it).
    void SetKeyPairListener(std::function<void(input::KeyPair)> listener);
    // One tick of the connection watcher. True on the tick that sees the
    // control page delivered; the watcher then stops (period 0).
    bool OnWatcherTimer();
    // Stops the server (a second try and a pause when the first fails) and runs
    // the start-up sequence again on a new port.
    const StartupResult& Disconnect();
    // Exit clean-up: removes the image folder through the script, stops the
    // server, pauses. Safe to call more than once.
    void Shutdown();

    int watcherPeriodMillis() const { return watcherPeriodMillis_; }
    const StartupResult& lastStartup() const { return startup_; }
    const std::string& addressText() const { return startup_.addressText; }
    bool noNetwork() const { return startup_.noNetwork; }
    bool connected() const { return flags_.connected.load() == 1; }
    // Takes effect at the next tick of the command timer.
    void SetKeyPair(input::KeyPair pair) { keyPair_.store(pair); }
    input::KeyPair keyPair() const { return keyPair_.load(); }
    // Where the keys go, as the desktop tells it (nullopt where it does not).
    // Set by the front end before Startup; the source is then called from any
    // thread, the HTTP workers' included, and must be safe for that.
    using KeyTargetSource = std::function<std::optional<os::KeyTarget>()>;
    void SetKeyTargetSource(KeyTargetSource source) { keyTargetSource_ = std::move(source); }
    std::optional<os::KeyTarget> CurrentKeyTarget() const {
        return keyTargetSource_ ? keyTargetSource_() : std::nullopt;
    }
    const ServerSettings& settings() const { return settings_; }
    const std::string& documentRoot() const { return documentRoot_; }
    // The pairing secret of the running server: the first path segment of
    // every route (only of those, unless the options say open).
    const std::string& secret() const { return secret_; }
    const std::vector<std::string>& localAddresses() const { return localAddresses_; }
    RemoteFlags& flags() { return flags_; }
    ClientTable& clientTable() { return clients_; }
    HttpServer& server() { return server_; }

    // The executable's directory when this user may write there; otherwise
    // "clickvane" in the user's data folder ($XDG_RUNTIME_DIR on Linux,
    // %LOCALAPPDATA% on Windows), otherwise a folder in the user's own
    // temporary directory. Empty when none can be made. With a lock, a folder
    // that another running instance holds is passed over, the chosen one is
    // locked, and when every one is held a folder of this instance's own is
    // made below the last of them.
    // Folders in `passOver` are not taken (the pictures could not be written
    // there).
    static std::string ChooseDocumentRoot(InstanceLock* lock = nullptr,
                                          const std::vector<std::string>& passOver = {});

  private:
    // True when both pictures were written whole.
    bool WritePictures();
    void StartServer();
    void OnConnect(std::int32_t connection, SocketHandle socket);
    void OnClose(std::int32_t connection);
    void OnRequest(std::int32_t connection, SocketHandle socket);
    void OnPostData(std::int32_t connection, SocketHandle socket, std::int32_t phase);
    void OnRangeRequest(std::int32_t connection, SocketHandle socket);
    void OnRawData(std::int32_t connection, SocketHandle socket);
    // The path with the secret taken off; nullopt for a path without it
    // (unless the routes are open).
    std::optional<std::string> RoutedPath(const std::string& path) const;
    // Every request the program does not serve: 404 and the connection closed.
    void NotFound(std::int32_t connection, SocketHandle socket);
    // The phone page's routes, for GET requests only (the caller answers
    // others 405); query is the raw text after "?".
    void ServePage(std::int32_t connection, SocketHandle socket);
    void OnPress(std::int32_t connection, SocketHandle socket, std::string_view query);
    void OnStatus(std::int32_t connection, SocketHandle socket);
    void OnPair(std::int32_t connection, SocketHandle socket, std::string_view query);
    // Queues a job for the key-pressing thread and waits for its outcome.
    PressStatus RunOnPressingThread(std::string_view tapId, PressQueue::Job job);
    void WakePressingThread();
    // Closes the press queue and waits, bounded, until every request that was
    // waiting on it has sent its answer: a stop that follows would otherwise
    // cut the answer off, and the phone would see a lost connection instead
    // of the reason.
    void ClosePresses();
    // Counts a press or pair request from its start until its answer is sent.
    class Answering {
      public:
        explicit Answering(RemoteController& controller);
        ~Answering();
        Answering(const Answering&) = delete;
        Answering& operator=(const Answering&) = delete;

      private:
        RemoteController& controller_;
    };

    input::KeyInjector& keys_;
    ControllerOptions options_;
    std::mt19937 generator_;
    ServerSettings settings_;
    HttpServer server_;
    ClientTable clients_;
    RemoteFlags flags_;
    std::atomic<input::KeyPair> keyPair_;
    KeyTargetSource keyTargetSource_;
    PressQueue presses_;
    std::mutex answeringLock_;
    std::condition_variable answered_;
    int answering_ = 0;  // press and pair requests not yet answered
    std::mutex wakerLock_;
    std::function<void()> waker_;
    std::mutex pairListenerLock_;
    std::function<void(input::KeyPair)> pairListener_;
    ClientLimit clientLimit_;
    // Held for the folder the pictures go to, so that no other instance
    // writes or removes them; not taken for a folder the options name.
    InstanceLock folderLock_;
    bool ownFolder_ = false;
    // Why no folder took the pictures whole; the server is not started then.
    std::string picturesFailure_;  // the folder last tried; empty when they were written
    // Read by the handlers on worker threads; written only while the server is stopped.
    std::string documentRoot_;
    std::string secret_;
    std::vector<std::string> localAddresses_;
    StartupResult startup_;
    int watcherPeriodMillis_ = 0;
    bool running_ = false;
    bool shutDown_ = false;
};

}  // namespace clickvane
