// The two windows' layout sizes, texts, timers and links, shared by every
// toolkit the windows are built on (Qt on Linux, Win32 on Windows), so that the
// forms differ only in how they place controls, never in what they say.
#pragma once

#include <string_view>

namespace clickvane {

namespace mainwindow {
inline constexpr int kWidth = 300;
inline constexpr int kHeight = 400;
inline constexpr std::string_view kFormCaption = "Clickvane";
inline constexpr std::string_view kCaption = "Clickvane1.0";
inline constexpr std::string_view kScanHint = "请用手机扫描二维码，以便控制ppt操作。";
inline constexpr std::string_view kConnectedText = "连接成功\r\n现在可以用手机来控制PPT操作了！";
inline constexpr std::string_view kDisconnectingText = "\r\n\r\n正在断开连接，请等待……";
inline constexpr std::string_view kHelpLink = "帮助及关于";
inline constexpr std::string_view kPraiseLink = "为我点赞";
// The publisher's page behind both links.
inline constexpr std::string_view kWebAddress = "https://clickvane.example.org/";
// Window timers: the connection watcher and the command timer.
inline constexpr int kWatcherTimer = 1;
inline constexpr int kCommandTimer = 2;
// The code: version 5, level Q, drawn over the gradient at the picture box's width.
inline constexpr int kCodeVersion = 5;
inline constexpr int kCodeLevel = 3;
inline constexpr int kPictureBoxSize = 230;
}  // namespace mainwindow

// The main window's context menu: the key pair the phone's arrows press, and
// which key backend works (or why none does).
namespace keymenu {
inline constexpr std::string_view kUpDown = "上下方向键 (Up / Down)";
inline constexpr std::string_view kLeftRight = "左右方向键 (Left / Right)";
inline constexpr std::string_view kPageUpPageDown = "翻页键 (Page Up / Page Down)";
inline constexpr std::string_view kBackend = "按键方式：";
// Shown in place of the scan hint when no backend can press keys.
inline constexpr std::string_view kNoKeys = "无法模拟按键，手机上的操作不会生效。";
}  // namespace keymenu

namespace help {
inline constexpr int kWidth = 385;
inline constexpr int kHeight = 417;
inline constexpr std::string_view kTitle = "帮助及关于";
inline constexpr std::string_view kOk = "确定";
// Lines end in "\r\n" as the texts were written; the labels show them as breaks.
extern const std::string_view kHelpText;
}  // namespace help

}  // namespace clickvane
