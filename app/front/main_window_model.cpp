/*
 * Decides what the main window shows in each state, without touching a control, timer or socket.
 * Started builds a fresh Screen from the start's result, and Connected, Disconnecting and
 * ToggleCode then alter that same Screen, so what they leave alone carries over. The key status is
 * kept outside the Screen and put back at every start. Two further sets of flags order the
 * closing: busy and a remembered request, then clean-up begun and closed.
 */
#include "app/front/main_window_model.h"

#include <cstdio>

#include "app/front/start_failure.h"
#include "res/resources.h"

namespace clickvane {

// What shows before the first start: neither code nor picture, and the ordinary scan hint, because
// a backend not yet known is empty and not "none".
MainWindowModel::MainWindowModel() {
    screen_.title = mainwindow::kFormCaption;
    screen_.scanHintText = ScanHintText();
    screen_.status = Texts().connectedText;
    screen_.showCodeText = Texts().showCodeAgain;
}

std::string MainWindowModel::ScanHintText() const {
    if (keyBackend_ != "none")
        return std::string(Texts().scanHint);
    std::string text(Texts().noKeys);
    // Each refusal goes on a line of its own under the message that no keys can be pressed.
    for (const std::string& refusal : keyRefusals_) text += "\r\n" + refusal;
    return text;
}

const MainWindowModel::Screen& MainWindowModel::Started(const StartupResult& result) {
    const WindowTexts& texts = Texts();
    codeShownConnected_ = false;
    // Starting from a blank Screen drops the old address, reason and connected hints, so a later
    // outcome cannot show leftovers of an earlier one.
    screen_ = Screen{};
    screen_.title = mainwindow::kCaption;
    screen_.scanHintText = ScanHintText();
    screen_.scanHintWarns = keyBackend_ == "none";
    screen_.status = texts.connectedText;
    screen_.showCodeText = texts.showCodeAgain;
    if (!result.serverStarted) {
        // The reason in the window, and no code: a code would lead the phone
        // to whatever else answers on that port.
        screen_.reason = input::ComposeMessage(texts.programError, {DescribeStartFailure(result)});
        std::fprintf(stderr, "%s\n", screen_.reason.c_str());
        screen_.scanHint = false;
        // A failed start shares this state with a missing network; the filled reason and watching
        // left false tell them apart.
        state_ = State::NoNetwork;
        return screen_;
    }
    if (result.noNetwork) {
        screen_.picture = texts.noNetworkPicture;
        state_ = State::NoNetwork;
    } else {
        screen_.code = true;
        screen_.address = result.addressText;
        state_ = State::Scan;
    }
    // Reached with and without a network: both are watched, while the failed start returned above.
    screen_.watching = true;
    return screen_;
}

// Changes the Screen that Started built, so its title and address remain. The code is put away and
// the show-code button appears in its place.
const MainWindowModel::Screen& MainWindowModel::Connected() {
    state_ = State::Connected;
    codeShownConnected_ = false;
    screen_.code = false;
    screen_.picture = res::kConnected;
    screen_.scanHint = false;
    screen_.controlHint = true;
    screen_.showCode = true;
    screen_.showCodeText = Texts().showCodeAgain;
    screen_.watching = false;
    return screen_;
}

// The state itself is left as it was; the Started that follows sets the new one.
const MainWindowModel::Screen& MainWindowModel::Disconnecting() {
    screen_.code = false;
    screen_.picture = res::kDisconnected;
    screen_.showCode = false;
    screen_.status = Texts().disconnectingText;
    return screen_;
}

bool MainWindowModel::ToggleCode() {
    if (state_ != State::Connected)
        return false;
    // Code and picture take turns: the first call shows the code, empties the picture and offers
    // to hide it, the second undoes this.
    codeShownConnected_ = !codeShownConnected_;
    screen_.code = codeShownConnected_;
    screen_.picture = codeShownConnected_ ? std::string_view() : std::string_view(res::kConnected);
    screen_.showCodeText = codeShownConnected_ ? Texts().hideCodeAgain : Texts().showCodeAgain;
    return true;
}

bool MainWindowModel::MayClose() {
    if (busy_) {
        closeRequested_ = true;
        return false;
    }
    // Forgets an earlier request, since this close fulfils it; otherwise CloseWaiting would ask
    // for a second one.
    closeRequested_ = false;
    return true;
}

bool MainWindowModel::BeginCleanup() {
    if (cleanedUp_)
        return false;
    // Set when the clean-up begins, whereas closed_ is set by the caller once it is over.
    cleanedUp_ = true;
    return true;
}

void MainWindowModel::SetKeyStatus(std::string_view backend,
                                   const std::vector<std::string>& refusals) {
    keyBackend_ = std::string(backend);
    keyRefusals_ = refusals;
    // The current Screen is updated as well, so the hint is right without waiting for the next
    // start.
    screen_.scanHintText = ScanHintText();
    screen_.scanHintWarns = keyBackend_ == "none";
}

std::vector<std::string> MainWindowModel::KeyStatusLines() const {
    std::vector<std::string> lines;
    if (keyBackend_.empty())
        return lines;
    lines.push_back(std::string(Texts().keyBackend) + keyBackend_);
    lines.insert(lines.end(), keyRefusals_.begin(), keyRefusals_.end());
    return lines;
}

std::optional<MainWindowModel::KeyTargetLine> MainWindowModel::KeyTargetChanged(
    const std::optional<os::KeyTarget>& target) {
    // Nothing returned means no redraw. A target that becomes unknown is a change and returns a
    // line with empty text, which clears the old words.
    if (target == shownTarget_)
        return std::nullopt;
    shownTarget_ = target;
    KeyTargetLine line;
    if (target && target->own) {
        line.text = std::string(Texts().clickYourSlideShow);
        line.own = true;
    } else if (target) {
        line.text = input::ComposeMessage(
            Texts().keysGoTo,
            {target->title.empty() ? std::string(Texts().untitledWindow) : target->title});
    }
    return line;
}

std::string_view KeyPairMenuText(input::KeyPair pair) {
    switch (pair) {
        case input::KeyPair::LeftRight:
            return Texts().keyPairLeftRight;
        case input::KeyPair::PageUpPageDown:
            return Texts().keyPairPageUpPageDown;
        // An unexpected value is named as Up/Down here, whereas KeyPairTitle returns an empty text
        // for it.
        default:
            return Texts().keyPairUpDown;
    }
}

}  // namespace clickvane
