/*
 * Turns the program's arguments into a CommandLine and supplies the texts of --help and --version.
 * ParseCommandLine looks an argument up in three tables, for flags, numbers and names, whose rows
 * point at the CommandLine members they fill, so a new option of a known kind needs a field and a
 * row but no new branch. A value may stand after an equals sign or be the next argument. The first
 * usage error goes into CommandLine::error and ends the parsing; nothing is printed here. The
 * usage texts are written by hand and do not read the tables' option names or bounds, so a changed
 * option means editing both languages too.
 */
#include "app/command_line.h"

#include <charconv>

#include "app/front/window_texts.h"

namespace clickvane {

namespace {

// Takes the whole text or nothing: from_chars skips no leading blanks and accepts no plus sign,
// and the end check refuses leftovers. With the bounds 1 and 65535, "8080" gives 8080, while "",
// "80a" and "0" give nullopt, as does "99999999999", for which from_chars reports an error instead
// of wrapping round.
std::optional<int> ParseInt(const std::string& text, int lowest, int highest) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// The options that take no value, and what each turns on.
struct FlagOption {
    std::string_view name;
    // A pointer to a member, not to a variable, so that one constant table can serve whichever
    // CommandLine is being filled.
    bool CommandLine::*flag;
};
constexpr FlagOption kFlagOptions[] = {
    {"-h", &CommandLine::help},
    {"--help", &CommandLine::help},
    {"-V", &CommandLine::version},
    {"--version", &CommandLine::version},
    {"--headless", &CommandLine::headless},
    {"--open", &CommandLine::open},
    {"--classic-page", &CommandLine::classicPage},
};

// The options that take a whole number from lowest to highest, and the
// message of a value outside.
struct NumberOption {
    std::string_view name;
    // Optional, so that an option left out differs from one given: for --client-limit an empty
    // field means not given, while 0 is a real value that lifts the limit.
    std::optional<int> CommandLine::*value;
    int lowest;
    int highest;
    // Names the message instead of holding its text, so the words are looked up through Texts()
    // when the error arises, not when the table is built.
    std::string_view WindowTexts::*outOfRange;
};
// Both bounds are allowed values: ParseInt refuses what lies below the first or above the second,
// so --port takes 1 and 65535 but neither 0 nor 65536.
constexpr NumberOption kNumberOptions[] = {
    {"--port", &CommandLine::port, 1, 65535, &WindowTexts::needsNumber},
    {"--client-limit", &CommandLine::clientLimit, 0, 100000, &WindowTexts::needsNumber},
    {"--idle-timeout", &CommandLine::idleTimeoutSeconds, 1, 86400, &WindowTexts::needsSeconds},
};

// The options that take one of a set of names: the parse of the value into
// the command line (false for a name outside the set) and the names.
struct NameOption {
    std::string_view name;
    // A plain function pointer is enough because the lambdas in the table capture nothing; a
    // capturing one would not convert to it.
    bool (*parse)(const std::string& value, CommandLine& line);
    std::string_view (*names)();
};
constexpr NameOption kNameOptions[] = {
    {"--keys",
     [](const std::string& value, CommandLine& line) {
         // The field is assigned before it is tested, so a name outside the set leaves it empty as
         // well as returning false.
         line.keys = input::ParseKeyBackend(value);
         return line.keys.has_value();
     },
     input::KeyBackendNames},
    {"--key-pair",
     [](const std::string& value, CommandLine& line) {
         line.keyPair = input::ParseKeyPair(value);
         return line.keyPair.has_value();
     },
     input::KeyPairNames},
};

// The array's length is deduced, so a new row needs no count changed. Names must match exactly:
// "--head" does not find "--headless". The result points into the table itself, which lives as
// long as the program, and is null when no row matches.
template <typename Option, std::size_t N>
const Option* Find(const Option (&options)[N], std::string_view name) {
    for (const Option& option : options) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

}  // namespace

// Reading starts at index 0, so the list must not contain the program's own name, which would be
// reported as an unknown argument. A repeated number or name option keeps its last value. What was
// read before an error stays set: "--help --bogus" returns with both help and error filled, and
// the caller decides which counts.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size() && line.error.empty(); ++i) {
        std::string arg = arguments[i];
        std::optional<std::string> value;
        // Splitting applies to arguments with two leading dashes, at the first equals sign:
        // "--port=8080" becomes "--port" and "8080". "--port=" yields an empty value that still
        // counts as given, so the next argument is not consumed. "-h=1" stays whole and matches no
        // option.
        if (arg.rfind("--", 0) == 0) {
            auto eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        // Prefers the value after the equals sign, else consumes the next argument. The capture by
        // reference matters: raising i here makes the outer loop skip the argument just used. The
        // next argument is taken whatever it looks like, so "--port --open" tries "--open" as the
        // port and ends in an error. With nothing left, the error is set here and callers must not
        // replace it.
        auto takeValue = [&]() -> std::optional<std::string> {
            if (value)
                return value;
            if (i + 1 < arguments.size())
                return arguments[++i];
            line.error = input::ComposeMessage(Texts().needsValue, {arg});
            return std::nullopt;
        };
        if (const FlagOption* flag = Find(kFlagOptions, arg)) {
            line.*flag->flag = true;
            if (value)
                line.error = input::ComposeMessage(Texts().takesNoValue, {arg});
        } else if (const NumberOption* number = Find(kNumberOptions, arg)) {
            if (auto v = takeValue()) {
                // The result is stored before it is checked, so a bad value also clears what an
                // earlier use of the same option had set.
                line.*number->value = ParseInt(*v, number->lowest, number->highest);
                if (!(line.*number->value)) {
                    line.error = input::ComposeMessage(
                        Texts().*number->outOfRange,
                        {arg, std::to_string(number->lowest), std::to_string(number->highest), *v});
                }
            }
        } else if (const NameOption* named = Find(kNameOptions, arg)) {
            // An empty v means takeValue has already reported the missing value; testing it first
            // keeps that message and avoids parsing nothing.
            if (auto v = takeValue(); v && !named->parse(*v, line))
                line.error = input::ComposeMessage(Texts().needsOneOf, {arg, named->names(), *v});
        } else {
            line.error = input::ComposeMessage(Texts().unknownArgument, {arg});
        }
    }
    return line;
}

namespace {

std::string ChineseUsageText() {
    using namespace std::string_literals;
    // Adjacent literals are joined before the s suffix applies, so the text up to it becomes one
    // std::string, to which the names can be added with +.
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
    // Languages other than Chinese fall through to the English text.
    if (CurrentLanguage() == Language::Chinese)
        return ChineseUsageText();
    using namespace std::string_literals;
    // KeyBackendUsage() must bring its own line end, since the --key-pair line follows it
    // directly; the Chinese text uses the bare names and adds the line end itself. The defaults
    // quoted below, 8 connections and 60 seconds, are plain text that no constant feeds.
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

// The number is written out here, apart from the "Clickvane 1.0" of the window caption, so a new
// version means changing both.
std::string VersionText() {
    return "clickvane 1.0.0\n";
}

}  // namespace clickvane
