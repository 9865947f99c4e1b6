// The Linux key backends: names, the refusals of XTest and uinput, and the
// automatic choice for each combination of session, display and device.
#include "platform/input/key_injector.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/scoped_env.h"

namespace clickvane::input {
namespace {

using testsupport::EnvOverride;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ParseKeyBackend, KnowsTheFourNamesExactly) {
    EXPECT_EQ(ParseKeyBackend("portal"), KeyBackend::Portal);
    EXPECT_EQ(ParseKeyBackend("xtest"), KeyBackend::XTest);
    EXPECT_EQ(ParseKeyBackend("uinput"), KeyBackend::Uinput);
    EXPECT_EQ(ParseKeyBackend("print"), KeyBackend::Print);
    // Matching is exact: a change of case, a trailing space, a prefix and the empty string all
    // give nullopt. "sendinput" is refused here too, although KeyBackend has a SendInput value.
    for (const char* bad : {"", "XTEST", "x", "print ", "recording", "sendinput", "none", "Portal"})
        EXPECT_EQ(ParseKeyBackend(bad), std::nullopt) << bad;
    EXPECT_EQ(KeyBackendNames(), "portal, xtest, uinput or print");
}

TEST(OpenUinput, ExplainsWhyADeviceCannotBeUsed) {
    std::string why;
    EXPECT_EQ(OpenUinput(why, "/nonexistent/uinput"), nullptr);
    EXPECT_TRUE(Contains(why, "/nonexistent/uinput")) << why;
    // The reason has to carry the system's own error text as well as the path, so a missing device
    // can be told from one that may not be opened.
    EXPECT_TRUE(Contains(why, "No such file")) << why;
    // A writable file that is not the uinput device refuses the ioctls.
    char path[] = "/tmp/cv-uinput-XXXXXX";
    // mkstemp writes the final name over the X's, so path must be a writable array and not a
    // string literal. It also creates the file, which lets OpenUinput get past opening it and fail
    // at the later step.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Emptied so that the check below can only be met by text from the second attempt.
    why.clear();
    EXPECT_EQ(OpenUinput(why, path), nullptr);
    EXPECT_TRUE(Contains(why, "virtual keyboard")) << why;
    close(fd);
    unlink(path);
}

TEST(OpenXTest, ExplainsAMissingOrUnreachableDisplay) {
    std::string why;
    {
        // A null value stands for an unset variable. The braces end this override's lifetime
        // before the next block sets DISPLAY again.
        EnvOverride display("DISPLAY", nullptr);
        EXPECT_EQ(OpenXTest(why), nullptr);
        EXPECT_EQ(why, "DISPLAY is not set");
    }
    {
        // The test relies on no X server answering as display 9876. The reason must quote the
        // display that was tried.
        EnvOverride display("DISPLAY", ":9876");
        EXPECT_EQ(OpenXTest(why), nullptr);
        EXPECT_EQ(why, "cannot open X display :9876");
    }
}

TEST(AutomaticKeyBackends, PortalFirstOnWaylandXTestFirstElsewhere) {
    EXPECT_EQ(AutomaticKeyBackends(true),
              (std::vector<KeyBackend>{KeyBackend::Portal, KeyBackend::Uinput, KeyBackend::XTest}));
    EXPECT_EQ(AutomaticKeyBackends(false),
              (std::vector<KeyBackend>{KeyBackend::XTest, KeyBackend::Uinput}));
}

// A machine described by a row of the table below: which backends would open.
// The opener is a plain function, so the row is read from here.
struct Machine {
    bool portalGrants = false;    // a portal on the session bus that grants a keyboard
    bool xServerAnswers = false;  // the X server named by DISPLAY answers, with XTEST
    bool uinputWritable = false;  // /dev/uinput may be opened for writing
};
Machine machine;
// Backends in the order OpenOnMachine was asked for them. It outlives a table row, so each row
// must clear it before choosing.
std::vector<KeyBackend> opened;

// Stands in for a real injector and presses nothing. Its name comes from the backend it was opened
// for, which is how the table test learns which one was chosen.
class FakeKeyInjector : public KeyInjector {
  public:
    explicit FakeKeyInjector(KeyBackend backend) : backend_(backend) {}
    std::string_view Name() const override { return KeyBackendName(backend_); }
    bool PressKey(int) override { return true; }

