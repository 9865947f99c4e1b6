// What the benchmarks that time whole programs share: a scratch folder for
// their output files and running a program to completion.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace clickvane::bench {

// A folder of this process under the temporary directory, made at first use.
inline std::filesystem::path WorkDir(const std::string& tag) {
    static const std::filesystem::path dir = [&] {
        std::filesystem::path d =
            std::filesystem::temp_directory_path() / (tag + "_" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// Runs a program to completion; its exit status, or -1.
inline int Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace clickvane::bench
