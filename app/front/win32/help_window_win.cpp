#include "app/front/win32/help_window_win.h"

#include "gfx/codec/codec.h"
#include "res/resources.h"

namespace clickvane {

namespace {
Bitmap Picture(std::string_view resource) {
    return DecodePicture(GetResourceView(resource));
}
}  // namespace

HelpWindow::HelpWindow(HWND owner)
    : form_(owner, "HelpWindow", Texts().helpTitle, help::kWidth, help::kHeight) {
    using ui::win32::Rect;
    HWND window = form_.Handle();
    ui::win32::MakeLabel(window, "标签1", Rect{4, 4, 80, 24}, Texts().helpTitle,
                         ui::win32::TextAlign::Left, true);
    ui::win32::MakePictureButton(window, "图形按钮_关闭", 350, 0, Picture("close_normal"),
                                 Picture("close_hot"), Picture("close_pressed"),
                                 [this] { form_.EndModal(0); });
    // The text ends where the link's row begins; as the system's fonts set it,
    // it may need more lines than that, and then the window grows with it, so
    // that no line is cut off.
    constexpr int kTextTop = 40;
    constexpr int kLinkTop = 375;
    HWND text = ui::win32::MakeLabel(window, "标签2", Rect{11, kTextTop, 365, kLinkTop - kTextTop},
                                     Texts().helpText);
    HWND ok = ui::win32::MakeLinkLabel(window, "超级链接框1", Rect{296, kLinkTop, 80, 32},
                                       Texts().ok, std::string(), [this] { form_.EndModal(1); });
    const int extra = ui::win32::TextHeight(text) - (kLinkTop - kTextTop);
    if (extra > 0) {
        ui::win32::SetGeometry(text, Rect{11, kTextTop, 365, kLinkTop - kTextTop + extra});
        ui::win32::SetGeometry(ok, Rect{296, kLinkTop + extra, 80, 32});
        form_.Resize(help::kWidth, help::kHeight + extra);
    }
}

void HelpWindow::ShowModal() {
    form_.ShowModal();
}

}  // namespace clickvane
