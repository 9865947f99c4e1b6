// The controls the window layouts are made of, on plain Win32: frameless top
// windows and dialogs that can be dragged by their background, picture boxes,
// labels, link labels that act on a left-button press, picture buttons with
// normal, hot and pressed images, frames that group controls, and modal showing
// of a dialog. They are the Win32 counterparts of platform/ui/qt/controls.h.
//
// All controls are windows of one private class that paint themselves with GDI
// (text with the system's font renderer, pictures with SetDIBitsToDevice or
// StretchDIBits). Geometry is given in logical pixels (96 per inch) and scaled
// to the monitor's density, also when a window moves to another monitor. Each
// control is owned by its window: it goes when the window is destroyed, with
// its parent. Texts come in as UTF-8 with Windows line ends allowed.
//
// They know nothing of the application: what a click does is the caller's
// callback. Everything runs on the thread that made the windows.
#pragma once

#include "platform/ui/win32/windows_api.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/bitmap.h"

namespace clickvane::ui::win32 {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Which of its images a picture button shows.
enum class ButtonLook { Normal, Hot, Pressed };

enum class TextAlign { Left, Centre };

class Control;

// A frameless top window (owner nullptr) or dialog (owned by owner), white with
// a thin grey border, of fixed size, moved by dragging any spot not taken by a
// control. A right click on such a spot sends the window WM_CONTEXTMENU, as a
// right click on a client area would. Hidden until shown.
class Form {
  public:
    Form(HWND owner, std::string_view name, std::string_view title, int width, int height);
    ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    HWND Handle() const { return window_; }
    void SetTitle(std::string_view title);
    void SetIcon(HICON big, HICON small);
    // Gives the window another size (logical pixels), keeping its top-left corner.
    void Resize(int width, int height);
    // Shows the window centred over rect's centre (logical pixels of the desktop
    // when over is nullptr: the work area's centre; else the centre of that window).
    // Without activate the window that has the keyboard focus keeps it.
    void ShowCentred(HWND over, bool activate = true);
    void Minimize();
    void Hide();

    // Runs from WM_CLOSE (close button, taskbar, another program asking) and
    // decides whether the window may close; closing hides it.
    std::function<bool()> onClose;

    // Shows the dialog modally: its owner is disabled and a message loop runs
    // until EndModal. Returns the result given to EndModal; -1 when the loop
    // ended because the program is quitting (WM_QUIT is passed on).
    int ShowModal();
    void EndModal(int result);
    bool InModal() const { return modal_; }

  private:
    friend class Control;
    HWND window_ = nullptr;
    bool modal_ = false;
    bool modalEnded_ = false;
    int modalResult_ = 0;
};

// Makers of the child controls. Each returns the control's window (nullptr when
// it could not be made); the name is kept as the window's text for tools and
// tests that look controls up (FindControl).
HWND MakeLabel(HWND parent, std::string_view name, Rect geometry, std::string_view text,
               TextAlign align = TextAlign::Left, bool bold = false);
// A link-styled label. A left-button press first runs onPressed (if set), then
// opens the address (if any) through ui::OpenWebAddress of the installed backend.
HWND MakeLinkLabel(HWND parent, std::string_view name, Rect geometry, std::string_view text,
                   std::string address, std::function<void()> onPressed);
// A plain frame (a group of controls shown and hidden together).
HWND MakeFrame(HWND parent, std::string_view name, Rect geometry);
// A picture box: shows a picture centred (shrunk to fit when larger), or nothing.
HWND MakePictureBox(HWND parent, std::string_view name, Rect geometry);
// One line of text the user can select and copy (a read-only edit field
// without a border, centred), for what must be typed elsewhere.
HWND MakeSelectableText(HWND parent, std::string_view name, Rect geometry, std::string_view text);
// A choice of a row of them: a framed text that is filled while checked.
// onClick runs when a left-button press is released over it; checking is the
// caller's (SetChecked), so that a row behaves as one choice.
HWND MakeToggle(HWND parent, std::string_view name, Rect geometry, std::string_view text,
                std::function<void()> onClick);
// Takes the size of the normal image. An empty hot or pressed image falls back
// to the normal one. onClick runs when a left-button press is released over it.
HWND MakePictureButton(HWND parent, std::string_view name, int x, int y, Bitmap normal, Bitmap hot,
                       Bitmap pressed, std::function<void()> onClick);

// The changes below return false, and change nothing, when the window is not
// a control of the kind named (nullptr, another program's window, a label
// given to SetChecked); the lookups give an empty value then.

// Moves a control to another place within its parent (logical pixels).
bool SetGeometry(HWND control, Rect geometry);
// Makes a label show its text on one line, cut short with an ellipsis when
// it is longer than the label is wide, and bold or not.
bool SetOneLine(HWND label, bool bold);
// Changes a label's, link's, toggle's or selectable text's text.
bool SetText(HWND control, std::string_view text);
bool SetChecked(HWND toggle, bool checked);
bool IsChecked(HWND toggle);
// Shows a picture in a picture box; the empty bitmap clears it.
bool SetPicture(HWND pictureBox, Bitmap picture);
// Shows or hides any window (a control, a frame with its controls).
bool SetVisible(HWND window, bool visible);

// A picture button's current look (for tests).
ButtonLook CurrentLook(HWND button);
// The control named so among window's descendants, or nullptr.
HWND FindControl(HWND window, std::string_view name);
// The text a label or link label shows, as UTF-8.
std::string ControlText(HWND control);
// A control's place within its parent, in logical pixels, as it was made.
Rect Geometry(HWND control);
// The height in logical pixels that a label's text takes at the label's width
// with its font, line breaks and word wrapping; 0 for an empty text.
int TextHeight(HWND label);

}  // namespace clickvane::ui::win32
