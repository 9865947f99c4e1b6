#include "app/command_line.h"

#include <charconv>

#include "app/front/window_texts.h"

namespace clickvane {

namespace {

std::optional<int> ParseInt(const std::string& text, int lowest, int highest) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// The error of a number outside [lowest, highest] given for `option`.
std::string OutOfRange(std::string_view pattern, const std::string& option, int lowest, int highest,
                       const std::string& given) {
    return input::ComposeMessage(pattern,
                                 {option, std::to_string(lowest), std::to_string(highest), given});
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size() && line.error.empty(); ++i) {
        std::string arg = arguments[i];
        std::optional<std::string> value;
        if (arg.rfind("--", 0) == 0) {
            auto eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        auto takeValue = [&]() -> std::optional<std::string> {
            if (value)
                return value;
            if (i + 1 < arguments.size())
                return arguments[++i];
            line.error = input::ComposeMessage(Texts().needsValue, {arg});
            return std::nullopt;
        };
        if (arg == "-h" || arg == "--help") {
            line.help = true;
        } else if (arg == "-V" || arg == "--version") {
            line.version = true;
        } else if (arg == "--headless") {
            line.headless = true;
        } else if (arg == "--port") {
            if (auto v = takeValue()) {
                line.port = ParseInt(*v, 1, 65535);
                if (!line.port)
                    line.error = OutOfRange(Texts().needsNumber, arg, 1, 65535, *v);
            }
        } else if (arg == "--keys") {
            if (auto v = takeValue()) {
                line.keys = input::ParseKeyBackend(*v);
                if (!line.keys)
                    line.error = input::ComposeMessage(Texts().needsOneOf,
                                                       {arg, input::KeyBackendNames(), *v});
            }
        } else if (arg == "--key-pair") {
            if (auto v = takeValue()) {
                line.keyPair = input::ParseKeyPair(*v);
                if (!line.keyPair)
                    line.error =
                        input::ComposeMessage(Texts().needsOneOf, {arg, input::KeyPairNames(), *v});
            }
        } else if (arg == "--open") {
            line.open = true;
        } else if (arg == "--classic-page") {
            line.classicPage = true;
        } else if (arg == "--client-limit") {
            if (auto v = takeValue()) {
                line.clientLimit = ParseInt(*v, 0, 100000);
                if (!line.clientLimit)
                    line.error = OutOfRange(Texts().needsNumber, arg, 0, 100000, *v);
            }
        } else if (arg == "--idle-timeout") {
            if (auto v = takeValue()) {
                line.idleTimeoutSeconds = ParseInt(*v, 1, 86400);
                if (!line.idleTimeoutSeconds)
                    line.error = OutOfRange(Texts().needsSeconds, arg, 1, 86400, *v);
            }
        } else {
            line.error = input::ComposeMessage(Texts().unknownArgument, {arg});
        }
        if (value && line.error.empty() &&
            (arg == "--headless" || arg == "--help" || arg == "--version" || arg == "--open" ||
             arg == "--classic-page"))
            line.error = input::ComposeMessage(Texts().takesNoValue, {arg});
    }
    return line;
}

namespace {

std::string ChineseUsageText() {
    using namespace std::string_literals;
    return "用法：clickvane [选项]\n"
           "把手机的浏览器变成幻灯片放映的遥控器：手机打开以二维码显示的地址，每点一下\n"
           "“下一页”或“上一页”，本机就立即按下 Down 或 Up 键（或 --key-pair 选定的\n"
           "按键）；“更多”里还可以黑屏（B）、开始放映（F5）和结束放映（Escape）。\n"
           "\n"
           "地址为 http://地址:端口/密钥/，密钥是每次启动和每次断开连接时重新生成的十个\n"
           "字母和数字：只有扫描了二维码（或拿到地址）的手机才能按键；其他请求得到\n"
           "404 Not Found。\n"
           "\n"
           "  --headless        在终端中运行：打印地址和二维码，不打开窗口\n"
           "  --port N          监听端口 N，而不是 1000 到 8000 之间的随机端口\n"
           "  --keys 方式       按键方式："s +
           std::string(input::KeyBackendNames()) +
           "；\n"
           "                    默认使用第一个可用的方式；print 只把按键打印到标准输出，\n"
           "                    只在指定时使用\n"
           "  --key-pair 按键   手机上下箭头按下的键：up-down（默认）、left-right 或\n"
           "                    pageup-pagedown；会记住供以后使用\n"
           "  --open            同时提供不带密钥的地址，任何能访问该端口的设备都能按键\n"
           "  --classic-page    提供只有两个箭头图片的单行页面（点击要等一秒的定时器），\n"
           "                    而不是遥控页面\n"
           "  --client-limit N  一个客户端地址同时最多可保持的连接数（默认 8；0：不限）\n"
           "  -h, --help        显示本说明并退出\n"
           "  -V, --version     显示版本并退出\n"
           "\n"
           "测试用：\n"
           "  --idle-timeout S  关闭空闲 S 秒的连接（默认 60）\n"
           "\n"
           "SIGINT、SIGTERM 或 SIGHUP 会删除图片文件夹、停止服务器并以 0 退出。\n"
           "退出状态：0 成功；1 服务器无法启动，或指定的按键方式无法按键；2 用法错误。\n";
}

}  // namespace

std::string UsageText() {
    if (CurrentLanguage() == Language::Chinese)
        return ChineseUsageText();
    using namespace std::string_literals;
    return "Usage: clickvane [OPTIONS]\n"
           "Turns a phone's web browser into a remote control for a slide show: the phone\n"
           "opens the address shown as a QR code, and each tap on its Next or Previous\n"
           "button presses the Down or Up key (or the pair chosen with --key-pair) on\n"
           "this computer, at once; under \"more\" it blacks the screen (B), starts (F5)\n"
           "and ends (Escape) the show.\n"
           "\n"
           "The address is http://ADDRESS:PORT/SECRET/, where SECRET is ten letters and\n"
           "digits drawn at every start and every disconnect: only a phone that scanned\n"
           "the code (or was given the address) can press keys; other requests get\n"
           "404 Not Found.\n"
           "\n"
           "  --headless        run in the terminal: print the address and its QR code\n"
           "                    instead of opening a window\n"
           "  --port N          listen on port N instead of a random port from 1000 to 8000\n"
           "  --keys BACKEND    how key presses are made: "s +
           std::string(input::KeyBackendUsage()) +
           "  --key-pair PAIR   the keys the phone's up and down arrows press: up-down\n"
           "                    (the default), left-right or pageup-pagedown; remembered\n"
           "                    for later runs\n"
           "  --open            also serve the addresses without the secret, so that any\n"
           "                    device that reaches the port can press keys\n"
           "  --classic-page    serve the one-line page of two arrow pictures (whose taps\n"
           "                    wait for a one-second timer) instead of the remote page\n"
           "  --client-limit N  connections one client address may hold at once\n"
           "                    (default 8; 0: no limit)\n"
           "  -h, --help        show this text and exit\n"
           "  -V, --version     show the version and exit\n"
           "\n"
           "For tests:\n"
           "  --idle-timeout S  close connections that are quiet for S seconds (default 60)\n"
           "\n"
           "SIGINT, SIGTERM or SIGHUP removes the image folder, stops the server and exits\n"
           "with 0.\n"
           "Exit status: 0 success; 1 the server could not start, or the key backend\n"
           "asked for cannot press keys; 2 a usage error.\n";
}

std::string VersionText() {
    return "clickvane 1.0.0\n";
}

}  // namespace clickvane
