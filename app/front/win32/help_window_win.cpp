#include "app/front/win32/help_window_win.h"

#include "app/front/main_window_model.h"
#include "gfx/codec/codec.h"
#include "res/resources.h"

namespace clickvane {

namespace {
Bitmap Picture(std::string_view resource) {
    return DecodePicture(GetResourceView(resource));
}

ui::win32::Rect At(Box box) {
    return ui::win32::Rect{box.x, box.y, box.width, box.height};
}
}  // namespace

HelpWindow::HelpWindow(HWND owner)
    : form_(owner, "HelpWindow", Texts().helpTitle, help::kWidth, help::kHeight) {
    constexpr const HelpLayout& kLayout = kHelpLayout;
    HWND window = form_.Handle();
    ui::win32::MakeLabel(window, "标签1", At(kLayout.title), Texts().helpTitle,
                         ui::win32::TextAlign::Left, true);
    ui::win32::MakePictureButton(window, "图形按钮_关闭", kLayout.closeX, 0,
                                 Picture("close_normal"), Picture("close_hot"),
                                 Picture("close_pressed"), [this] { form_.EndModal(0); });
    // The text ends where the link's row begins; as the system's fonts set it,
    // it may need more lines than that, and then the window grows with it, so
    // that no line is cut off.
    ui::win32::Rect text = At(kLayout.text);
    ui::win32::Rect ok = At(kLayout.ok);
    text.height = ok.y - text.y;
    HWND textLabel = ui::win32::MakeLabel(window, "标签2", text, Texts().helpText);
    HWND okLink = ui::win32::MakeLinkLabel(window, "超级链接框1", ok, Texts().ok, std::string(),
                                           [this] { form_.EndModal(1); });
    const int extra = ui::win32::TextHeight(textLabel) - text.height;
    if (extra > 0) {
        text.height += extra;
        ok.y += extra;
        ui::win32::SetGeometry(textLabel, text);
        ui::win32::SetGeometry(okLink, ok);
        form_.Resize(help::kWidth, help::kHeight + extra);
    }
}

void HelpWindow::ShowModal() {
    form_.ShowModal();
}

}  // namespace clickvane
