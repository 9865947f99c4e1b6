/*
 * Holds the window's wording in Chinese and English and decides which of the two applies.
 * CurrentLanguage settles the language on first use and keeps it in an atomic shared with
 * SetLanguage, so threads may call either at any time. The language then picks a table through
 * TextsFor, and WithPort fills in the port where a line has a place for it. LanguageOfLocale is a
 * separate, stateless step that maps a locale name to one of the two languages.
 */
#include "app/window_texts.h"

#include <atomic>

#include "res/resources.h"

namespace clickvane {

namespace {

// Designated initializers must follow the order in which WindowTexts declares its fields, so a new
// text goes at the same place in both tables. The {port} mark in noNetworkLine has to survive
// translation letter for letter, because WithPort searches for exactly that.
constexpr WindowTexts kChinese = {
    .scanHint = "请用手机扫描二维码，以便控制ppt操作。",
    .connectedText = "连接成功\r\n现在可以用手机来控制PPT操作了！",
    .disconnectingText = "\r\n\r\n正在断开连接，请等待……",
    .helpLink = "帮助及关于",
    .praiseLink = "为我点赞",
    .noNetworkPicture = res::kNoNetwork,
    .disconnectButton = res::kDisconnectButton,
    .keyPairUpDown = "上下方向键 (Up / Down)",
    .keyPairLeftRight = "左右方向键 (Left / Right)",
    .keyPairPageUpPageDown = "翻页键 (Page Up / Page Down)",
    .keyBackend = "按键方式：",
    .noKeys = "无法模拟按键，手机上的操作不会生效。",
    .helpTitle = "帮助及关于",
    .helpText =
        "软件特点：\r\n"
        "1 本软件主要用于手机控制ppt演示操作；\r\n"
        "2 "
        "软件无需安装绿色单文件，手机端无需安装相应的软件，只需要手机端浏览器能扫描二维码即可；\r\n"
        "3 本软可以不用联网，只要电脑共享wifi热点，手机可以连上热点即可；\r\n"
        "4 如果本机没有wifi热点，那么需手机能访问网络。\r\n"
        "\r\n"
        "使用帮助：\r\n"
        "1 手机连接本机wifi热点，或手机打开网络连接；\r\n"
        "2 运行本软件；\r\n"
        "3 用手机扫屏幕上的二维码，然后跳转到控制页面；\r\n"
        "4 打开ppt，并播放；\r\n"
        "5 用手机控制页面上的上箭头、下箭头控制ppt播放。\r\n"
        "\r\n"
        "联系及捐赠：\r\n"
        "如果您觉得软件不错，欢迎捐赠及定制其它功能，联系方式：\r\n"
        "Matrix：@clickvane:example.org\r\n"
        "邮箱：clickvane@example.org",
    .ok = "确定",
    .noNetworkLine = "没有网络：本机没有手机可以访问的地址（服务器在端口 {port} 上监听）",
    .phoneConnectedLine = "手机已连接：控制页面已发送",
    .cannotWatchSignals = "clickvane: 无法监视信号",
};

constexpr WindowTexts kEnglish = {
    .scanHint = "Scan the QR code with your phone to control the slide show.",
    .connectedText = "Connected\r\nYou can now control the slide show from your phone!",
    .disconnectingText = "\r\n\r\nDisconnecting, please wait…",
    .helpLink = "Help and about",
    .praiseLink = "Like it",
    .noNetworkPicture = res::kNoNetworkEnglish,
    .disconnectButton = res::kDisconnectButtonEnglish,
    .keyPairUpDown = "Up / Down arrow keys",
    .keyPairLeftRight = "Left / Right arrow keys",
    .keyPairPageUpPageDown = "Page Up / Page Down keys",
    .keyBackend = "Keys pressed through: ",
    .noKeys = "Keys cannot be pressed here: taps on the phone will do nothing.",
    .helpTitle = "Help",
    .helpText =
        "Features:\r\n"
        "1 Your phone becomes a remote control for slide shows;\r\n"
        "2 Nothing to install: one program on the computer, and on the phone only a "
        "browser that scans QR codes;\r\n"
        "3 No internet needed: the phone can join the computer's Wi-Fi hotspot;\r\n"
        "4 Without a hotspot, the phone must reach the computer over the network.\r\n"
        "\r\n"
        "How to use:\r\n"
        "1 Join the phone to this computer's hotspot or network;\r\n"
        "2 Run this program;\r\n"
        "3 Scan the code on the screen to open the control page;\r\n"
        "4 Open the presentation and start the slide show;\r\n"
        "5 Tap the arrows on the page to turn the slides.\r\n"
        "\r\n"
        "Contact and donations:\r\n"
        "Donations and requests for features are welcome:\r\n"
        "Matrix: @clickvane:example.org\r\n"
        "E-mail: clickvane@example.org",
    .ok = "OK",
    .noNetworkLine =
        "No network: this computer has no address a phone could reach (the "
        "server listens on port {port})",
    .phoneConnectedLine = "Phone connected: the control page was delivered",
    .cannotWatchSignals = "clickvane: cannot watch for signals",
};

// -1 until the language is first asked for or chosen.
std::atomic<int> chosenLanguage{-1};

}  // namespace

// Only a whole language code of zh counts as Chinese: zh, zh_CN.UTF-8 and zh-TW do, while zho goes
// on with a letter and gives English. The comparison is case-sensitive, so ZH gives English too,
// as does an empty name.
Language LanguageOfLocale(std::string_view locale) {
    if (locale.size() < 2 || locale.substr(0, 2) != "zh")
        return Language::English;
    if (locale.size() == 2)
        return Language::Chinese;
    char next = locale[2];
    return next == '_' || next == '-' || next == '.' || next == '@' ? Language::Chinese
                                                                    : Language::English;
}

// The reference points to a constant table that lives as long as the program, so callers may keep
// it. A later SetLanguage does not change a reference already taken.
const WindowTexts& TextsFor(Language language) {
    return language == Language::Chinese ? kChinese : kEnglish;
}

// Values below zero mean that nothing is chosen yet, so the Language enumerators must stay at zero
// or above.
Language CurrentLanguage() {
    int chosen = chosenLanguage.load();
    if (chosen < 0) {
        // The exchange stores the user's language only while the value is still -1. If
        // SetLanguage(English) runs after the load above, the exchange fails and English stays.
        int user = static_cast<int>(UserLanguage());
        // The first caller decides; a SetLanguage in between wins.
        chosenLanguage.compare_exchange_strong(chosen, user);
        // Needed after a successful exchange, which leaves the local copy at -1.
        chosen = chosenLanguage.load();
    }
    return static_cast<Language>(chosen);
}

void SetLanguage(Language language) {
    chosenLanguage.store(static_cast<int>(language));
}

// Replaces every {port} in the line: "port {port} on" with 8000 becomes "port 8000 on". A line
// without the mark comes back unchanged.
std::string WithPort(std::string_view line, int port) {
    constexpr std::string_view kPlaceholder = "{port}";
    std::string text;
    std::size_t from = 0;
    // The search goes on behind each mark in the original line, so inserted digits are never
    // searched again.
    for (std::size_t at; (at = line.find(kPlaceholder, from)) != std::string_view::npos;
         from = at + kPlaceholder.size()) {
        text.append(line.substr(from, at - from));
        text.append(std::to_string(port));
    }
    // Adds what follows the last mark; when the line ends with the mark this is empty.
    text.append(line.substr(from));
    return text;
}

}  // namespace clickvane
