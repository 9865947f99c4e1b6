// A small Windows program for the console test under Wine: it runs a program
// in a console of its own and reads back what that console shows.
//
//   win_console_reader.exe OUT PROGRAM [ARGS...]
//
// Makes a new console, starts PROGRAM in it and waits until the console shows
// a drawing of half blocks that has stopped growing.
// Then it writes OUT.txt (the console's lines as UTF-8) and OUT.pgm (the
// drawing as the console shows it: each character cell is one module wide and
// two tall, a half block showing the cell's text colour in its half and the
// background colour in the other), presses Ctrl+C in the console and waits for
// PROGRAM to end. Its exit status is PROGRAM's, 3 when PROGRAM did not end,
// 4 when no drawing appeared, 5 when the console or PROGRAM could not be made.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kModulePixels = 4;
constexpr int kMarginModules = 4;

struct Cell {
    wchar_t character = L' ';
    WORD attributes = 0;
};

std::string Utf8(const std::wstring& wide) {
    if (wide.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                        nullptr, nullptr);
    return text;
}

std::vector<std::vector<Cell>> ReadScreen(HANDLE console) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(console, &info))
        return {};
    std::vector<std::vector<Cell>> rows;
    const int width = info.dwSize.X;
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        std::vector<wchar_t> characters(static_cast<std::size_t>(width), L' ');
        std::vector<WORD> attributes(static_cast<std::size_t>(width), 0);
        DWORD read = 0;
        ReadConsoleOutputCharacterW(console, characters.data(), static_cast<DWORD>(width),
                                    COORD{0, y}, &read);
        ReadConsoleOutputAttribute(console, attributes.data(), static_cast<DWORD>(width),
                                   COORD{0, y}, &read);
        std::vector<Cell> row(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x) row[x] = Cell{characters[x], attributes[x]};
        rows.push_back(std::move(row));
    }
    return rows;
}

std::wstring TextOf(const std::vector<Cell>& row) {
    std::wstring text;
    for (const Cell& cell : row) text += cell.character;
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
}

bool IsBlock(wchar_t c) {
    return c == 0x2580 || c == 0x2584 || c == 0x2588;
}

bool HasBlock(const std::vector<Cell>& row) {
    for (const Cell& cell : row)
        if (IsBlock(cell.character))
            return true;
    return false;
}

// The grey level of one of the console's sixteen colours (its default palette).
int Grey(int colour) {
    if (colour == 7)
        return 192;
    if (colour == 8)
        return 128;
    const int level = (colour & 8) != 0 ? 255 : 128;
    const int r = (colour & 4) != 0 ? level : 0;
    const int g = (colour & 2) != 0 ? level : 0;
    const int b = (colour & 1) != 0 ? level : 0;
    return (r * 30 + g * 59 + b * 11) / 100;
}

// The rows of the drawing: the longest run of rows with half blocks.
std::vector<std::vector<Cell>> Drawing(const std::vector<std::vector<Cell>>& screen) {
    std::size_t bestStart = 0, bestLength = 0;
    for (std::size_t y = 0; y < screen.size();) {
        if (!HasBlock(screen[y])) {
            ++y;
            continue;
        }
        std::size_t start = y;
        while (y < screen.size() && HasBlock(screen[y])) ++y;
        if (y - start > bestLength) {
            bestStart = start;
            bestLength = y - start;
        }
    }
    return {screen.begin() + static_cast<std::ptrdiff_t>(bestStart),
            screen.begin() + static_cast<std::ptrdiff_t>(bestStart + bestLength)};
}

