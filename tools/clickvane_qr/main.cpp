// clickvane-qr: the command-line front end of the QR encoder.
#include <cstdio>
#include <string>
#include <vector>

#include "qr/encode/qr_encoder.h"
#include "tools/clickvane_qr/options.h"
#include "tools/clickvane_qr/output.h"
#include "tools/clickvane_qr/payload_commands.h"
#include "tools/clickvane_qr/process_io.h"
#include "tools/clickvane_qr/text_input.h"

namespace clickvane::qrtool {
namespace {

// Returned when the command line was accepted but the input, the encoding or the output failed.
// Scripts can tell this from status 2, which means that the command line itself was refused.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Fail(const std::string& message) {
    std::fprintf(stderr, "clickvane-qr: %s\n", message.c_str());
    return kExitFailure;
}

// Describes the symbol the encoder currently holds, so call it only after BuildSymbol has
// succeeded.
std::string InfoLine(const QrEncoder& e) {
    std::string line = "version=" + std::to_string(e.symbolVersion()) +
                       " level=" + EccLevelLetter(e.symbolLevel()) +
                       " mask=" + std::to_string(e.symbolMask()) +
                       " size=" + std::to_string(e.symbolSize()) +
                       " bits=" + std::to_string(e.dataBits()) + " segments=";
    bool first = true;
    for (const QrSegment& s : e.segments()) {
        // Entries have the form mode:count, with a comma before each one but the first. An empty
        // segment list leaves a bare "segments=" at the end of the line.
        line +=
            (first ? "" : ",") + std::string(QrModeName(s.mode)) + ":" + std::to_string(s.count);
        first = false;
    }
    return line;
}

// The flush is part of the check because fwrite may only fill the stream's buffer; a full disk can
// first show up when the buffer is written out.
bool WriteAll(std::FILE* stream, const std::string& data) {
    return std::fwrite(data.data(), 1, data.size(), stream) == data.size() &&
           std::fflush(stream) == 0;
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "clickvane-qr: %s\nTry 'clickvane-qr --help'.\n", message.c_str());
    return kExitUsage;
}

// Works in a fixed order: parse, answer the requests that need no symbol, read, convert to bytes,
// encode, render, write. A failing step returns its exit status at once, so no later step runs on
// incomplete data.
int Run(const std::vector<std::string>& args) {
    // A payload subcommand builds the text from its own options and leaves
    // the rest to the usual parser.
    const PayloadCommand payload = ParsePayloadCommand(args);
    if (payload.matched && !payload.ok) {
        return UsageError(payload.error);
    }
    if (payload.matched && payload.help) {
        std::fputs(payload.text.c_str(), stdout);
        return 0;
    }
    // With a subcommand, the parser sees only the arguments that ParsePayloadCommand left over, so
    // the ordinary options still work beside it.
    ParseResult parsed = ParseOptions(payload.matched ? payload.rest : args);
    if (!parsed.ok) {
        return UsageError(parsed.error);
    }
    Options& options = parsed.options;
    // Help and version requests skip this block, so they are answered below even when a stray TEXT
    // is present.
    if (payload.matched && !options.help && !options.showVersion) {
        if (options.text.has_value()) {
            return UsageError(args[0] + " builds the text itself: unexpected argument '" +
                              *options.text + "'");
        }
        // Prints the built text and stops before any encoding takes place.
        if (payload.printPayload) {
            return WriteAll(stdout, payload.text + "\n") ? 0 : Fail("cannot write standard output");
        }
        options.text = payload.text;
    }
    // Answered before standard input is read; otherwise --help without TEXT would wait for input.
    if (options.help) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    if (options.showVersion) {
        std::printf("clickvane-qr %s\n", CLICKVANE_VERSION);
        return 0;
    }

    std::string input;
    const bool fromArgument = options.text.has_value() && *options.text != "-";
    if (fromArgument) {
        input = *options.text;
    } else {
        switch (ReadAll(stdin, input)) {
            case ReadResult::kOk:
                break;
            case ReadResult::kError:
                return Fail("cannot read standard input");
            case ReadResult::kTooLong:
                return Fail("standard input is longer than " + std::to_string(kMaxInputBytes) +
                            " bytes (a symbol holds at most 7089 characters)");
        }
    }
    std::string bytes;
    if (options.localCodepage) {
        bytes = std::move(input);
    } else {
        std::string error;
        // Text from the command line has already passed through ArgumentsAsUtf8 in main, while
        // standard input arrives as raw bytes, hence the two converters.
        if (!(fromArgument ? ArgumentTextToUtf8(input, bytes, error)
                           : LocaleTextToUtf8(input, bytes, error))) {
            return Fail(error);
        }
    }

    QrEncoder encoder;
    // Kanji mode is for Shift JIS bytes; converted text is UTF-8.
    encoder.SetKanjiMode(options.localCodepage);
    // The span only borrows the contents of bytes, which must therefore stay unchanged while the
    // symbol is built.
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()),
                                        bytes.size());
    if (!encoder.BuildSymbol(data, options.version, options.level, options.mask, std::nullopt,
                             std::nullopt, options.leftMargin, options.topMargin,
                             options.rightMargin, options.bottomMargin)) {
        const std::string level(1, EccLevelLetter(options.level));
        if (options.version == 0) {
            return Fail("data do not fit (" + std::to_string(bytes.size()) +
                        " bytes): too long for every version up to 40 at level " + level);
        }
        return Fail("data do not fit (" + std::to_string(bytes.size()) + " bytes) in version " +
                    std::to_string(options.version) + " at level " + level);
    }

    const OutputType* type = FindOutputType(options.type);
    // Tested before rendering, so that a refused run does not spend time drawing. Naming a file
    // with -o skips the terminal test altogether.
    if (type != nullptr && type->binary && !options.outputFile.has_value() &&
        StandardOutputIsTerminal()) {
        return Fail("a " + options.type + " picture is binary: give -o FILE or use a pipe");
    }
    Options renderOptions = options;
    renderOptions.data = bytes;
    std::string out;
    std::string error;
    // The null test comes first and keeps Render from being called through a null pointer.
    if (type == nullptr || !type->Render(encoder, renderOptions, out, error)) {
        return Fail(type == nullptr ? "unknown output type" : error);
    }
    // The file is opened only once rendering has succeeded, so a failed render leaves an existing
    // file of that name untouched.
    if (options.outputFile.has_value()) {
        std::FILE* file = OpenForWriting(*options.outputFile);
        if (file == nullptr) {
            return Fail("cannot open " + *options.outputFile + " for writing");
        }
        const bool written = WriteAll(file, out);
        // fclose stands first in the condition so that the file is closed even after a failed
        // write; its own result counts too, since closing can report a late write error.
        if (std::fclose(file) != 0 || !written) {
            return Fail("cannot write " + *options.outputFile);
        }
    } else if (!WriteAll(stdout, out)) {
        return Fail("cannot write standard output");
    }
    if (options.info) {
        std::fprintf(stderr, "%s\n", InfoLine(encoder).c_str());
    }
    return 0;
}

}  // namespace
}  // namespace clickvane::qrtool

// The locale is chosen only when a text needs converting (LocaleTextToUtf8):
// most runs never load it, and numbers in the outputs keep the C form.
int main(int argc, char** argv) {
    // Must come before Run, which reads and writes these streams.
    clickvane::qrtool::PrepareStandardStreams();
    return clickvane::qrtool::Run(clickvane::qrtool::ArgumentsAsUtf8(argc, argv));
}
