#include "app/remote/remote_controller.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/page/remote_page.h"
#include "app/services/exit_cleanup.h"
#include "platform/os/os.h"
#include "res/resources.h"
#include "sys/clock.h"

namespace clickvane {

namespace {

// An answer without a body: the status line, the Server line and
// "Content-Length: 0", with further header lines before and after it.
HttpServer::Bytes EmptyAnswer(std::string_view status, std::string_view before = {},
                              std::string_view after = {}) {
    std::string text = "HTTP/1.1 " + std::string(status) + "\r\nServer: ";
    text += HttpServer::kDefaultServerName;
    text += "\r\n";
    text += before;
    text += "Content-Length: 0\r\n";
    text += after;
    text += "\r\n";
    return HttpServer::Bytes(text.begin(), text.end());
}

// A command is answered at once, after its flag is set: an unanswered request
// would be sent again by the browser each time the idle time-out closes its
// connection, and every resend would press the key again.
const HttpServer::Bytes& NoContentResponse() {
    static const HttpServer::Bytes bytes = EmptyAnswer("204 No Content");
    return bytes;
}

// Closes the connection with the answer: nothing is held for a request that
// nothing will answer.
const HttpServer::Bytes& NotFoundResponse() {
    static const HttpServer::Bytes bytes =
        EmptyAnswer("404 Not Found", {}, "Connection: close\r\n");
    return bytes;
}

// The answers of the page's routes: never stored by the browser or a proxy,
// since each one tells about one press.
HttpServer::Bytes PageRouteAnswer(int status, std::string_view body,
                                  std::string_view contentType = "text/plain; charset=utf-8",
                                  std::string_view extraHeaders = {}) {
    std::string_view reason;
    switch (status) {
        case 200:
            reason = "OK";
            break;
        case 204:
            reason = "No Content";
            break;
        case 400:
            reason = "Bad Request";
            break;
        case 405:
            reason = "Method Not Allowed";
            break;
        case 429:
            reason = "Too Many Requests";
            break;
        case 503:
            reason = "Service Unavailable";
            break;
        default:
            status = 504;
            reason = "Gateway Timeout";
            break;
    }
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
                       "\r\nServer: " + HttpServer::kDefaultServerName +
                       "\r\nCache-Control: no-store\r\n";
    text += extraHeaders;
    if (!body.empty()) {
        text += "Content-Type: ";
        text += contentType;
        text += "\r\n";
    }
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    text += body;
    return HttpServer::Bytes(text.begin(), text.end());
}

// The plain reason the page shows for a press that did not happen.
struct Refusal {
    int status;
    std::string_view text;
};
Refusal RefusalOf(PressStatus status) {
    switch (status) {
        case PressStatus::Refused:
            return {503, "the computer refused the key press\n"};
        case PressStatus::NoBackend:
            return {503, "no way to press keys on this computer\n"};
        case PressStatus::QueueFull:
            return {429, "too many presses waiting; tap again\n"};
        case PressStatus::Stopped:
            return {503, "the remote is restarting; scan the new code\n"};
        case PressStatus::TimedOut:
        case PressStatus::Pressed:
            break;
    }
    return {504, "the computer did not press the key in time\n"};
}

// The page's bytes, copied once per language for the server's send.
const HttpServer::Bytes& PageBytes(page::PageLanguage language) {
    static const auto copy = [](page::PageLanguage l) {
        std::string_view text = page::RemotePage(l);
        return HttpServer::Bytes(text.begin(), text.end());
    };
    static const HttpServer::Bytes english = copy(page::PageLanguage::English);
    static const HttpServer::Bytes chinese = copy(page::PageLanguage::Chinese);
    return language == page::PageLanguage::Chinese ? chinese : english;
}

// A command route asked with another method than GET: nothing is pressed.
const HttpServer::Bytes& CommandNeedsGetResponse() {
    static const HttpServer::Bytes bytes = EmptyAnswer("405 Method Not Allowed", "Allow: GET\r\n");
    return bytes;
}

// A page route asked with another method than GET.
const HttpServer::Bytes& OnlyGetAnswer() {
    static const HttpServer::Bytes answer = PageRouteAnswer(
        405, "only GET asks for this\n", "text/plain; charset=utf-8", "Allow: GET\r\n");
    return answer;
}

// True only when every byte was written (a full disk writes a picture short).
bool WritePicture(const std::string& path, std::string_view name) {
    auto bytes = GetResourceView(name);
    return os::WriteFileNoFollow(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

ControllerOptions ControllerOptionsFor(const CommandLine& line) {
    ControllerOptions options;
    options.fixedPort = line.port;
    if (line.idleTimeoutSeconds)
        options.idleTimeoutSeconds = *line.idleTimeoutSeconds;
    options.open = line.open;
    options.classicPage = line.classicPage;
    if (line.clientLimit)
        options.clientLimit = *line.clientLimit;
    return options;
}

RemoteController::RemoteController(input::KeyInjector& keys, ControllerOptions options)
    : keys_(keys),
      options_(std::move(options)),
      generator_(options_.portSeed ? *options_.portSeed : UptimeMillis()),
      keyPair_(options_.keyPair),
      presses_(options_.pressQueueCapacity) {}

RemoteController::~RemoteController() {
    ClosePresses();
    if (running_)
        server_.Stop();
}

void RemoteController::SetPressWaker(std::function<void()> waker) {
    std::lock_guard<std::mutex> guard(wakerLock_);
    waker_ = std::move(waker);
}

void RemoteController::WakePressingThread() {
    // Called under the lock, so that a front end that removes its waker
    // knows it is not running any more.
    std::lock_guard<std::mutex> guard(wakerLock_);
    if (waker_)
        waker_();
}

int RemoteController::RunPendingPresses() {
    return presses_.RunPending();
}

void RemoteController::SetKeyPairListener(std::function<void(input::KeyPair)> listener) {
    std::lock_guard<std::mutex> guard(pairListenerLock_);
    pairListener_ = std::move(listener);
}

RemoteController::Answering::Answering(RemoteController& controller) : controller_(controller) {
    std::lock_guard<std::mutex> guard(controller_.answeringLock_);
    ++controller_.answering_;
}

RemoteController::Answering::~Answering() {
    std::lock_guard<std::mutex> guard(controller_.answeringLock_);
    if (--controller_.answering_ == 0)
        controller_.answered_.notify_all();
}

void RemoteController::ClosePresses() {
    // Bounded: an answer that cannot leave (a client that reads nothing) does
    // not hold the stop up for long.
    constexpr std::chrono::seconds kAnswerBound{2};
    presses_.Close();
    std::unique_lock<std::mutex> lock(answeringLock_);
    answered_.wait_for(lock, kAnswerBound, [this] { return answering_ == 0; });
}

PressStatus RemoteController::RunOnPressingThread(std::string_view tapId, PressQueue::Job job) {
    return presses_.Submit(tapId, std::move(job),
                           std::chrono::milliseconds(options_.pressWaitMillis),
                           [this] { WakePressingThread(); });
}

std::string RemoteController::ChooseDocumentRoot(InstanceLock* lock,
                                                 const std::vector<std::string>& passOver) {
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
    std::erase_if(candidates, [&](const std::string& dir) {
        return std::find(passOver.begin(), passOver.end(), dir) != passOver.end();
    });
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
    picturesFailure_.clear();
    if (!WritePictures()) {
        // Pictures written short would be served whole-looking and empty: the
        // next folder in the order is tried, one this instance alone uses last.
        std::vector<std::string> failed{documentRoot_};
        bool written = false;
        while (!written && !options_.documentRoot && folderLock_.held()) {
            std::error_code ignored;
            std::filesystem::remove_all(documentRoot_ + "/img", ignored);
            folderLock_.Release();
            if (ownFolder_)
                std::filesystem::remove(documentRoot_, ignored);
            documentRoot_ = ChooseDocumentRoot(&folderLock_, failed);
            ownFolder_ = documentRoot_.find("/instance-") != std::string::npos;
            if (documentRoot_.empty())
                break;
            failed.push_back(documentRoot_);
            written = WritePictures();
        }
        if (!written) {
            picturesFailure_ = failed.back() + "/img";
        }
    }
    flags_.pendingUp = 0;
    flags_.pendingDown = 0;
    // A new secret at every start: an address seen before a disconnect no
    // longer presses keys after it.
    secret_ = DrawSecret();
    presses_.Open();

    StartServer();

    localAddresses_ = options_.localAddresses ? *options_.localAddresses : os::LocalIPv4Addresses();
    if (localAddresses_.empty())
        localAddresses_.push_back("127.0.0.1");
    startup_.noNetwork = localAddresses_.front() == "127.0.0.1";
    startup_.addressText.clear();
    watcherPeriodMillis_ = 0;
    // Without a server of its own, an address would lead the phone to
    // whatever else answers on that port: none is given.
    if (!startup_.noNetwork && startup_.serverStarted) {
        startup_.addressText = "http://" + localAddresses_.front() + ":" +
                               std::to_string(settings_.port) + "/" + secret_ + "/";
        watcherPeriodMillis_ = kWatcherTimerMillis;
    }
    flags_.connected = 0;
    return startup_;
}

bool RemoteController::WritePictures() {
    if (documentRoot_.empty())
        return false;
    std::string folder = documentRoot_ + "/img";
    if (!os::MakeDirectories(folder))
        return false;
    const bool up = WritePicture(folder + "/1.png", res::kUpArrow);
    const bool down = WritePicture(folder + "/2.png", res::kDownArrow);
    return up && down;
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
    if (!picturesFailure_.empty()) {
        startup_.failure = "cannot write the arrow pictures whole into any folder (last tried " +
                           picturesFailure_ + ": a full disk, or no right to write there)";
        startup_.why = StartFailure::PicturesNotWritten;
        startup_.pictureFolder = picturesFailure_;
        running_ = false;
        flags_.connected = 0;
        return;
    }
    if (secret_.empty()) {
        // Without a secret every client could press keys: the server is not started.
        startup_.failure = "the system's secure random source gave no pairing secret";
        startup_.why = StartFailure::NoSecret;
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
    if (!running_ && options_.fixedPort) {
        // The engine says only that it failed: the port is tried once more to
        // tell a port in use from one that needs a privilege.
        startup_.why = StartFailure::PortRefused;
        startup_.listenError = os::TryListen(options_.listenAddress, settings_.port);
        std::string cause;
        switch (os::ListenRefusalOf(startup_.listenError)) {
            case os::ListenRefusal::InUse:
                cause = "another program uses it";
                break;
            case os::ListenRefusal::NeedsPrivilege:
                cause = "it needs a privilege this user lacks";
                break;
            case os::ListenRefusal::Other:
                cause = os::SystemErrorText(startup_.listenError);
                break;
            case os::ListenRefusal::None:
                cause = "it was refused, yet is free now";
                break;
        }
        startup_.failure = "cannot listen on port " + std::to_string(settings_.port) + ": " + cause;
    } else if (!running_) {
        startup_.why = StartFailure::NoFreePort;
        startup_.failure = "cannot listen on any of " + std::to_string(tries) +
                           " random ports (last tried " + std::to_string(settings_.port) + ")";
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
    // Presses still waiting are answered now, not pressed after the restart.
    ClosePresses();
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
    ClosePresses();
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
    // So does the private temporary directory the script was written to.
    if (!options_.tempDirectory)
        os::RemoveOwnTempDirectoryIfEmpty();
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
    // The page's own routes take a query; the seed's routes match the whole path.
    const auto [pathPart, query] = SplitQuery(received);
    if (const std::optional<std::string> below = RoutedPath(UrlDecode(pathPart))) {
        const PageRoute route = RoutePageRequest(*below);
        if (route != PageRoute::None && server_.GetRequestMethod(connection) != "GET") {
            server_.SendBytes(connection, socket, OnlyGetAnswer());
            return;
        }
        switch (route) {
            case PageRoute::Press:
                return OnPress(connection, socket, query);
            case PageRoute::Status:
                return OnStatus(connection, socket);
            case PageRoute::Pair:
                return OnPair(connection, socket, query);
            case PageRoute::None:
                break;
        }
    }
    const std::optional<std::string> path = RoutedPath(UrlDecode(received));
    switch (path ? RouteRequest(*path) : RequestRoute::None) {
        case RequestRoute::ControlPage: {
            if (!options_.classicPage) {
                ServePage(connection, socket);
                break;
            }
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

void RemoteController::ServePage(std::int32_t connection, SocketHandle socket) {
    const bool chinese =
        PrefersChinese(server_.GetHeader(connection, "Accept-Language", kSourceGet));
    std::string type = "html";
    std::int32_t sent = server_.SendPage(
        connection, socket,
        PageBytes(chinese ? page::PageLanguage::Chinese : page::PageLanguage::English), type,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::string("Cache-Control: no-store"));
    flags_.SetConnected(sent == 1);
}

namespace {

// The answer to a press or a key pair: 204 with extraHeaders once it
// happened, else the plain reason why not.
HttpServer::Bytes PressAnswer(PressStatus status, std::string_view extraHeaders = {}) {
    if (status == PressStatus::Pressed)
        return PageRouteAnswer(204, {}, {}, extraHeaders);
    const Refusal refusal = RefusalOf(status);
    return PageRouteAnswer(refusal.status, refusal.text);
}

}  // namespace

void RemoteController::OnPress(std::int32_t connection, SocketHandle socket,
                               std::string_view query) {
    const Answering answering(*this);
    const std::optional<std::string> key = QueryValue(query, "key");
    const std::optional<PressCommand> command = key ? ParsePressCommand(*key) : std::nullopt;
    if (!command) {
        server_.SendBytes(connection, socket,
                          PageRouteAnswer(400,
                                          "unknown key: ask for next, previous, black, "
                                          "start or end\n"));
        return;
    }
    // The page's script names every tap; a plain link (a page without
    // script) has no name to give, and each of its requests is one press.
    const std::optional<std::string> tap = QueryValue(query, "tap");
    if (tap && !IsTapId(*tap)) {
        server_.SendBytes(connection, socket,
                          PageRouteAnswer(400,
                                          "ill-formed tap ID: 1 to 64 letters, digits, "
                                          "\"-\" or \"_\"\n"));
        return;
    }
    const PressCommand what = *command;
    const PressStatus status = RunOnPressingThread(tap.value_or(""), [this, what] {
        if (keys_.Name() == "none")
            return PressStatus::NoBackend;
        return keys_.PressKey(VirtualKeyOf(what, keyPair_.load())) ? PressStatus::Pressed
                                                                   : PressStatus::Refused;
    });
    std::string target;
    if (status == PressStatus::Pressed) {
        if (std::optional<os::KeyTarget> where = CurrentKeyTarget()) {
            target = std::string("X-Key-Target: own=") + (where->own ? "1" : "0") +
                     "; title=" + PercentEncode(where->title) + "\r\n";
        }
    }
    server_.SendBytes(connection, socket, PressAnswer(status, target));
}

void RemoteController::OnStatus(std::int32_t connection, SocketHandle socket) {
    std::string json = "{\"pair\":" + JsonString(input::KeyPairName(keyPair_.load())) +
                       ",\"keys\":" + JsonString(keys_.Name()) + ",\"target\":";
    if (std::optional<os::KeyTarget> where = CurrentKeyTarget()) {
        json += "{\"title\":" + JsonString(where->title) +
                ",\"own\":" + (where->own ? "true" : "false") + "}";
    } else {
        json += "null";
    }
    json += "}";
    server_.SendBytes(connection, socket, PageRouteAnswer(200, json, "application/json"));
}

void RemoteController::OnPair(std::int32_t connection, SocketHandle socket,
                              std::string_view query) {
    const Answering answering(*this);
    const std::optional<std::string> name = QueryValue(query, "name");
    const std::optional<input::KeyPair> pair = name ? input::ParseKeyPair(*name) : std::nullopt;
    if (!pair) {
        server_.SendBytes(connection, socket,
                          PageRouteAnswer(400, "unknown key pair: ask for " +
                                                   std::string(input::KeyPairNames()) + "\n"));
        return;
    }
    // Taken on the key-pressing thread, between two presses, where the front
    // end may show and remember it.
    const input::KeyPair chosen = *pair;
    const PressStatus status = RunOnPressingThread({}, [this, chosen] {
        keyPair_.store(chosen);
        std::lock_guard<std::mutex> guard(pairListenerLock_);
        if (pairListener_)
            pairListener_(chosen);
        return PressStatus::Pressed;
    });
    server_.SendBytes(connection, socket, PressAnswer(status));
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

// Ranged reads of the ".fasong" pictures are kept for older phone pages and
// scripts that still fetch them.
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

// Echoing non-HTTP bytes is kept for older scripts that check the connection
// with a raw echo before they tap.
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
