/*
 * Holds the user's texts in Chinese and English and keeps track of which language is in force. Two
 * tables pair a struct field with its words; at compile time ChineseKeyMessages and Column copy
 * the rows into finished objects, and static assertions stop the build when a field has no row. At
 * run time chosenLanguage is the shared state: CurrentLanguage fills it on first use, SetLanguage
 * overwrites it, and both pass the matching key messages on to platform/input. TextsFor only picks
 * one of the two finished objects.
 */
#include "app/front/window_texts.h"

#include <atomic>
#include <cstddef>
#include <iterator>

#include "res/resources.h"

namespace clickvane {

namespace {

// The key backends' words in Chinese, over the English ones platform/input
// keeps: one row per message.
struct KeyMessageRow {
    // A pointer to member ties the words to their field by name, so the rows may stand in any
    // order and a renamed field fails to compile instead of shifting the texts.
    std::string_view input::KeyMessages::*field;
    std::string_view chinese;
};
// A new field in KeyMessages needs a row here, or the assertion below fails. The numbers in braces
// refer to values by position, so a translation may reorder them but must keep each number's
// meaning: noAnswer names {2} before {1}.
constexpr KeyMessageRow kKeyMessageRows[] = {
    {&input::KeyMessages::chosen, "按键方式：{1}"},
    {&input::KeyMessages::chosenAsAsked, "按键方式：{1}（按指定）"},
    {&input::KeyMessages::chosenAfterRefusals, "按键方式：{1}（{2}）"},
    {&input::KeyMessages::xtestOnWayland, "；在 Wayland 会话中 XTest 只能控制 X 程序"},
    {&input::KeyMessages::askedUnavailable, "按键方式：指定的方式不可用：{1}"},
    {&input::KeyMessages::noBackend,
     "按键方式：本机无法模拟按键，手机上的操作不会生效（{1}）；"
     "--keys print 只会打印按键"},
    {&input::KeyMessages::refusalSeparator, "；"},
    {&input::KeyMessages::portalAsking,
     "按键方式：正在向桌面请求键盘控制权，请在桌面显示的对话框中允许"},
    {&input::KeyMessages::portalAskingAgain, "按键方式：正在向桌面请求键盘控制权（此前已允许）"},
    {&input::KeyMessages::cannotLoadLibrary, "无法加载 {1}（{2}）"},
    {&input::KeyMessages::libraryLacksEntry, "{1} 缺少入口函数（{2}）"},
    {&input::KeyMessages::onlyOnWindows, "SendInput 只在 Windows 上可用"},
    {&input::KeyMessages::onlyOnLinux, "portal、XTest 和 uinput 只在 Linux 上可用"},
    {&input::KeyMessages::noSessionBus, "没有 D-Bus 会话总线（{1}）"},
    {&input::KeyMessages::busGaveNoName, "会话总线没有给本程序分配名称"},
    {&input::KeyMessages::cannotListen, "无法接收桌面门户的应答（{1}）"},
    {&input::KeyMessages::portalRefusedCall, "桌面门户拒绝了 {1}（{2}）"},
    {&input::KeyMessages::busFailedWaiting, "等待桌面应答时会话总线出错（{1}）"},
    {&input::KeyMessages::noAnswer, "桌面在 {2} 秒内没有应答 {1}"},
    {&input::KeyMessages::desktopRefused, "桌面在 {1} 时拒绝了键盘控制（{2}）"},
    {&input::KeyMessages::userCancelled, "用户已取消"},
    {&input::KeyMessages::response, "应答代码 {1}"},
    {&input::KeyMessages::sessionWithoutHandle, "桌面门户创建的会话没有句柄"},
    {&input::KeyMessages::noKeyboardGranted, "桌面没有授予键盘控制"},
    {&input::KeyMessages::displayNotSet, "未设置 DISPLAY"},
    {&input::KeyMessages::cannotOpenDisplay, "无法打开 X 显示 {1}"},
    {&input::KeyMessages::noXTestExtension, "X 显示 {1} 没有 XTEST 扩展"},
    {&input::KeyMessages::noArrowKeys, "X 显示 {1} 的键盘布局中没有上下方向键"},
    {&input::KeyMessages::cannotOpenDevice, "无法打开 {1}：{2}"},
    {&input::KeyMessages::cannotCreateKeyboard, "无法通过 {1} 创建虚拟键盘：{2}"},
    {&input::KeyMessages::noInputDesktop, "没有可接收输入的交互式桌面（错误 {1}）"},
};

// Every text the user reads: one row per text, the Chinese beside the English.
struct TextRow {
    // Only string_view fields can have a row. The keyMessages pointer of WindowTexts has another
    // type and is set in Column.
    std::string_view WindowTexts::*field;
    std::string_view chinese;
    std::string_view english;
};
// Both languages of a row must use the same numbered places, as one caller supplies the values for
// either. noNetworkLine differs from the other rows: its place is the named {port}, which WithPort
// fills. The rows noNetworkPicture and disconnectButton take their values from res/resources.h and
// do not hold words.
constexpr TextRow kTextRows[] = {
    {&WindowTexts::scanHint, "请用手机扫描二维码，以便控制ppt操作。",
     "Scan the QR code with your phone to control the slide show."},
    {&WindowTexts::connectedText, "连接成功\r\n现在可以用手机来控制PPT操作了！",
     "Connected\r\nYou can now control the slide show from your phone!"},
    {&WindowTexts::disconnectingText, "\r\n\r\n正在断开连接，请等待……",
     "\r\n\r\nDisconnecting, please wait…"},
    {&WindowTexts::helpLink, "帮助及关于", "Help and about"},
    {&WindowTexts::praiseLink, "为我点赞", "Like it"},
    {&WindowTexts::noNetworkPicture, res::kNoNetwork, res::kNoNetworkEnglish},
    {&WindowTexts::disconnectButton, res::kDisconnectButton, res::kDisconnectButtonEnglish},
    {&WindowTexts::keyPairUpDown, "上下方向键 (Up / Down)", "Up / Down arrow keys"},
    {&WindowTexts::keyPairLeftRight, "左右方向键 (Left / Right)", "Left / Right arrow keys"},
    {&WindowTexts::keyPairPageUpPageDown, "翻页键 (Page Up / Page Down)",
     "Page Up / Page Down keys"},
    {&WindowTexts::keyBackend, "按键方式：", "Keys pressed through: "},
    {&WindowTexts::noKeys, "无法模拟按键，手机上的操作不会生效。",
     "Keys cannot be pressed here: taps on the phone will do nothing."},
    {&WindowTexts::helpTitle, "帮助及关于", "Help"},
    {&WindowTexts::helpText,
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
     "E-mail: clickvane@example.org"},
    {&WindowTexts::ok, "确定", "OK"},
    {&WindowTexts::noNetworkLine,
     "没有网络：本机没有手机可以访问的地址（服务器在端口 {port} 上监听）",
     "No network: this computer has no address a phone could reach (the "
     "server listens on port {port})"},
    {&WindowTexts::phoneConnectedLine, "手机已连接：控制页面已发送",
     "Phone connected: the control page was delivered"},
    {&WindowTexts::cannotWatchSignals, "clickvane: 无法监视信号",
     "clickvane: cannot watch for signals"},
    {&WindowTexts::commandLineError, "clickvane：{1}\n用法请见 'clickvane --help'。",
     "clickvane: {1}\nTry 'clickvane --help'."},
    {&WindowTexts::needsValue, "{1} 需要一个值", "{1} needs a value"},
    {&WindowTexts::takesNoValue, "{1} 不接受值", "{1} takes no value"},
    {&WindowTexts::unknownArgument, "未知参数 '{1}'", "unknown argument '{1}'"},
    {&WindowTexts::needsOneOf, "{1} 需要 {2} 之一，而不是 '{3}'", "{1} needs {2}, not '{3}'"},
    {&WindowTexts::needsNumber, "{1} 需要 {2} 到 {3} 之间的数字，而不是 '{4}'",
     "{1} needs a number from {2} to {3}, not '{4}'"},
    {&WindowTexts::needsSeconds, "{1} 需要 {2} 到 {3} 之间的秒数，而不是 '{4}'",
     "{1} needs seconds from {2} to {3}, not '{4}'"},
    {&WindowTexts::programError, "clickvane：{1}", "clickvane: {1}"},
    {&WindowTexts::runningInTerminal, "clickvane：{1}；改在终端中运行",
     "clickvane: {1}; running in the terminal"},
    {&WindowTexts::noDisplayForWindow, "没有可以显示窗口的显示器（{1}）",
     "no display for the window ({1})"},
    {&WindowTexts::windowCannotLoad, "无法加载窗口（{1}）", "the window cannot be loaded ({1})"},
    {&WindowTexts::windowModuleMissing, "{1} 既不在程序旁边，也不在 {2} 中",
     "{1} is not beside the program nor in {2}"},
    {&WindowTexts::windowModuleNoEntry, "窗口模块没有入口 {1}",
     "the window module has no entry {1}"},
    {&WindowTexts::windowModuleMismatch, "窗口模块属于本程序的另一个版本",
     "the window module belongs to another build of the program"},
    {&WindowTexts::windowFailed, "窗口出错", "the window failed"},
    {&WindowTexts::noDisplayNamed, "DISPLAY 和 WAYLAND_DISPLAY 都没有指明显示器",
     "neither DISPLAY nor WAYLAND_DISPLAY names a display"},
    {&WindowTexts::notAPlatformName, "'{1}' 不是平台名称", "'{1}' is not a platform name"},
    {&WindowTexts::platformRefused, "{1}：{2}", "{1}: {2}"},
    {&WindowTexts::refusalSeparator, "；", "; "},
    {&WindowTexts::pluginMissing, "没有安装 Qt 的 {1} 插件", "Qt's {1} plugin is not installed"},
    {&WindowTexts::waylandPluginMissing, "没有安装 Qt 的 Wayland 插件（qt6-wayland）",
     "Qt's Wayland plugin is not installed (qt6-wayland)"},
    {&WindowTexts::variableNotSet, "未设置 {1}", "{1} is not set"},
    {&WindowTexts::noWaylandDisplayNamed, "没有指明 Wayland 显示器", "no Wayland display is named"},
    {&WindowTexts::noRuntimeFolder, "未设置 XDG_RUNTIME_DIR，找不到 Wayland 显示器 {1}",
     "XDG_RUNTIME_DIR is not set, so the Wayland display {1} cannot be found"},
    {&WindowTexts::socketPathTooLong, "Wayland 套接字路径 {1} 太长",
     "the Wayland socket path {1} is too long"},
    {&WindowTexts::noSocket, "无法为 Wayland 显示器创建套接字：{1}",
     "no socket for the Wayland display: {1}"},
    {&WindowTexts::waylandSilent, "Wayland 显示器 {1} 没有应答（{2}）",
     "the Wayland display {1} does not answer ({2})"},
    {&WindowTexts::xcbMissing, "无法加载 libxcb，连不上 X 显示器 {1}",
     "libxcb cannot be loaded, so the X display {1} cannot be reached"},
    {&WindowTexts::xcbIncomplete, "libxcb 缺少连接函数", "libxcb lacks its connection functions"},
    {&WindowTexts::xSilent, "X 显示器 {1} 没有应答", "the X display {1} does not answer"},
    {&WindowTexts::keysGoTo, "按键发往：{1}", "Keys go to: {1}"},
    {&WindowTexts::untitledWindow, "（无标题窗口）", "(a window without a title)"},
    {&WindowTexts::clickYourSlideShow, "请点击幻灯片放映窗口，让它接收按键",
     "Click your slide show so that it gets the keys"},
    {&WindowTexts::showCodeAgain, "再次显示二维码", "Show the code again"},
    {&WindowTexts::hideCodeAgain, "隐藏二维码", "Hide the code"},
    {&WindowTexts::officeSlideShows, "办公软件的幻灯片放映", "office slide shows"},
    {&WindowTexts::pdfPresentations, "PDF 阅读器的演示模式", "PDF viewers in presentation mode"},
    {&WindowTexts::browserDecks, "带纵向幻灯片的网页演示稿", "browser decks with vertical slides"},
    {&WindowTexts::browserPdfViewer, "浏览器里的 PDF 阅读器", "the browser's PDF viewer"},
    {&WindowTexts::keyPairHint, "{1}：{2}", "{1}: {2}"},
    {&WindowTexts::listSeparator, "、", ", "},
    {&WindowTexts::keyPairLine, "按键：{1}（{2}）；可用 --key-pair 更改",
     "Keys: {1} ({2}); --key-pair changes them"},
    {&WindowTexts::scanOrOpenLine,
     "用手机相机扫描二维码，或在手机浏览器中打开上面的地址；按 Ctrl+C 停止。",
     "Scan the code with the phone's camera, or open the address in its browser; Ctrl+C "
     "stops."},
    {&WindowTexts::newAddressLine, "新地址：{1}", "New address: {1}"},
    {&WindowTexts::tapsOnlyShown,
     "注意：这里无法模拟按键。程序继续在终端中运行，手机上的每次点击只会显示在这里，"
     "不会按下按键（与 --keys print 相同）。",
     "NOTE: keys cannot be pressed here. The program keeps running in the terminal and "
     "shows each tap of the phone here without pressing a key (as --keys print does)."},
    {&WindowTexts::noPairingSecret, "系统的安全随机源没有给出配对密钥，服务器没有启动",
     "the system's secure random source gave no pairing secret, so the server was not started"},
    {&WindowTexts::portInUse,
     "无法在端口 {1} 上监听：该端口已被其他程序占用（请用 --port 换一个端口，或不指定端口）",
     "cannot listen on port {1}: another program is using it (choose another --port, or "
     "leave it out)"},
    {&WindowTexts::portNeedsPrivilege,
     "无法在端口 {1} 上监听：该端口需要本用户没有的权限（1024 以下的端口需要管理员权限；"
     "请选择 1024 及以上的端口，或不指定 --port）",
     "cannot listen on port {1}: it needs a privilege this user lacks (ports below 1024 "
     "need administrator rights; choose one from 1024 up, or leave --port out)"},
    {&WindowTexts::portRefused, "无法在端口 {1} 上监听（{2}）", "cannot listen on port {1} ({2})"},
    {&WindowTexts::noFreePort, "试了 {1} 个随机端口都无法监听（最后一个是 {2}）",
     "cannot listen on any of {1} random ports (the last was {2})"},
    {&WindowTexts::picturesNotWritten,
     "无法把箭头图片完整写入任何文件夹（最后尝试的是 {1}：磁盘已满，或没有写入权限）",
     "cannot write the arrow pictures whole into any folder (last tried {1}: a full disk, "
     "or no right to write there)"},
};

// Each field has one row: a field without one would be empty, two rows would
// make one of them dead.
template <typename Row, std::size_t N>
constexpr bool FieldsOnce(const Row (&rows)[N]) {
    // Compares each pair of rows once: for three rows these are 0 with 1, 0 with 2 and 1 with 2.
    // The function is used in static assertions, so the quadratic work falls on the compiler and
    // costs nothing at run time.
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j)
            if (rows[i].field == rows[j].field)
                return false;
    return true;
}
// With no field named twice, a struct exactly as large as its rows' string_views has a row for
// each field. With a string_view of 16 bytes the 31 rows make 496 bytes; a new field without a row
// makes the struct 512 and stops the build. The reasoning holds only while KeyMessages has nothing
// but string_view members.
static_assert(FieldsOnce(kKeyMessageRows) &&
              sizeof(input::KeyMessages) == std::size(kKeyMessageRows) * sizeof(std::string_view));
// The same proof, with room for the one member that is not a text, the keyMessages pointer.
// Another member of that kind has to be added to this sum, and must not bring padding with it.
static_assert(FieldsOnce(kTextRows) &&
              sizeof(WindowTexts) == std::size(kTextRows) * sizeof(std::string_view) +
                                         sizeof(const input::KeyMessages*));

// Starts from an object whose views are all empty and fills one field per row, so a field left out
// would show up as an empty text; the assertion above rules that out.
constexpr input::KeyMessages ChineseKeyMessages() {
    input::KeyMessages messages{};
    for (const KeyMessageRow& row : kKeyMessageRows) messages.*row.field = row.chinese;
    return messages;
}
// A constant at namespace scope, not a temporary, because Column stores its address in the Chinese
// texts. It must also be defined before kChinese, which is evaluated at compile time.
constexpr input::KeyMessages kChineseKeyMessages = ChineseKeyMessages();

// Builds the texts of one language by taking the same column from each row. For scanHint, Chinese
// yields the second entry of the row and English the third.
constexpr WindowTexts Column(Language language) {
    WindowTexts texts{};
    for (const TextRow& row : kTextRows)
        texts.*row.field = language == Language::Chinese ? row.chinese : row.english;
    // Carrying the key messages along with the texts lets CurrentLanguage and SetLanguage find the
    // right set through TextsFor, without a choice of their own that could disagree.
    texts.keyMessages =
        language == Language::Chinese ? &kChineseKeyMessages : &input::kEnglishKeyMessages;
    return texts;
}
// Both languages are finished at compile time, so they can be used even while other static objects
// are still being constructed.
constexpr WindowTexts kChinese = Column(Language::Chinese);
constexpr WindowTexts kEnglish = Column(Language::English);

// -1 until the language is first asked for or chosen.
std::atomic<int> chosenLanguage{-1};

}  // namespace