  private:
    KeyBackend backend_;
};

// Plays the opener for ChooseKeyBackend: it notes the request, then answers from the current
// machine row and the DISPLAY set for that row. The reason is filled in before the outcome is
// known and cleared again on success.
std::unique_ptr<KeyInjector> OpenOnMachine(KeyBackend backend, const KeyBackendPlaces& places,
                                           std::string& whyNot) {
    opened.push_back(backend);
    const char* display = std::getenv("DISPLAY");
    bool works = false;
    switch (backend) {
        case KeyBackend::Portal:
            works = machine.portalGrants;
            whyNot = "no portal";
            break;
        case KeyBackend::XTest:
            // An empty DISPLAY counts as unset. The null check must come first, since display[0]
            // may not be read through a null pointer.
            works = display != nullptr && display[0] != '\0' && machine.xServerAnswers;
            whyNot =
                display == nullptr || display[0] == '\0' ? "DISPLAY is not set" : "no X server";
            break;
        case KeyBackend::Uinput:
            works = machine.uinputWritable;
            whyNot = "cannot open " + places.uinputPath;
            break;
        case KeyBackend::Print:
            // Print opens on every machine, so a choice that fell back to it unasked would return
            // an injector and fail the rows that expect none.
            works = true;
            break;
        case KeyBackend::SendInput:
            break;
    }
    if (!works)
        return nullptr;
    whyNot.clear();
    return std::make_unique<FakeKeyInjector>(backend);
}

TEST(ChooseKeyBackend, TableOfSessionsDisplaysAndDevices) {
    struct Row {
        const char* wayland;
        const char* display;
        Machine machine;
        const char* chosen;  // "" when none can press keys
        // Expected refusals in the order tried, each as "name: reason". Backends after the chosen
        // one do not appear.
        std::vector<std::string> refusals;
    } rows[] = {
        // Wayland sessions: the portal first, then uinput, then XTest through Xwayland.
        {"wayland-0", nullptr, {true, false, false}, "portal", {}},
        {"wayland-0", ":0", {true, true, true}, "portal", {}},
        {"wayland-0", nullptr, {false, false, true}, "uinput", {"portal: no portal"}},
        {"wayland-0", ":0", {false, true, true}, "uinput", {"portal: no portal"}},
        {"wayland-0",
         ":0",
         {false, true, false},
         "xtest",
         {"portal: no portal", "uinput: cannot open /dev/uinput"}},
        {"wayland-0",
         nullptr,
         {false, true, false},
         "",
         {"portal: no portal", "uinput: cannot open /dev/uinput", "xtest: DISPLAY is not set"}},
        // X11 sessions and consoles: XTest, then uinput; the portal is not asked.
        {nullptr, ":0", {true, true, true}, "xtest", {}},
        {nullptr, ":0", {false, false, true}, "uinput", {"xtest: no X server"}},
        {"", ":0", {false, false, true}, "uinput", {"xtest: no X server"}},
        {nullptr, nullptr, {true, false, true}, "uinput", {"xtest: DISPLAY is not set"}},
        {nullptr,
         nullptr,
         {true, true, false},
         "",
         {"xtest: DISPLAY is not set", "uinput: cannot open /dev/uinput"}},
        {nullptr,
         ":0",
         {false, false, false},
         "",
         {"xtest: no X server", "uinput: cannot open /dev/uinput"}},
    };
    for (const Row& row : rows) {
        EnvOverride wayland("WAYLAND_DISPLAY", row.wayland);
        EnvOverride display("DISPLAY", row.display);
        // The row must be in place before ChooseKeyBackend runs, because the opener reads it from
        // the global.
        machine = row.machine;
        opened.clear();
        std::string label = std::string("WAYLAND_DISPLAY=") +
                            (row.wayland ? row.wayland : "(unset)") +
                            " DISPLAY=" + (row.display ? row.display : "(unset)") +
                            " portal=" + std::to_string(row.machine.portalGrants) +
                            " x=" + std::to_string(row.machine.xServerAnswers) +
                            " uinput=" + std::to_string(row.machine.uinputWritable);
        // nullopt asks for the automatic choice. For "wayland-0", ":0" and {false, true, false},
        // portal and uinput are refused in turn and XTest opens, which leaves two refusals and the
        // name "xtest".
        auto choice = ChooseKeyBackend(std::nullopt, {}, &OpenOnMachine);
        // Comparing whole vectors checks order and count too, so a backend that was wrongly tried
        // and refused fails the row.
        EXPECT_EQ(choice.refusals, row.refusals) << label;
        for (KeyBackend backend : opened) EXPECT_NE(backend, KeyBackend::Print) << label;
        if (row.chosen[0] != '\0') {
            // ASSERT rather than EXPECT, because the next line dereferences the injector.
            ASSERT_NE(choice.injector, nullptr) << label;
            EXPECT_EQ(choice.injector->Name(), row.chosen) << label;
            // rfind with position 0 can match only at the start, so this is a "starts with" test.
            EXPECT_EQ(choice.report.rfind("keys: " + std::string(row.chosen), 0), 0u)
                << label << ": " << choice.report;
            for (const std::string& refusal : row.refusals)
                EXPECT_TRUE(Contains(choice.report, refusal)) << label << ": " << choice.report;
            // An empty WAYLAND_DISPLAY is treated as no Wayland session, like an unset one.
            bool xtestOnWayland = row.wayland != nullptr && row.wayland[0] != '\0' &&
                                  std::string(row.chosen) == "xtest";
            // Comparing the two booleans demands the warning when XTest is chosen on Wayland and
            // forbids it in the other rows that choose a backend.
            EXPECT_EQ(Contains(choice.report, "XTest reaches only X programs"), xtestOnWayland)
                << label << ": " << choice.report;
        } else {
            EXPECT_EQ(choice.injector, nullptr) << label;
            EXPECT_TRUE(Contains(choice.report, "no key can be pressed"))
                << label << ": " << choice.report;
            for (const std::string& refusal : row.refusals)
                EXPECT_TRUE(Contains(choice.report, refusal)) << label << ": " << choice.report;
        }
    }
}

// Asking for a backend by name turns off the fallback: a refusal leaves the injector null and
// nothing else is tried. The overrides and the path point at places that do not exist, so the real
// openers fail whatever the machine offers.
TEST(ChooseKeyBackend, AnAskedBackendIsThatOneOrNone) {
    EnvOverride display("DISPLAY", nullptr);
    EnvOverride bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    KeyBackendPlaces places;
    places.uinputPath = "/nonexistent/uinput";
    auto xtest = ChooseKeyBackend(KeyBackend::XTest, places);
    EXPECT_EQ(xtest.injector, nullptr);
    EXPECT_TRUE(Contains(xtest.report, "DISPLAY is not set")) << xtest.report;
    // Exactly one refusal shows that no second backend was tried.
    EXPECT_EQ(xtest.refusals, std::vector<std::string>{"xtest: DISPLAY is not set"});
    auto uinput = ChooseKeyBackend(KeyBackend::Uinput, places);
    EXPECT_EQ(uinput.injector, nullptr);
    EXPECT_TRUE(Contains(uinput.report, "/nonexistent/uinput")) << uinput.report;
    auto portal = ChooseKeyBackend(KeyBackend::Portal, places);
    EXPECT_EQ(portal.injector, nullptr);
    EXPECT_TRUE(Contains(portal.report, "the asked backend is not available")) << portal.report;
    auto sendInput = ChooseKeyBackend(KeyBackend::SendInput, places);
    EXPECT_EQ(sendInput.injector, nullptr);
    EXPECT_TRUE(Contains(sendInput.report, "only on Windows")) << sendInput.report;
    auto print = ChooseKeyBackend(KeyBackend::Print, places);
    ASSERT_NE(print.injector, nullptr);
    EXPECT_EQ(print.injector->Name(), "print");
    // Print is given when it is named, and the report says that it was asked for.
    EXPECT_EQ(print.report, "keys: print (as asked)");
}

// The real openers on this machine with nothing to press keys through: each
// refusal names its cause, and print is not taken unasked.
TEST(ChooseKeyBackend, RealOpenersSayWhyEachRefused) {
    EnvOverride display("DISPLAY", ":9876");
    EnvOverride bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    KeyBackendPlaces places;
    places.uinputPath = "/nonexistent/uinput";
    // The cast gives both list elements the type const char*. A bare nullptr beside a string
    // literal would leave the loop's list type undeducible.
    for (const char* wayland : {static_cast<const char*>(nullptr), "wayland-0"}) {
        EnvOverride session("WAYLAND_DISPLAY", wayland);
        auto choice = ChooseKeyBackend(std::nullopt, places);
        EXPECT_EQ(choice.injector, nullptr);
        // Three refusals on Wayland (portal, uinput, xtest) and two elsewhere (xtest, uinput), one
        // for each entry of the automatic list.
        ASSERT_EQ(choice.refusals.size(), wayland ? 3u : 2u) << choice.report;
        EXPECT_TRUE(Contains(choice.report, "no key can be pressed")) << choice.report;
        EXPECT_TRUE(Contains(choice.report, "xtest: cannot open X display :9876")) << choice.report;
        EXPECT_TRUE(Contains(choice.report, "uinput: cannot open /nonexistent/uinput"))
            << choice.report;
        // The portal's refusal must be reported on Wayland and be absent elsewhere, where the
        // portal is not asked.
        EXPECT_EQ(Contains(choice.report, "portal: "), wayland != nullptr) << choice.report;
    }
}

}  // namespace
}  // namespace clickvane::input
