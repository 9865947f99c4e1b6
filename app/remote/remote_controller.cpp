#include "app/remote/remote_controller.h"

#include <cstdlib>
#include <filesystem>

#include "app/services/exit_cleanup.h"
#include "platform/os/os.h"
#include "res/resources.h"
#include "sys/clock.h"

namespace clickvane {

namespace {

// A command is answered at once, after its flag is set: an unanswered request
// would be sent again by the browser each time the idle time-out closes its
// connection, and every resend would press the key again.
const HttpServer::Bytes& NoContentResponse() {
    static const std::string text = std::string("HTTP/1.1 204 No Content\r\nServer: ") +
                                    HttpServer::kDefaultServerName +
                                    "\r\nContent-Length: 0\r\n\r\n";
    static const HttpServer::Bytes bytes(text.begin(), text.end());
    return bytes;
}

// Closes the connection with the answer: nothing is held for a request that
// nothing will answer.
const HttpServer::Bytes& NotFoundResponse() {
    static const std::string text = std::string("HTTP/1.1 404 Not Found\r\nServer: ") +
                                    HttpServer::kDefaultServerName +
                                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    static const HttpServer::Bytes bytes(text.begin(), text.end());
    return bytes;
}

// A command route asked with another method than GET: nothing is pressed.
const HttpServer::Bytes& CommandNeedsGetResponse() {
    static const std::string text = std::string("HTTP/1.1 405 Method Not Allowed\r\nServer: ") +
                                    HttpServer::kDefaultServerName +
                                    "\r\nAllow: GET\r\nContent-Length: 0\r\n\r\n";
    static const HttpServer::Bytes bytes(text.begin(), text.end());
    return bytes;
}

void WritePicture(const std::string& path, std::string_view name) {
    auto bytes = GetResourceView(name);
    // Write errors are not acted on: the phone then misses a picture, the commands still work.
    os::WriteFileNoFollow(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

ControllerOptions ControllerOptionsFor(const CommandLine& line) {
    ControllerOptions options;
    options.fixedPort = line.port;
    if (line.idleTimeoutSeconds)
        options.idleTimeoutSeconds = *line.idleTimeoutSeconds;
    options.open = line.open;
    if (line.clientLimit)
        options.clientLimit = *line.clientLimit;
    return options;
}

RemoteController::RemoteController(input::KeyInjector& keys, ControllerOptions options)
    : keys_(keys),
      options_(std::move(options)),
      generator_(options_.portSeed ? *options_.portSeed : UptimeMillis()),
      keyPair_(options_.keyPair) {}

RemoteController::~RemoteController() {
    if (running_)
        server_.Stop();
}

std::string RemoteController::ChooseDocumentRoot(InstanceLock* lock) {
    std::vector<std::string> candidates;
    const std::string exeDir = os::ExecutableDirectory();
    if (os::IsWritableDirectory(exeDir))
        candidates.push_back(exeDir);
    const std::string userData = os::UserDataDirectory();
    if (!userData.empty())
        candidates.push_back(userData + "/clickvane");
    const std::string temp = os::UserTempDirectory();
    if (!temp.empty())
        candidates.push_back(temp + "/clickvane-www");
    for (const std::string& dir : candidates) {
        if (dir != exeDir && !os::MakeDirectories(dir))
            continue;
        if (lock == nullptr || lock->Acquire(dir))
            return dir;
    }
    if (lock == nullptr || candidates.empty())
        return {};
    // Every shared folder serves another running instance.
    const std::string own = candidates.back() + "/instance-" + DrawSecret();
    return os::MakeDirectories(own) && lock->Acquire(own) ? own : std::string();
}

const StartupResult& RemoteController::Startup() {
    // The document root comes first so that the pictures land where they are served from.
    std::string root;
    if (options_.documentRoot) {
        root = *options_.documentRoot;
    } else if (folderLock_.held()) {
        root = folderLock_.folder();
    } else {
        root = ChooseDocumentRoot(&folderLock_);
        ownFolder_ = root.find("/instance-") != std::string::npos;
    }
    if (root != documentRoot_)
        documentRoot_ = root;
    WritePictures();
    flags_.pendingUp = 0;
    flags_.pendingDown = 0;
    // A new secret at every start: an address seen before a disconnect no
    // longer presses keys after it.
    secret_ = DrawSecret();

    StartServer();

    localAddresses_ = options_.localAddresses ? *options_.localAddresses : os::LocalIPv4Addresses();
    if (localAddresses_.empty())
        localAddresses_.push_back("127.0.0.1");
    startup_.noNetwork = localAddresses_.front() == "127.0.0.1";
    startup_.addressText.clear();
    if (!startup_.noNetwork) {
        startup_.addressText = "http://" + localAddresses_.front() + ":" +
                               std::to_string(settings_.port) + "/" + secret_ + "/";
        watcherPeriodMillis_ = kWatcherTimerMillis;
    }
    flags_.connected = 0;
    return startup_;
}

void RemoteController::WritePictures() {
    if (documentRoot_.empty())
        return;
    std::string folder = documentRoot_ + "/img";
    os::MakeDirectories(folder);
    WritePicture(folder + "/1.png", res::kUpArrow);
    WritePicture(folder + "/2.png", res::kDownArrow);
}

void RemoteController::StartServer() {
    server_.SetHandlers(
        [this](std::int32_t c, SocketHandle s, std::int32_t, std::int32_t) { OnConnect(c, s); },
        [this](std::int32_t c, SocketHandle, std::int32_t, std::int32_t) { OnClose(c); },
        [this](std::int32_t c, SocketHandle s, std::int32_t, std::int32_t) { OnRequest(c, s); },
        [this](std::int32_t c, SocketHandle s, std::int32_t, std::int32_t, std::int32_t phase) {
            OnPostData(c, s, phase);
        },
        [this](std::int32_t c, SocketHandle s, std::int32_t, std::int32_t) {
            OnRangeRequest(c, s);
        },
        [this](std::int32_t c, SocketHandle s, std::int32_t, std::int32_t) { OnRawData(c, s); }, 0,
        1, std::nullopt);
    server_.SetRequestDeadline(kRequestDeadlineSeconds);
    clientLimit_.Reset(options_.clientLimit);

    settings_.workerThreads = WorkerThreadsForThisMachine();
    settings_.capacity = kCapacity;
    settings_.idleTimeout = options_.idleTimeoutSeconds;
    settings_.acceptRenewalLimit = kAcceptRenewalLimit;
    clients_.Allocate(settings_.capacity);

    // A port held by another program, or one below 1024 without the privilege,
    // must not leave a code on screen that no phone can reach: draw again, a
    // bounded number of times. A port the user chose is tried once.
    startup_ = StartupResult{};
    if (secret_.empty()) {
        // Without a secret every client could press keys: the server is not started.
        startup_.failure = "the system's secure random source gave no pairing secret";
        running_ = false;
        flags_.connected = 0;
        return;
    }
    const int tries = options_.fixedPort ? 1 : kMaxPortDraws;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        settings_.listenAddress = options_.listenAddress;
        settings_.port = options_.fixedPort ? *options_.fixedPort : DrawPort(generator_);
        settings_.startResult = server_.Start(std::ref(settings_.listenAddress), settings_.port,
                                              settings_.workerThreads, settings_.capacity, 1,
                                              settings_.idleTimeout, settings_.acceptRenewalLimit);
        startup_.attempts = attempt;
        startup_.port = settings_.port;
        if (settings_.startResult == 1)
            break;
    }
    running_ = settings_.startResult == 1;
    // Strangers that only connect and wait then never keep the phone out.
    if (running_)
        server_.SetUntrustedGiveWay(true);
    startup_.serverStarted = running_;
    if (!running_) {
        startup_.failure = options_.fixedPort
                               ? "cannot listen on port " + std::to_string(settings_.port) +
                                     " (in use, or below 1024 without the privilege)"
                               : "cannot listen on any of " + std::to_string(tries) +
                                     " random ports (last tried " + std::to_string(settings_.port) +
                                     ")";
    }
    flags_.connected = 0;
}

void RemoteController::OnCommandTimer() {
    RunCommandTick(flags_, keys_, keyPair_.load());
}

bool RemoteController::OnWatcherTimer() {
    if (flags_.connected.load() != 1)
        return false;
    watcherPeriodMillis_ = 0;
    return true;
}

const StartupResult& RemoteController::Disconnect() {
    watcherPeriodMillis_ = 0;
    if (server_.Stop() == 0) {
        server_.Stop();
        SleepMillis(options_.stopPauseMillis);
    }
    running_ = false;
    return Startup();
}

void RemoteController::Shutdown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    watcherPeriodMillis_ = 0;
    if (!documentRoot_.empty()) {
        std::string temp =
            options_.tempDirectory ? *options_.tempDirectory : os::UserTempDirectory();
        RemoveFolderThroughScript(documentRoot_ + "/img/", temp);
    }
    // Stop returns once the engine's threads have left and its sends have
    // gone out (or their grace time ran out), and the clean-up script has
    // been waited for above: a further pause here would guard nothing.
    server_.Stop();
    running_ = false;
    if (folderLock_.held()) {
        folderLock_.Release();
        // A folder made for this instance alone goes too, once it is empty.
        std::error_code ignored;
        if (ownFolder_)
            std::filesystem::remove(documentRoot_, ignored);
    }
}

void RemoteController::OnConnect(std::int32_t connection, SocketHandle) {
    std::string address;
    std::int32_t port = 0;
    SocketHandle socket{};
    server_.GetClientAddress(connection, address, port, socket);
    clients_.OpenEntry(connection, connection, address, port, static_cast<std::int64_t>(socket));
    clients_.ClearBusy();
    if (!clientLimit_.Admit(connection, address))
        server_.Disconnect(connection, socket);
}

void RemoteController::OnClose(std::int32_t connection) {
    clientLimit_.Release(connection);
    clients_.CloseEntry(connection);
    clients_.ClearBusy();
}

std::optional<std::string> RemoteController::RoutedPath(const std::string& path) const {
    if (auto below = PathBelowSecret(path, secret_))
        return std::string(*below);
    if (options_.open)
        return path;
    return std::nullopt;
}

void RemoteController::NotFound(std::int32_t connection, SocketHandle socket) {
    server_.SendAndClose(connection, socket, NotFoundResponse());
}

void RemoteController::OnRequest(std::int32_t connection, SocketHandle socket) {
    const std::string received = server_.GetRequestPath(connection, socket, kSourceGet);
    // The server has answered its signature path itself.
    if (received == HttpServer::kSignaturePath)
        return;
    // A request under the secret vouches for its connection, which a full
    // server then keeps while strangers give way.
    if (PathBelowSecret(UrlDecode(received), secret_))
        server_.MarkTrusted(connection, socket);
    const std::optional<std::string> path = RoutedPath(UrlDecode(received));
    switch (path ? RouteRequest(*path) : RequestRoute::None) {
        case RequestRoute::ControlPage: {
            std::string type = "html";
            HttpServer::Bytes page(kControlPage.begin(), kControlPage.end());
            std::int32_t sent = server_.SendPage(connection, socket, page, type);
            flags_.SetConnected(sent == 1);
            break;
        }
        case RequestRoute::Up:
        case RequestRoute::Down:
            // Only GET presses: a HEAD (a preview, a check) asks for nothing.
            if (server_.GetRequestMethod(connection) != "GET") {
                server_.SendBytes(connection, socket, CommandNeedsGetResponse());
                break;
            }
            if (RouteRequest(*path) == RequestRoute::Up)
                flags_.RequestUp();
            else
                flags_.RequestDown();
            server_.SendBytes(connection, socket, NoContentResponse());
            break;
        case RequestRoute::ImageFile:
            if (auto file = ImageFileBelowRoot(*path)) {
                std::string full = documentRoot_ + "/" + *file;
                std::error_code error;
                if (!std::filesystem::is_regular_file(full, error))
                    NotFound(connection, socket);
                else if (server_.SendFile(connection, socket, full) != 1)
                    server_.Disconnect(connection, socket);
            } else {
                NotFound(connection, socket);
            }
            break;
        case RequestRoute::None:
            NotFound(connection, socket);
            break;
    }
}

void RemoteController::OnPostData(std::int32_t connection, SocketHandle socket,
                                  std::int32_t phase) {
    std::int32_t contentLength = 0, received = 0;
    HttpServer::Bytes piece;
    server_.GetPostData(connection, socket, contentLength, received, piece);
    clients_.CollectBody(connection, phase, piece);
    if (phase == kPostLast) {
        // The remote has no use for a body; a bounded prefix of it is gathered
        // and dropped, and nothing is served for it.
        piece.clear();
        clients_.MillisSinceLastCall(connection);
        NotFound(connection, socket);
    }
}

void RemoteController::OnRangeRequest(std::int32_t connection, SocketHandle socket) {
    if (clients_.IsBusy())
        return;
    if (connection <= 0 || static_cast<std::int64_t>(socket) <= 0)
        return;
    clients_.SetBusy();
    const std::optional<std::string> path =
        RoutedPath(server_.GetRequestPath(connection, socket, kSourceGet));
    std::string range = server_.GetRange(connection, socket);
    auto pieces = ParseRangeText(range);
    auto file = path ? RangeRouteFile(*path) : std::nullopt;
    if (pieces && file) {
        std::string full = documentRoot_ + "/" + *file;
        server_.SendFileRange(connection, socket, full, pieces->front().first,
                              pieces->front().second);
    } else {
        NotFound(connection, socket);
    }
    clients_.ClearBusy();
}

void RemoteController::OnRawData(std::int32_t connection, SocketHandle socket) {
    HttpServer::Bytes bytes;
    server_.GetRawData(connection, socket, bytes);
    server_.SendRawData(connection, socket, bytes);
    // The engine asks for this connection's next bytes only when the handler
    // returns: waiting here while the echo is backed up lets TCP flow control
    // hold the sender back, and nothing is dropped. A client that never reads
    // is closed by its deadline, which ends the wait.
    while (server_.GetPendingBytes(connection) > kEchoBacklogBytes &&
           server_.IsConnected(connection) == 1) {
        SleepMillis(10);
    }
}

}  // namespace clickvane
