// Why the server did not start, in both languages: each refusal of a port
// named by its cause.
#include "app/front/start_failure.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "app/front/window_texts.h"

namespace clickvane {
namespace {

// No expected text below contains "english words", so a description that merely repeated `failure`
// would not match.
StartupResult Failed(StartFailure why, int port, int listenError = 0, int attempts = 1) {
    StartupResult result;
    result.why = why;
    result.port = port;
    result.listenError = listenError;
    result.attempts = attempts;
    result.failure = "english words";
    return result;
}

// The port is 0 because the expected texts for this cause name only the folder.
StartupResult FullDisk() {
    StartupResult result = Failed(StartFailure::PicturesNotWritten, 0);
    result.pictureFolder = "/run/x/img";
    return result;
}

// EADDRINUSE and EACCES get explanations of their own, while EADDRNOTAVAIL is expected with the
// system's wording in brackets. For NoFreePort, `attempts` gives the count and `port` the last one
// tried: 20 and 4321 become "any of 20 random ports (the last was 4321)".
TEST(StartFailure, EachCauseIsSaidInTheUsersLanguage) {
    struct Case {
        Language language;
        StartupResult result;
        std::string said;
    } cases[] = {
        {Language::English, Failed(StartFailure::PortRefused, 5500, EADDRINUSE),
         "cannot listen on port 5500: another program is using it (choose another --port, or "
         "leave it out)"},
        {Language::English, Failed(StartFailure::PortRefused, 80, EACCES),
         "cannot listen on port 80: it needs a privilege this user lacks (ports below 1024 need "
         "administrator rights; choose one from 1024 up, or leave --port out)"},
        {Language::English, Failed(StartFailure::PortRefused, 7000, EADDRNOTAVAIL),
         "cannot listen on port 7000 (Cannot assign requested address)"},
        {Language::English, Failed(StartFailure::NoFreePort, 4321, 0, 20),
         "cannot listen on any of 20 random ports (the last was 4321)"},
        {Language::Chinese, Failed(StartFailure::PortRefused, 5500, EADDRINUSE),
         "无法在端口 5500 上监听：该端口已被其他程序占用（请用 --port 换一个端口，或不指定端口）"},
        {Language::Chinese, Failed(StartFailure::PortRefused, 80, EACCES),
         "无法在端口 80 上监听：该端口需要本用户没有的权限（1024 以下的端口需要管理员权限；"
         "请选择 1024 及以上的端口，或不指定 --port）"},
        {Language::Chinese, Failed(StartFailure::NoFreePort, 4321, 0, 20),
         "试了 20 个随机端口都无法监听（最后一个是 4321）"},
        {Language::Chinese, Failed(StartFailure::NoSecret, 0),
         "系统的安全随机源没有给出配对密钥，服务器没有启动"},
        {Language::English, FullDisk(),
         "cannot write the arrow pictures whole into any folder "
         "(last tried /run/x/img: a full disk, or no right to "
         "write there)"},
        {Language::Chinese, FullDisk(),
         "无法把箭头图片完整写入任何文件夹（最后尝试的是 /run/x/img：磁盘已满，或没有写入权限）"},
    };
    // SetLanguage's effect outlasts the loop, so the language in force is kept here and put back
    // at the end. The checks are EXPECTs, which do not leave the test, so a mismatch still reaches
    // the restoring line.
    const Language before = CurrentLanguage();
    for (const Case& c : cases) {
        // DescribeStartFailure takes no language argument, so this must come before each call.
        SetLanguage(c.language);
        EXPECT_EQ(DescribeStartFailure(c.result), c.said);
    }
    // A server that started has no failure to describe, so the text must be empty; the language is
    // still the last case's, Chinese.
    StartupResult started;
    started.serverStarted = true;
    EXPECT_EQ(DescribeStartFailure(started), "");
    SetLanguage(before);
}

}  // namespace
}  // namespace clickvane
