// Runs a program with exactly the given arguments (no shell in between) and
// collects its exit status and output, for the tests of clickvane-qr.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace clickvane::testsupport {

struct ProgramResult {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline std::string SlurpFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ProgramRun {
    std::string program;
    std::vector<std::string> args;
    // Standard output and error go to the files "stdout" and "stderr" here.
    std::string dir;
    std::string stdinPath = "/dev/null";
    std::string locale = "C.UTF-8";  // LC_ALL of the run
    // The child changes into dir before it starts the program.
    bool runInDir = false;
};

inline ProgramResult RunProgram(const ProgramRun& run) {
    const std::string out = run.dir + "/stdout";
    const std::string err = run.dir + "/stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fdIn = open(run.stdinPath.c_str(), O_RDONLY);
        const int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fdIn < 0 || fdOut < 0 || fdErr < 0 || (run.runInDir && chdir(run.dir.c_str()) != 0)) {
            _exit(127);
        }
        dup2(fdIn, 0);
        dup2(fdOut, 1);
        dup2(fdErr, 2);
        setenv("LC_ALL", run.locale.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(run.program.c_str()));
        for (const std::string& a : run.args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(run.program.c_str(), argv.data());
        _exit(127);
    }
    ProgramResult result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    result.out = SlurpFile(out);
    result.err = SlurpFile(err);
    return result;
}

}  // namespace clickvane::testsupport