// Decides by the language code at the start, with case mattering: "zh", "zh_CN.UTF-8" and
// "zh-Hans" give Chinese, while "en_US.UTF-8", "C", "ZH_CN" and an empty name give English.
Language LanguageOfLocale(std::string_view locale) {
    if (locale.size() < 2 || locale.substr(0, 2) != "zh")
        return Language::English;
    // A bare "zh" has to be settled here, since the next step reads a third character.
    if (locale.size() == 2)
        return Language::Chinese;
    // The third character must end the language code, so that a longer code such as "zha" is not
    // taken for "zh".
    char next = locale[2];
    return next == '_' || next == '-' || next == '.' || next == '@' ? Language::Chinese
                                                                    : Language::English;
}

// The reference stays valid for the whole run and the texts behind it do not change, so it may be
// kept and read from several threads. A reference obtained before SetLanguage goes on giving the
// earlier language.
const WindowTexts& TextsFor(Language language) {
    return language == Language::Chinese ? kChinese : kEnglish;
}

// Settles the language on the first call and returns the stored choice afterwards. If two threads
// both find -1, one exchange succeeds and the other fails, and both then return the value that was
// stored.
Language CurrentLanguage() {
    int chosen = chosenLanguage.load();
    if (chosen < 0) {
        // The user's language is asked for only while nothing has been chosen, so a call to
        // SetLanguage before the first use makes this step unnecessary.
        int user = static_cast<int>(UserLanguage());
        // The first caller decides; a SetLanguage in between wins.
        if (chosenLanguage.compare_exchange_strong(chosen, user))
            input::SetKeyMessages(*TextsFor(static_cast<Language>(user)).keyMessages);
        // Read again because a successful exchange leaves chosen at -1, which is not a Language.
        // It also picks up a SetLanguage that came just after the exchange.
        chosen = chosenLanguage.load();
    }
    return static_cast<Language>(chosen);
}

