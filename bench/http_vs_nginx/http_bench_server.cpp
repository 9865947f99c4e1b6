// Serves the remote's 88-byte control page for every GET, and /big.bin from a
// folder through SendFile, the way the application's handlers do; used by
// run.sh to measure the server against nginx. Runs until SIGINT or SIGTERM.
//
//   http_bench_server --port N --root DIR [--workers N]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/http/http_server.h"

namespace {

using namespace clickvane;

const std::string kPage =
    "<a href=1.html><img src=./img/1.png></a><br><br><a href=2.html><img src=./img/2.png></a>";
HttpServer server;
std::string root;

void OnRequest(std::int32_t c, SocketHandle s, std::int32_t, std::int32_t) {
    const std::string path = server.GetRequestPath(c, s, kSourceGet);
    if (path == "/big.bin") {
        std::string file = root + "/big.bin";
        if (server.SendFile(c, s, file) == 1)
            return;
        server.SendNotFound(c, s, {});
        return;
    }
    std::string type = "html";
    server.SendPage(c, s, std::vector<std::uint8_t>(kPage.begin(), kPage.end()), type);
}

void Ignore(std::int32_t, SocketHandle, std::int32_t, std::int32_t) {}
void IgnorePost(std::int32_t c, SocketHandle s, std::int32_t, std::int32_t, std::int32_t phase) {
    if (phase == kPostLast)
        server.SendNotFound(c, s, {});
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    int workers = 50;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--port") == 0)
            port = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--root") == 0)
            root = argv[i + 1];
        if (std::strcmp(argv[i], "--workers") == 0)
            workers = std::atoi(argv[i + 1]);
    }
    if (port < 1 || root.empty()) {
        std::fprintf(stderr, "usage: %s --port N --root DIR [--workers N]\n", argv[0]);
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // the engine's threads inherit the mask

    server.SetHandlers(Ignore, Ignore, OnRequest, IgnorePost, OnRequest, Ignore);
    std::string address = "127.0.0.1";
    if (server.Start(std::ref(address), port, workers, 200) != 1) {
        std::fprintf(stderr, "could not start on %s:%d\n", address.c_str(), port);
        return 1;
    }
    std::printf("listening on %s:%d with %d workers\n", address.c_str(), port, workers);
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop, &sig);
    server.Stop();
    return 0;
}