bool WritePicture(const std::string& file, const std::vector<std::vector<Cell>>& rows) {
    std::size_t first = rows[0].size(), last = 0;
    for (const auto& row : rows)
        for (std::size_t x = 0; x < row.size(); ++x)
            if (IsBlock(row[x].character)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    const int columns = static_cast<int>(last - first + 1);
    const int modulesWide = columns + 2 * kMarginModules;
    const int modulesHigh = static_cast<int>(rows.size()) * 2 + 2 * kMarginModules;
    const int background = Grey((rows[0][first].attributes >> 4) & 0xF);
    std::vector<unsigned char> modules(static_cast<std::size_t>(modulesWide) * modulesHigh,
                                       static_cast<unsigned char>(background));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (int x = 0; x < columns; ++x) {
            const Cell& cell = rows[y][first + static_cast<std::size_t>(x)];
            const int text = Grey(cell.attributes & 0xF);
            const int back = Grey((cell.attributes >> 4) & 0xF);
            int top = back, bottom = back;
            if (cell.character == 0x2588)
                top = bottom = text;
            else if (cell.character == 0x2580)
                top = text;
            else if (cell.character == 0x2584)
                bottom = text;
            const std::size_t at = static_cast<std::size_t>(kMarginModules + 2 * y) * modulesWide +
                                   static_cast<std::size_t>(kMarginModules + x);
            modules[at] = static_cast<unsigned char>(top);
            modules[at + static_cast<std::size_t>(modulesWide)] =
                static_cast<unsigned char>(bottom);
        }
    }
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr)
        return false;
    std::fprintf(out, "P5\n%d %d\n255\n", modulesWide * kModulePixels, modulesHigh * kModulePixels);
    for (int y = 0; y < modulesHigh * kModulePixels; ++y)
        for (int x = 0; x < modulesWide * kModulePixels; ++x)
            std::fputc(modules[static_cast<std::size_t>(y / kModulePixels) * modulesWide +
                               x / kModulePixels],
                       out);
    return std::fclose(out) == 0;
}

BOOL WINAPI Ignore(DWORD) {
    return TRUE;  // the Ctrl+C is for the program under test
}

std::wstring Quoted(const char* argument) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, argument, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length - 1 : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, argument, -1, wide.data(), length);
    return L"\"" + wide + L"\"";
}

}  // namespace

int main(int argc, char** argv) {
    const int first = 1;
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: win_console_reader OUT PROGRAM [ARGS...]\n");
        return 2;
    }
    const std::string out = argv[first];
    std::wstring command = Quoted(argv[first + 1]);
    for (int i = first + 2; i < argc; ++i) command += L" " + Quoted(argv[i]);

    FreeConsole();
    if (!AllocConsole())
        return 5;
    SetConsoleCtrlHandler(Ignore, TRUE);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE)
        return 5;
    SetConsoleScreenBufferSize(screen, COORD{100, 300});

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = screen;
    startup.hStdError = screen;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
        return 5;

    // Until the drawing has stopped growing for a second.
    std::vector<std::vector<Cell>> shown, drawing;
    std::size_t lastSize = 0;
    ULONGLONG steadySince = GetTickCount64();
    const ULONGLONG giveUp = GetTickCount64() + 90000;
    while (GetTickCount64() < giveUp) {
        if (WaitForSingleObject(process.hProcess, 200) == WAIT_OBJECT_0)
            break;
        shown = ReadScreen(screen);
        drawing = Drawing(shown);
        if (drawing.size() != lastSize) {
            lastSize = drawing.size();
            steadySince = GetTickCount64();
        } else if (lastSize >= 10 && GetTickCount64() - steadySince > 1000) {
            break;
        }
    }
    shown = ReadScreen(screen);
    drawing = Drawing(shown);
    if (std::FILE* text = std::fopen((out + ".txt").c_str(), "wb")) {
        for (const auto& row : shown) {
            const std::string line = Utf8(TextOf(row)) + "\n";
            std::fwrite(line.data(), 1, line.size(), text);
        }
        std::fclose(text);
    }
    const bool pictured = drawing.size() >= 10 && WritePicture(out + ".pgm", drawing);

    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    DWORD status = 3;
    if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &status);
    else
        TerminateProcess(process.hProcess, 3);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return pictured ? static_cast<int>(status) : 4;
}