// May be called at any time, and the last call counts. Texts already composed or shown keep their
// old language until they are fetched again.
void SetLanguage(Language language) {
    chosenLanguage.store(static_cast<int>(language));
    // The key messages are set separately from chosenLanguage; without this call the key backends
    // would go on reporting in the language set before.
    input::SetKeyMessages(*TextsFor(language).keyMessages);
}

// Puts the port in place of each {port}: "port {port}" with 8080 gives "port 8080". A line without
// the placeholder comes back unchanged.
std::string WithPort(std::string_view line, int port) {
    constexpr std::string_view kPlaceholder = "{port}";
    std::string text;
    std::size_t from = 0;
    // The search resumes after the placeholder just replaced. In "on {port}!" it is found at 3, so
    // "on " and the number are appended and from becomes 9, where "!" stands.
    for (std::size_t at; (at = line.find(kPlaceholder, from)) != std::string_view::npos;
         from = at + kPlaceholder.size()) {
        text.append(line.substr(from, at - from));
        text.append(std::to_string(port));
    }
    // Adds what follows the last placeholder, or the whole line when there was none. If the line
    // ends with the placeholder, from equals its size, which substr accepts and answers with an
    // empty view.
    text.append(line.substr(from));
    return text;
}

}  // namespace clickvane
