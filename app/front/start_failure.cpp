/*
 * Turns the result of a start into the text to report. The recorded reason picks the message, and
 * a refused port is sorted further by what the system's listen error means. Nothing is changed.
 */
#include "app/front/start_failure.h"

#include "app/front/window_texts.h"
#include "platform/os/os.h"

namespace clickvane {

std::string DescribeStartFailure(const StartupResult& result) {
    const WindowTexts& texts = Texts();
    std::string port = std::to_string(result.port);
    switch (result.why) {
        case StartFailure::None:
            // A started server yields an empty string; otherwise the recorded failure text is
            // passed on unchanged.
            return result.serverStarted ? std::string() : result.failure;
        case StartFailure::NoSecret:
            return std::string(texts.noPairingSecret);
        case StartFailure::PicturesNotWritten:
            return input::ComposeMessage(texts.picturesNotWritten, {result.pictureFolder});
        case StartFailure::NoFreePort:
            return input::ComposeMessage(texts.noFreePort, {std::to_string(result.attempts), port});
        case StartFailure::PortRefused:
            switch (os::ListenRefusalOf(result.listenError)) {
                case os::ListenRefusal::InUse:
                    return input::ComposeMessage(texts.portInUse, {port});
                case os::ListenRefusal::NeedsPrivilege:
                    return input::ComposeMessage(texts.portNeedsPrivilege, {port});
                case os::ListenRefusal::Other:
                    return input::ComposeMessage(texts.portRefused,
                                                 {port, os::SystemErrorText(result.listenError)});
                case os::ListenRefusal::None:
                    // The error number names no refusal here, so the recorded failure fills the
                    // place of the system's error text.
                    return input::ComposeMessage(texts.portRefused, {port, result.failure});
            }
    }
    // Reached only by a value that matches no case above.
    return result.failure;
}

}  // namespace clickvane
