// The debug console of a windowed program: it has no standard output at first; afterwards
// standard output and error go, each line at once and in UTF-8, to a console of its own. Built as
// a program of its own with the windows subsystem, as Kelvora is; run alone, since it rebinds
// both streams (GoogleTest's own report goes to that console too: the result is in the exit
// status and the XML report).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kelvora/platform/debug_console.h"
#include "kelvora/platform/standard_streams.h"

namespace platform = kelvora::platform;

namespace {

// The console's first `rows` lines, blanks at their ends removed.
std::vector<std::wstring> console_rows(int rows) {
    const HANDLE screen =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    std::vector<std::wstring> out;
    if (screen == INVALID_HANDLE_VALUE)
        return out;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (::GetConsoleScreenBufferInfo(screen, &info)) {
        for (SHORT y = 0; y < rows; ++y) {
            std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
            DWORD read = 0;
            ::ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()),
                                          COORD{0, y}, &read);
            row.resize(read);
            row.erase(row.find_last_not_of(L' ') + 1);
            out.push_back(row);
        }
    }
    ::CloseHandle(screen);
    return out;
}

}  // namespace

TEST(WinDebugConsole, StandardOutputAndErrorGoToANewConsoleInUtf8) {
    ASSERT_FALSE(platform::stdout_is_terminal());  // a windowed program starts without one
    platform::open_debug_console();
    EXPECT_TRUE(platform::stdout_is_terminal());

    // Each line is in the console as soon as it is written, with no flush.
    std::fputs("output line Zo\xC3\xAB\n", stdout);
    std::fputs("error line\n", stderr);
    const auto rows = console_rows(3);

    // GoogleTest writes to the console from here on; the checks end up in the XML report.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], L"output line Zo\u00EB");
    EXPECT_EQ(rows[1], L"error line");
    EXPECT_EQ(rows[2], L"");
}
