// Running the real readers (rsvg-convert, Ghostscript, libwmf, Inkscape,
// headless chromium) and zbarimg from tests. Commands are built from paths
// the tests make themselves; every output goes to a private temporary folder.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qr/present/export.h"
#include "tests/support/scratch_dir.h"

namespace clickvane::render {

inline std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char ch : text) {
        if (ch == '\'')
            out += "'\\''";
        else
            out += ch;
    }
    return out + "'";
}

class TempDir : public clickvane::testsupport::ScratchDir {
  public:
    TempDir() : ScratchDir("render") {}
};

// Exit status of a shell command; -1 when it did not exit normally.
inline int Run(const std::string& command) {
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What zbarimg reads in the picture, without its final line feed; empty when
// it finds nothing.
inline std::string Scan(const std::string& picture) {
    FILE* pipe = popen(("zbarimg --raw -q " + Quote(picture) + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

inline std::string RsvgCommand(const std::string& in, const std::string& out) {
    return "rsvg-convert -o " + Quote(out) + " " + Quote(in);
}

// Chromium must not reach the network: a dead loopback proxy catches anything
// the flags do not switch off.
inline std::string ChromiumScreenshot(const std::string& page, const std::string& out, int size,
                                      const std::string& scratch) {
    return "chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run "
           "--disable-background-networking --disable-component-update --disable-sync "
           "--disable-default-apps --dns-prefetch-disable "
           "--proxy-server=127.0.0.1:9 --proxy-bypass-list='<-loopback>' --user-data-dir=" +
           Quote(scratch + "/chromium") + " --window-size=" + std::to_string(size) + "," +
           std::to_string(size) + " --screenshot=" + Quote(out) + " " + Quote("file://" + page) +
           " >/dev/null 2>&1";
}

struct ReaderCase {
    const char* name;
    int format;
    const char* extension;
    // in, out, symbol width and height in modules, scratch folder
    std::string (*command)(const std::string&, const std::string&, int, int, const std::string&);

    std::string Command(const std::string& in, const std::string& out, int w, int h,
                        const std::string& scratch) const {
        return command(in, out, w, h, scratch);
    }
};

inline std::string GhostscriptCommand(const std::string& in, const std::string& out, int w, int h,
                                      const std::string&) {
    // The programs draw one point per module from the origin: a page of
    // exactly that size at 360 dpi gives five pixels per module.
    return "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r360 -dDEVICEWIDTHPOINTS=" +
           std::to_string(w) + " -dDEVICEHEIGHTPOINTS=" + std::to_string(h) +
           " -dFIXEDMEDIA -sOutputFile=" + Quote(out) + " " + Quote(in) + " 2>&1";
}

inline std::vector<ReaderCase> VectorReaders() {
    return {
        {"rsvg-convert", kVectorSvg, "svg",
         [](const std::string& in, const std::string& out, int, int, const std::string&) {
             return RsvgCommand(in, out);
         }},
        {"ghostscript-ps", kVectorPostScript, "ps", GhostscriptCommand},
        {"ghostscript-eps", kVectorEps, "eps", GhostscriptCommand},
        {"wmf2gd", kVectorWmf, "wmf",
         [](const std::string& in, const std::string& out, int, int, const std::string&) {
             return "wmf2gd --maxwidth=370 --maxheight=370 --maxpect -t png -o " + Quote(out) +
                    " " + Quote(in) + " >/dev/null 2>&1";
         }},
        {"inkscape-emf", kVectorEmf, "emf",
         [](const std::string& in, const std::string& out, int w, int, const std::string& scratch) {
             // Inkscape antialiases the seams between neighbouring module
             // rectangles; at a whole number of pixels per unit (the drawing
             // is w + 1 units wide) they stay faint enough to scan. It keeps
             // preferences under HOME: give it the scratch folder.
             return "HOME=" + Quote(scratch) + " inkscape " + Quote(in) +
                    " --export-type=png --export-width=" + std::to_string((w + 1) * 10) +
                    " --export-filename=" + Quote(out) + " >/dev/null 2>&1";
         }},
    };
}

}  // namespace clickvane::render
