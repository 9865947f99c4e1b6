/*
 * Builds native windows and controls from a single Win32 window class whose behaviour is chosen by
 * a Kind value. The Make functions and the Form constructor fill a Control and pass its pointer to
 * CreateWindowExW; WM_NCCREATE stores it in the window's user data, where the window procedure,
 * the painting and the setters find it until WM_NCDESTROY deletes it. Setters only change that
 * state and invalidate; drawing waits for WM_PAINT. Geometry is kept in logical pixels and scaled
 * on use, so a density change can be replayed from it. Form adds showing, closing and a modal
 * message loop.
 */
#include "platform/ui/win32/controls.h"

#include <cmath>
#include <cwchar>
#include <iterator>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include "platform/ui/ui.h"

namespace clickvane::ui::win32 {

// Decides how a window is painted, hit-tested and answers the mouse. Form is the top-level kind;
// the others are made as children.
enum class Kind { Form, Label, Link, Frame, PictureBox, Button, Toggle, TextBox };

// The state behind every control window, reached through GWLP_USERDATA and
// deleted with the window.
class Control {
  public:
    Kind kind = Kind::Label;
    // What FindControl compares with; it is also the window text of a child, which is not what the
    // control draws.
    std::string name;
    Rect geometry;  // logical, relative to the parent's client area
    // The text that is drawn and measured. With an edit field present, ControlText reads the field
    // instead.
    std::wstring text;
    TextAlign align = TextAlign::Left;
    bool bold = false;
    // Opened when a link is pressed, after its action; empty means there is nothing to open.
    std::string address;
    std::function<void()> action;
    // MakePictureButton puts the normal picture in place of an empty hot or pressed one, so
    // painting needs no fallback of its own.
    Bitmap normal, hot, pressed;  // a picture box shows normal
    // True from the first mouse move over a button or toggle until WM_MOUSELEAVE.
    bool hotState = false;
    // True from the press until the release or the loss of the mouse capture.
    bool pressedState = false;
    bool checked = false;  // a toggle's
    bool oneLine = false;  // a label's text on one line, ellipsis at its end
    HWND edit = nullptr;   // a selectable text's edit field
    // Set for Kind::Form only and not owned. It lets the procedure reach onClose and the modal
    // state, and clear the Form's handle when the window goes.
    Form* form = nullptr;

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
};

namespace {

constexpr wchar_t kControlClass[] = L"ClickvaneControl";
constexpr COLORREF kBorder = RGB(0xB4, 0xB4, 0xB4);
constexpr COLORREF kLinkColour = RGB(0x1A, 0x5F, 0xB4);
constexpr COLORREF kTextColour = RGB(0, 0, 0);
// A checked toggle: the green of the artwork, with white text.
constexpr COLORREF kCheckedColour = RGB(0x2E, 0x8B, 0x3E);
constexpr COLORREF kCheckedText = RGB(0xFF, 0xFF, 0xFF);
// 9 points at 96 dpi. The face carries the Chinese texts on every Windows
// since Vista; where it is missing the system's font linking picks another.
constexpr int kFontPixels = 12;
constexpr wchar_t kFontFace[] = L"Microsoft YaHei";

// The state behind one of our control windows; nullptr for nullptr and for
// any other window, whose user data is not ours to read.
Control* ControlOf(HWND window) {
    // One character more than our name needs. The name has 16 letters, so the buffer holds 17 and
    // the terminator: a class whose name is ours plus more letters still compares as different
    // instead of being cut to a match.
    wchar_t type[std::size(kControlClass) + 1] = {};
    if (window == nullptr || GetClassNameW(window, type, static_cast<int>(std::size(type))) == 0 ||
        std::wcscmp(type, kControlClass) != 0) {
        return nullptr;
    }
    // Zero once WM_NCDESTROY has cleared it, so callers must expect nullptr for one of our own
    // windows too.
    return reinterpret_cast<Control*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The same, for a control of that kind only.
Control* ControlOf(HWND window, Kind kind) {
    Control* control = ControlOf(window);
    return control != nullptr && control->kind == kind ? control : nullptr;
}

// Fonts live as long as the program: a handful per density at most.
HFONT FontFor(double scale, bool bold, bool underline) {
    static std::map<std::tuple<int, bool, bool>, HFONT> fonts;
    // The key holds the pixel height, not the scale, so densities that come to the same height
    // share one font.
    const int pixels = Scaled(kFontPixels, scale);
    auto key = std::make_tuple(pixels, bold, underline);
    auto found = fonts.find(key);
    if (found != fonts.end())
        return found->second;
    // The negative height asks for that height of the characters themselves; a positive one would
    // include the leading above them and give smaller letters.
    HFONT font =
        CreateFontW(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, underline ? TRUE : FALSE,
                    FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, kFontFace);
    fonts.emplace(key, font);
    return font;
}

// Draws a picture with its top-left corner at (x, y) logical pixels, at the
// window's density.
void DrawPicture(HDC dc, const Bitmap& picture, int x, int y, int width, int height, double scale) {
    if (picture.IsEmpty())
        return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.Width();
    // A negative height says that the rows run from the top down; with a positive one the picture
    // would appear upside down.
    info.bmiHeader.biHeight = -picture.Height();
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel, rows are already aligned to four bytes and need no padding, so the pixel
    // data can be passed as it is.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // At density 1 and natural size the pixels are copied one to one, without any resampling. The
    // coordinates go in unscaled because logical and device pixels are then the same.
    if (scale == 1.0 && width == picture.Width() && height == picture.Height()) {
        SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                          static_cast<UINT>(picture.Height()), picture.Pixels().data(), &info,
                          DIB_RGB_COLORS);
        return;
    }
    // HALFTONE averages source pixels, which keeps shrunk pictures smooth where the default mode
    // would drop whole rows. Setting it disturbs the brush origin, so that is set again right
    // after.
    SetStretchBltMode(dc, HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchDIBits(dc, Scaled(x, scale), Scaled(y, scale), Scaled(width, scale),
                  Scaled(height, scale), 0, 0, picture.Width(), picture.Height(),
                  picture.Pixels().data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

// Redraws the whole client area from the control's state. Cases leave the switch with break, not
// return, so that EndPaint is reached for the BeginPaint above; without it the window would go on
// asking to be painted.
void Paint(HWND window, Control& control) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc == nullptr)
        return;
    RECT area;
    GetClientRect(window, &area);
    // The only clearing the window gets, since WM_ERASEBKGND is answered without drawing. Old text
    // would show through the new if this were left out.
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const double scale = ScaleOf(window);
    switch (control.kind) {
        case Kind::Form: {
            // Without the system frame a white window would melt into a white desktop.
            HBRUSH border = CreateSolidBrush(kBorder);
            FrameRect(dc, &area, border);
            // Brushes made here are freed after each painting; the white one is a stock object and
            // is not ours to free.
            DeleteObject(border);
            break;
        }
        case Kind::Label:
        case Kind::Link: {
            const bool link = control.kind == Kind::Link;
            // The font is borrowed from the cache of FontFor. The old one is selected again below,
            // before the device context is given back.
            HGDIOBJ previous = SelectObject(dc, FontFor(scale, control.bold, link));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, link ? kLinkColour : kTextColour);
            // Keeps an ampersand in the text visible; otherwise it would vanish and underline the
            // letter after it.
            UINT format = DT_NOPREFIX;
            if (link) {
                format |= DT_CENTER | DT_VCENTER | DT_SINGLELINE;
            } else if (control.oneLine) {
                format |= DT_SINGLELINE | DT_END_ELLIPSIS | DT_VCENTER |
                          (control.align == TextAlign::Centre ? DT_CENTER : DT_LEFT);
            } else {
                // Wrapped text starts at the top, because DT_VCENTER works for single lines only.
                // DT_EDITCONTROL leaves out a last line that fits only in part. TextHeight
                // measures with the same wrapping flags; change them together.
                format |= DT_WORDBREAK | DT_EDITCONTROL |
                          (control.align == TextAlign::Centre ? DT_CENTER : DT_LEFT);
            }
            DrawTextW(dc, control.text.c_str(), static_cast<int>(control.text.size()), &area,
                      format);
            SelectObject(dc, previous);
            break;
        }
        case Kind::PictureBox: {
            // Larger pictures are shrunk to fit, keeping their shape; smaller
            // ones are shown at their own size, centred.
            const Bitmap& picture = control.normal;
            if (picture.IsEmpty())
                break;
            int width = picture.Width();
            int height = picture.Height();
            const int boxWidth = control.geometry.width;
            const int boxHeight = control.geometry.height;
            if (width > boxWidth || height > boxHeight) {
                // Compares the two shapes by cross-multiplying, in 64 bits so that large pictures
                // cannot overflow. A 400 x 200 picture in a 100 x 100 box gives 40000 > 20000: the
                // width is the limit and becomes 100, the height 200 * 100 / 400 = 50.
                if (static_cast<long long>(width) * boxHeight >
                    static_cast<long long>(height) * boxWidth) {
                    height = static_cast<int>(static_cast<long long>(height) * boxWidth / width);
                    width = boxWidth;
                } else {
                    // The height is the limit, or the shapes are equal. A 200 x 400 picture in a
                    // 100 x 100 box becomes 200 * 100 / 400 = 50 wide and 100 high.
                    width = static_cast<int>(static_cast<long long>(width) * boxHeight / height);
                    height = boxHeight;
                }
            }
            // Centred in logical pixels, as DrawPicture does the scaling: a picture 50 high in a
            // box of 100 starts at y = 25.
            DrawPicture(dc, picture, (boxWidth - width) / 2, (boxHeight - height) / 2, width,
                        height, scale);
            break;
        }
        case Kind::Button: {
            // Pressed wins over hot, since both are normally true during a click. CurrentLook uses
            // the same order and must keep to it.
            const Bitmap& look = control.pressedState ? control.pressed
                                 : control.hotState   ? control.hot
                                                      : control.normal;
            DrawPicture(dc, look, 0, 0, control.geometry.width, control.geometry.height, scale);
            break;
        }
        case Kind::Toggle: {
            // One brush serves both looks: green to fill a checked toggle, grey for just the
            // outline of an unchecked one.
            HBRUSH fill = CreateSolidBrush(control.checked ? kCheckedColour : kBorder);
            if (control.checked)
                FillRect(dc, &area, fill);
            else
                FrameRect(dc, &area, fill);
            DeleteObject(fill);
            HGDIOBJ previous = SelectObject(dc, FontFor(scale, false, false));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, control.checked ? kCheckedText : kTextColour);
            DrawTextW(dc, control.text.c_str(), static_cast<int>(control.text.size()), &area,
                      DT_NOPREFIX | DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            SelectObject(dc, previous);
            break;
        }
        case Kind::Frame:
        case Kind::TextBox:
            break;
    }
    EndPaint(window, &paint);
}

// Places every control under parent at its logical geometry for the density of
// the window (after a move to another monitor).
BOOL CALLBACK PlaceChild(HWND child, LPARAM) {
    Control* control = ControlOf(child);
    // The enumeration also reaches windows nested deeper, such as the edit field inside a
    // selectable text. That is not one of ours and is skipped; its holder resizes it on WM_SIZE.
    // TRUE goes on to the next window.
    if (control == nullptr || control->kind == Kind::Form)
        return TRUE;
    const double scale = ScaleOf(child);
    SetWindowPos(child, nullptr, Scaled(control->geometry.x, scale),
                 Scaled(control->geometry.y, scale), Scaled(control->geometry.width, scale),
                 Scaled(control->geometry.height, scale), SWP_NOZORDER | SWP_NOACTIVATE);
    // The window class does not ask for a full redraw on resizing, so only newly uncovered strips
    // would be painted. Centred text and fitted pictures depend on the whole size.
    InvalidateRect(child, nullptr, FALSE);
    return TRUE;
}

bool RegisterControlClass() {
    // Runs once, at the first call, and its result is kept, failure included. A class that already
    // exists counts as success.
    static const bool registered = [] {
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        // Makes the second press of a quick pair arrive as WM_LBUTTONDBLCLK, which the procedure
        // treats like a first press.
        type.style = CS_DBLCLKS;
        type.lpfnWndProc = Control::Procedure;
        type.hInstance = GetModuleHandleW(nullptr);
        type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        type.lpszClassName = kControlClass;
        return RegisterClassExW(&type) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

// The state of a new control of that kind, named and placed; what only some
// kinds have is the maker's to add.
std::unique_ptr<Control> NewControl(Kind kind, std::string_view name, Rect geometry,
                                    std::string_view text = {}) {
    auto control = std::make_unique<Control>();
    control->kind = kind;
    control->name = std::string(name);
    control->geometry = geometry;
    control->text = Widen(text);
    return control;
}

// Takes over the control, which must be complete by now: CreateWindowExW sends messages to the
// procedure before it returns, and they already read the state.
HWND MakeChild(HWND parent, std::unique_ptr<Control> control) {
    if (parent == nullptr || !RegisterControlClass())
        return nullptr;
    // The child does not exist yet, so the density is taken from the parent.
    const double scale = ScaleOf(parent);
    const Rect& g = control->geometry;
    const std::wstring name = Widen(control->name);
    HWND window = CreateWindowExW(
        0, kControlClass, name.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, Scaled(g.x, scale),
        Scaled(g.y, scale), Scaled(g.width, scale), Scaled(g.height, scale), parent, nullptr,
        GetModuleHandleW(nullptr), control.get());
    if (window != nullptr)
        control.release();  // the window owns it now
    return window;
}

}  // namespace

// The procedure of every window of the class. A case that returns has dealt with the message; one
// that breaks, or a kind that is not concerned, falls to DefWindowProcW at the end.
LRESULT CALLBACK Control::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // Every window of this procedure is one of ours.
    auto* control = reinterpret_cast<Control*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages come before WM_NCCREATE, WM_GETMINMAXINFO for a top-level window among them,
    // and find no state yet.
    if (control == nullptr)
        return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
        case WM_NCDESTROY: {
            // The last message a window receives, so the state can go. The link is cut first, so
            // that ControlOf gives nullptr from here on.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            // A Form may outlive its window. With the handle cleared its methods do nothing, and
            // its destructor does not destroy the window twice.
            if (control->form != nullptr)
                control->form->window_ = nullptr;
            delete control;
            return DefWindowProcW(window, message, wparam, lparam);
        }
        case WM_ERASEBKGND:
            return 1;  // WM_PAINT fills the whole area
        case WM_PAINT:
            Paint(window, *control);
            return 0;
        case WM_NCHITTEST: {
            const LRESULT hit = DefWindowProcW(window, message, wparam, lparam);
            switch (control->kind) {
                // Frameless windows have no title bar, so their background is
                // one; passive controls let presses through to it.
                case Kind::Form:
                    // Windows then drags the form by its background, as it would by a title bar.
                    return hit == HTCLIENT ? HTCAPTION : hit;
                case Kind::Label:
                case Kind::Frame:
                case Kind::PictureBox:
                    return HTTRANSPARENT;
                case Kind::Link:
                case Kind::Button:
                case Kind::Toggle:
                case Kind::TextBox:
                    return hit;
            }
            return hit;
        }
        case WM_NCRBUTTONDOWN:
            // The background is the title bar (above): a right click on it is
            // the window's context menu, not the system's window menu.
            if (control->kind == Kind::Form && wparam == HTCAPTION)
                return 0;
            break;
        case WM_NCRBUTTONUP:
            if (control->kind == Kind::Form && wparam == HTCAPTION) {
                // Non-client mouse messages carry screen coordinates, which is what WM_CONTEXTMENU
                // expects, so lparam passes unchanged.
                SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), lparam);
                return 0;
            }
            break;
        // A read-only edit field asks with WM_CTLCOLORSTATIC, a writable one with WM_CTLCOLOREDIT.
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT: {
            // The selectable text's edit field, read-only: white like the rest.
            HDC dc = reinterpret_cast<HDC>(wparam);
            SetTextColor(dc, kTextColour);
            SetBkColor(dc, RGB(0xFF, 0xFF, 0xFF));
            return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
        }
        case WM_SIZE:
            // The first WM_SIZE comes while the holder is being created, before it has an edit
            // field. Later ones fit the field to the holder and pick the font again, because a
            // density change reaches the holder as a change of size.
            if (control->kind == Kind::TextBox && control->edit != nullptr) {
                SetWindowPos(control->edit, nullptr, 0, 0, LOWORD(lparam), HIWORD(lparam),
                             SWP_NOZORDER | SWP_NOACTIVATE);
                SendMessageW(control->edit, WM_SETFONT,
                             reinterpret_cast<WPARAM>(FontFor(ScaleOf(window), false, false)),
                             TRUE);
            }
            break;
        case WM_SETCURSOR:
            if (control->kind == Kind::Link || control->kind == Kind::Button ||
                control->kind == Kind::Toggle) {
                // Returning TRUE keeps the default handling from setting the arrow of the window
                // class again.
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                return TRUE;
            }
            break;
        case WM_MOUSEMOVE:
            // Only the first move over the control gets in here. One TrackMouseEvent request
            // yields one WM_MOUSELEAVE, which clears hotState, so the next entry asks again.
            if ((control->kind == Kind::Button || control->kind == Kind::Toggle) &&
                !control->hotState) {
                control->hotState = true;
                TRACKMOUSEEVENT track{};
                track.cbSize = sizeof track;
                track.dwFlags = TME_LEAVE;
                track.hwndTrack = window;
                TrackMouseEvent(&track);
                InvalidateRect(window, nullptr, FALSE);
            }
            return 0;
        case WM_MOUSELEAVE:
            control->hotState = false;
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (control->kind == Kind::Button || control->kind == Kind::Toggle) {
                control->pressedState = true;
                // With the capture held, the release arrives here even when the pointer has left
                // the control, so it cannot stay pressed.
                SetCapture(window);
                InvalidateRect(window, nullptr, FALSE);
                return 0;
            }
            // A link acts on the press itself, while buttons and toggles wait for the release.
            if (control->kind == Kind::Link) {
                // The action may run a modal dialog or even destroy this
                // control's window; keep what the second step needs first.
                std::string address = control->address;
                std::function<void()> action = control->action;
                if (action)
                    action();
                if (!address.empty())
                    OpenWebAddress(address);
                return 0;
            }
            break;
        case WM_LBUTTONUP:
            if ((control->kind == Kind::Button || control->kind == Kind::Toggle) &&
                control->pressedState) {
                // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that case
                // then finds nothing left to do.
                control->pressedState = false;
                ReleaseCapture();
                InvalidateRect(window, nullptr, FALSE);
                RECT area;
                GetClientRect(window, &area);
                // The coordinates are signed. A release 5 pixels left of the control arrives as
                // 65531, and the cast to short turns it back into -5.
                POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
                // Letting go outside the control calls the click off.
                if (PtInRect(&area, at)) {
                    // Works on a copy, because the action may destroy this window and with it the
                    // Control that holds the function. Nothing may touch control after the call.
                    std::function<void()> action = control->action;
                    if (action)
                        action();
                }
                return 0;
            }
            break;
        // Something else took the mouse during a press: the button comes up without running its
        // action.
        case WM_CAPTURECHANGED:
            if (control->pressedState) {
                control->pressedState = false;
                InvalidateRect(window, nullptr, FALSE);
            }
            return 0;
        case WM_CLOSE:
            if (control->kind == Kind::Form) {
                Form* form = control->form;
                // An onClose that returns false keeps the form open; with none set, closing goes
                // ahead.
                if (form->onClose && !form->onClose())
                    return 0;
                // Closing only hides the window, so the form can be shown again. In a modal run it
                // also ends the loop, with result 0.
                ShowWindow(window, SW_HIDE);
                if (form->InModal())
                    form->EndModal(0);
                return 0;
            }
            break;
        // wparam is 0 when the end of the session was called off; the form then stays.
        // SendMessageW waits, so onClose has run before Windows gets its answer.
        case WM_ENDSESSION:
            // The user logs off or the system shuts down: the same as closing.
            if (control->kind == Kind::Form && wparam != 0)
                SendMessageW(window, WM_CLOSE, 0, 0);
            return 0;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            // The rectangle Windows suggests is already in device pixels for the new density and
            // is used unscaled. The children do not follow by themselves, so each is placed again
            // from its logical geometry.
            SetWindowPos(window, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            EnumChildWindows(window, PlaceChild, 0);
            InvalidateRect(window, nullptr, TRUE);
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Creates the window hidden; ShowCentred or ShowModal brings it up. The Control points back to
// this Form, so the object must stay at its address while the window exists.
Form::Form(HWND owner, std::string_view name, std::string_view title, int width, int height) {
    if (!RegisterControlClass())
        return;
    auto control = NewControl(Kind::Form, name, Rect{0, 0, width, height});
    control->form = this;
    const std::wstring caption = Widen(title);
    // A window of its own on the taskbar when top-level; a dialog stays with
    // its owner.
    const DWORD extended = owner == nullptr ? WS_EX_APPWINDOW : 0;
    // WS_CLIPCHILDREN keeps the white fill of the form from painting over its controls. The system
    // menu and minimize styles draw nothing on a frameless window but let the taskbar close and
    // minimize it.
    window_ = CreateWindowExW(extended, kControlClass, caption.c_str(),
                              WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, 0, 0, width,
                              height, owner, nullptr, GetModuleHandleW(nullptr), control.get());
    if (window_ == nullptr)
        return;
    control.release();
    // The density is asked of the window, so the window is made at its logical size first and then
    // corrected: 400 wide at scale 1.5 becomes 600.
    const double scale = ScaleOf(window_);
    if (scale != 1.0) {
        SetWindowPos(window_, nullptr, 0, 0, Scaled(width, scale), Scaled(height, scale),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Destroying the window also destroys its child controls, and each deletes its own Control on
// WM_NCDESTROY.
Form::~Form() {
    if (window_ != nullptr)
        DestroyWindow(window_);
}

void Form::SetTitle(std::string_view title) {
    if (window_ != nullptr)
        SetWindowTextW(window_, Widen(title).c_str());
}

// A nullptr leaves that icon as it is. The window does not take ownership, so the icons must live
// as long as it uses them.
void Form::SetIcon(HICON big, HICON small) {
    if (window_ == nullptr)
        return;
    if (big != nullptr)
        SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (small != nullptr) {
        SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    }
}

void Form::ShowCentred(HWND over, bool activate) {
    if (window_ == nullptr)
        return;
    RECT around{};
    // Without a usable window to centre over, the work area of the primary monitor is taken, which
    // leaves out the taskbar.
    if (over == nullptr || !GetWindowRect(over, &around)) {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
    }
    RECT own{};
    GetWindowRect(window_, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    // Half of what is left over on each side: 400 wide within 0 to 1920 starts at (0 + 1920 - 400)
    // / 2 = 760.
    SetWindowPos(window_, nullptr, (around.left + around.right - width) / 2,
                 (around.top + around.bottom - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (activate) {
        ShowWindow(window_, SW_SHOWNORMAL);
        SetForegroundWindow(window_);
    } else {
        ShowWindow(window_, SW_SHOWNOACTIVATE);
    }
    // Paints now instead of when the message loop next runs dry, so the form does not first appear
    // empty.
    UpdateWindow(window_);
}

// Takes logical pixels. The top-left corner stays where it is, and the controls inside are not
// moved.
void Form::Resize(int width, int height) {
    if (window_ == nullptr)
        return;
    if (Control* control = ControlOf(window_))
        control->geometry = Rect{0, 0, width, height};
    const double scale = ScaleOf(window_);
    SetWindowPos(window_, nullptr, 0, 0, Scaled(width, scale), Scaled(height, scale),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::Minimize() {
    if (window_ != nullptr)
        ShowWindow(window_, SW_MINIMIZE);
}

void Form::Hide() {
    if (window_ != nullptr)
        ShowWindow(window_, SW_HIDE);
}

// Runs its own message loop until EndModal and returns the result given there; -1 when there is no
// window, when it is already modal, or when the program quits. The loop serves the whole thread,
// so other windows go on painting meanwhile.
int Form::ShowModal() {
    if (window_ == nullptr || modal_)
        return -1;
    HWND owner = GetWindow(window_, GW_OWNER);
    // Set before the form is shown: a handler that runs during the showing may already call
    // EndModal, and a later reset would lose that.
    modal_ = true;
    modalEnded_ = false;
    modalResult_ = 0;
    if (owner != nullptr)
        EnableWindow(owner, FALSE);
    ShowCentred(owner);
    int result = 0;
    MSG message;
    while (!modalEnded_) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        // 0 means WM_QUIT, which this call has just taken from the queue; it is posted again with
        // its exit code. After a failure (-1) message holds nothing usable, so 1 is posted.
        if (got == 0 || got == -1) {
            // The program is quitting: end here and let the outer loop see it too.
            PostQuitMessage(got == 0 ? static_cast<int>(message.wParam) : 1);
            modalResult_ = -1;
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    result = modalResult_;
    modal_ = false;
    // The owner comes back before the dialog goes, so that it is activated
    // again instead of some other program's window.
    if (owner != nullptr)
        EnableWindow(owner, TRUE);
    // A handler may have destroyed the window during the loop.
    if (window_ != nullptr)
        ShowWindow(window_, SW_HIDE);
    return result;
}

// Only records the result; the loop ends once the current message is done, and code after this
// call still runs. Called twice before that, the later result counts. Outside a modal run it does
// nothing.
void Form::EndModal(int result) {
    if (!modal_)
        return;
    modalResult_ = result;
    modalEnded_ = true;
    // Wakes the modal loop when this runs outside a message of this thread.
    PostMessageW(window_, WM_NULL, 0, 0);
}

HWND MakeLabel(HWND parent, std::string_view name, Rect geometry, std::string_view text,
               TextAlign align, bool bold) {
    auto control = NewControl(Kind::Label, name, geometry, text);
    control->align = align;
    control->bold = bold;
    return MakeChild(parent, std::move(control));
}

// Action and address are independent: either may be empty, and with both the action runs first.
HWND MakeLinkLabel(HWND parent, std::string_view name, Rect geometry, std::string_view text,
                   std::string address, std::function<void()> onPressed) {
    auto control = NewControl(Kind::Link, name, geometry, text);
    control->address = std::move(address);
    control->action = std::move(onPressed);
    return MakeChild(parent, std::move(control));
}

HWND MakeFrame(HWND parent, std::string_view name, Rect geometry) {
    return MakeChild(parent, NewControl(Kind::Frame, name, geometry));
}

// Stays white until SetPicture gives it something to show.
HWND MakePictureBox(HWND parent, std::string_view name, Rect geometry) {
    return MakeChild(parent, NewControl(Kind::PictureBox, name, geometry));
}

// Makes two windows: a holder of our class, which carries the name and geometry, and a read-only
// EDIT field filling it, from which the user can select and copy. The holder is what callers get.
HWND MakeSelectableText(HWND parent, std::string_view name, Rect geometry, std::string_view text) {
    auto control = NewControl(Kind::TextBox, name, geometry, text);
    // Kept because the unique_ptr is moved away on the next line. The state stays reachable this
    // way for as long as the holder window lives.
    Control* state = control.get();
    HWND holder = MakeChild(parent, std::move(control));
    if (holder == nullptr)
        return nullptr;
    RECT area;
    // These are device pixels already, so the field takes them unscaled.
    GetClientRect(holder, &area);
    state->edit = CreateWindowExW(0, L"EDIT", state->text.c_str(),
                                  WS_CHILD | WS_VISIBLE | ES_READONLY | ES_CENTER | ES_AUTOHSCROLL,
                                  0, 0, area.right, area.bottom, holder, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (state->edit != nullptr)
        SendMessageW(state->edit, WM_SETFONT,
                     reinterpret_cast<WPARAM>(FontFor(ScaleOf(holder), false, false)), FALSE);
    return holder;
}

// A click only runs onClick; the checked state changes through SetChecked, so the handler has to
// call that.
HWND MakeToggle(HWND parent, std::string_view name, Rect geometry, std::string_view text,
                std::function<void()> onClick) {
    auto control = NewControl(Kind::Toggle, name, geometry, text);
    control->action = std::move(onClick);
    return MakeChild(parent, std::move(control));
}

HWND MakePictureButton(HWND parent, std::string_view name, int x, int y, Bitmap normal, Bitmap hot,
                       Bitmap pressed, std::function<void()> onClick) {
    // The button takes its size from the normal picture, and hot and pressed are drawn at that
    // size too. normal is moved only after its size and any copies have been taken; moving it
    // earlier would leave those empty.
    auto control = NewControl(Kind::Button, name, Rect{x, y, normal.Width(), normal.Height()});
    control->hot = hot.IsEmpty() ? normal : std::move(hot);
    control->pressed = pressed.IsEmpty() ? normal : std::move(pressed);
    control->normal = std::move(normal);
    control->action = std::move(onClick);
    return MakeChild(parent, std::move(control));
}

// A selectable text passes the new text on to its edit field, which is what the user sees.
bool SetText(HWND window, std::string_view text) {
    Control* control = ControlOf(window);
    if (control == nullptr)
        return false;
    control->text = Widen(text);
    if (control->edit != nullptr)
        SetWindowTextW(control->edit, control->text.c_str());
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

bool SetGeometry(HWND window, Rect geometry) {
    Control* control = ControlOf(window);
    if (control == nullptr)
        return false;
    control->geometry = geometry;
    PlaceChild(window, 0);
    return true;
}

// For labels only, and there is no way back to wrapping; calling it again can still change bold.
bool SetOneLine(HWND window, bool bold) {
    Control* control = ControlOf(window, Kind::Label);
    if (control == nullptr)
        return false;
    control->oneLine = true;
    control->bold = bold;
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

bool SetChecked(HWND window, bool checked) {
    Control* control = ControlOf(window, Kind::Toggle);
    if (control == nullptr)
        return false;
    // Repaints only on a real change, so callers may repeat the same state without flicker.
    if (control->checked != checked) {
        control->checked = checked;
        InvalidateRect(window, nullptr, FALSE);
    }
    return true;
}

bool IsChecked(HWND window) {
    Control* control = ControlOf(window, Kind::Toggle);
    return control != nullptr && control->checked;
}

// The box keeps its size; the picture is fitted when painted. An empty one clears the box.
bool SetPicture(HWND window, Bitmap picture) {
    Control* control = ControlOf(window, Kind::PictureBox);
    if (control == nullptr)
        return false;
    control->normal = std::move(picture);
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

bool SetVisible(HWND window, bool visible) {
    // The :: names the Win32 function, not clickvane::ui::IsWindow, which takes the integer
    // handles of ui.h. Any window will do here, not just our controls.
    if (window == nullptr || !::IsWindow(window))
        return false;
    // SW_SHOWNA shows the window without activating it, so the focus stays where it is.
    ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
    return true;
}

ButtonLook CurrentLook(HWND window) {
    Control* control = ControlOf(window);
    if (control == nullptr)
        return ButtonLook::Normal;
    if (control->pressedState)
        return ButtonLook::Pressed;
    if (control->hotState)
        return ButtonLook::Hot;
    return ButtonLook::Normal;
}

namespace {

// Carries the wanted name into MatchName and the result back through the one LPARAM that
// EnumChildWindows passes along.
struct Search {
    std::string_view name;
    HWND found = nullptr;
};

BOOL CALLBACK MatchName(HWND child, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    Control* control = ControlOf(child);
    if (control != nullptr && control->name == search->name) {
        // FALSE ends the enumeration, so with duplicate names the first one met is returned.
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

// Searches controls at any depth below window, but not window itself; nullptr when no name
// matches. EnumChildWindows returns only when it is done, so a local Search is enough.
HWND FindControl(HWND window, std::string_view name) {
    if (window == nullptr)
        return nullptr;
    Search search{name};
    EnumChildWindows(window, MatchName, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string ControlText(HWND window) {
    Control* control = ControlOf(window);
    if (control == nullptr)
        return std::string();
    if (control->edit != nullptr) {
        // What the field holds now, as the user would copy it.
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control->edit)) + 1, L'\0');
        // The reported length may be larger than the real one, so the text is cut to the count
        // actually copied. The extra character above makes room for the terminator.
        text.resize(static_cast<std::size_t>(
            GetWindowTextW(control->edit, text.data(), static_cast<int>(text.size()))));
        return Narrow(text);
    }
    return Narrow(control->text);
}

Rect Geometry(HWND window) {
    Control* control = ControlOf(window);
    return control == nullptr ? Rect{} : control->geometry;
}

// The logical height the text needs at the control's present width, for a caller that lays out
// what lies below. 0 for no text or no control.
int TextHeight(HWND window) {
    Control* control = ControlOf(window);
    if (control == nullptr || control->text.empty())
        return 0;
    const double scale = ScaleOf(window);
    HDC dc = GetDC(window);
    if (dc == nullptr)
        return 0;
    HGDIOBJ previous = SelectObject(dc, FontFor(scale, control->bold, control->kind == Kind::Link));
    // The width limits the wrapping; DT_CALCRECT draws nothing and writes the needed height into
    // bottom.
    RECT area{0, 0, Scaled(control->geometry.width, scale), 0};
    DrawTextW(dc, control->text.c_str(), static_cast<int>(control->text.size()), &area,
              DT_CALCRECT | DT_NOPREFIX |
                  (control->oneLine ? DT_SINGLELINE : DT_WORDBREAK | DT_EDITCONTROL));
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    // Rounded up so that no row of pixels is lost: 32 device pixels at scale 1.5 are 21.33 logical
    // ones and give 22, while 21 would scale back to only 31.5.
    return static_cast<int>(std::ceil((area.bottom - area.top) / scale));
}

}  // namespace clickvane::ui::win32
