#include "app/window_texts.h"

namespace clickvane {

namespace help {
const std::string_view kHelpText =
    "软件特点：\r\n"
    "1 本软件主要用于手机控制ppt演示操作；\r\n"
    "2 软件无需安装绿色单文件，手机端无需安装相应的软件，只需要手机端浏览器能扫描二维码即可；\r\n"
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
    "邮箱：clickvane@example.org";
}  // namespace help

}  // namespace clickvane
