// winprobe: starts a program as its debugger, and looks at its window from
// outside and drives it, as Windows itself sees and moves it; for the checks
// of the Windows build that run under Wine.
//
// usage: winprobe debug SECONDS PROGRAM
//   starts PROGRAM in its own folder, with no console (as from the Start
//   menu), and prints what it writes to the debugger output for SECONDS
//   seconds, a line "debug=TEXT" each; then leaves it running on its own.
//
// usage: winprobe hold SECONDS FILE
//   opens FILE sharing nothing, as a program that has it in use, prints
//   "held=yes" and keeps it so for SECONDS seconds.
//
// usage: winprobe TITLE ACTION...
//   describe       the window's style bits, client size and position, and
//                  whether it has an icon of its own
//   move X Y       moves the window's frame to X,Y on the screen
//   close          asks the window to close and waits for its program to end
//   end-session    ends the user's session as Windows does at logout: asks
//                  the program, tells it the session ends, then ends it
// The window is the visible top-level window titled TITLE; winprobe waits up
// to 20 s for it to appear. Each action prints key=value lines.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Search
{
    const char *title;
    HWND found;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM parameter)
{
    auto *search = reinterpret_cast<Search *>(parameter);
    char title[256];
    if (IsWindowVisible(window) && GetWindowTextA(window, title, sizeof title) > 0 &&
        std::strcmp(title, search->title) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND findWindow(const char *title)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        Search search = {title, nullptr};
        EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        Sleep(100);
    }
    return nullptr;
}

void describe(HWND window)
{
    const LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
    RECT client;
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    RECT frame;
    GetWindowRect(window, &frame);
    std::printf("client=%ldx%ld\n", client.right - client.left, client.bottom - client.top);
    std::printf("client-origin=%ld,%ld\n", origin.x, origin.y);
    std::printf("frame=%ld,%ld\n", frame.left, frame.top);
    std::printf("sizing-border=%s\n", (style & WS_THICKFRAME) ? "yes" : "no");
    std::printf("maximize-box=%s\n", (style & WS_MAXIMIZEBOX) ? "yes" : "no");
    std::printf("minimize-box=%s\n", (style & WS_MINIMIZEBOX) ? "yes" : "no");
    // An icon of the window's own would override its class's, which Qt takes
    // from the executable's IDI_ICON1.
    std::printf("own-icon=%s\n", SendMessageA(window, WM_GETICON, ICON_BIG, 0) ? "yes" : "no");
}

HANDLE windowProcess(HWND window)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                       processId);
}

bool waitForExit(HANDLE process)
{
    DWORD status = 0;
    const bool ended = WaitForSingleObject(process, 10000) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(process, &status);
    std::printf("exit=%s\n", ended ? std::to_string(status).c_str() : "none");
    CloseHandle(process);
    return ended;
}

// The text of a debug string the program wrote, read from its memory.
std::string debugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO &info)
{
    const std::size_t charSize = info.fUnicode ? sizeof(wchar_t) : 1;
    std::string bytes(info.nDebugStringLength * charSize, '\0');
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, info.lpDebugStringData, bytes.data(), bytes.size(), &read))
        return std::string();
    if (!info.fUnicode)
        return std::string(bytes.c_str());
    const auto *wide = reinterpret_cast<const wchar_t *>(bytes.data());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(length > 0 ? length : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
    return std::string(text.c_str());
}

int debugRun(int seconds, const char *program)
{
    std::string folder = program;
    folder.erase(folder.find_last_of("\\/") + 1);
    std::string commandLine = std::string("\"") + program + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessA(program, commandLine.data(), nullptr, nullptr, FALSE,
                        DEBUG_ONLY_THIS_PROCESS | DETACHED_PROCESS, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &started)) {
        std::fprintf(stderr, "winprobe: cannot start %s\n", program);
        return 1;
    }
    std::printf("pid=%lu\n", started.dwProcessId);
    std::fflush(stdout);
    const ULONGLONG end = GetTickCount64() + ULONGLONG(seconds) * 1000;
    bool running = true;
    while (running && GetTickCount64() < end) {
        DEBUG_EVENT event;
        if (!WaitForDebugEvent(&event, 100))
            continue;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            CloseHandle(event.u.LoadDll.hFile);
            break;
        case OUTPUT_DEBUG_STRING_EVENT: {
            std::string text = debugString(started.hProcess, event.u.DebugString);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            std::printf("debug=%s\n", text.c_str());
            std::fflush(stdout);
            break;
        }
        case EXCEPTION_DEBUG_EVENT:
            // The program handles its own exceptions; only the breakpoint a
            // debugger is given at the start is the debugger's.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            running = false;
            break;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    if (running) {
        DebugSetProcessKillOnExit(FALSE);
        DebugActiveProcessStop(started.dwProcessId);
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return running ? 0 : 1;
}

int hold(int seconds, const char *path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "winprobe: cannot open %s\n", path);
        return 1;
    }
    std::printf("held=yes\n");
    std::fflush(stdout);
    Sleep(DWORD(seconds) * 1000);
    CloseHandle(file);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: winprobe debug SECONDS PROGRAM | hold SECONDS FILE | TITLE ACTION...\n");
        return 2;
    }
    if (std::strcmp(argv[1], "debug") == 0 && argc == 4)
        return debugRun(std::atoi(argv[2]), argv[3]);
    if (std::strcmp(argv[1], "hold") == 0 && argc == 4)
        return hold(std::atoi(argv[2]), argv[3]);
    HWND window = findWindow(argv[1]);
    if (!window) {
        std::fprintf(stderr, "winprobe: no window titled %s\n", argv[1]);
        return 1;
    }
    for (int at = 2; at < argc; ++at) {
        const std::string action = argv[at];
        if (action == "describe") {
            describe(window);
        } else if (action == "move" && at + 2 < argc) {
            const int x = std::atoi(argv[++at]);
            const int y = std::atoi(argv[++at]);
            if (!SetWindowPos(window, nullptr, x, y, 0, 0,
                              SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
                return 1;
        } else if (action == "close") {
            HANDLE process = windowProcess(window);
            PostMessageA(window, WM_CLOSE, 0, 0);
            if (!waitForExit(process))
                return 1;
        } else if (action == "end-session") {
            HANDLE process = windowProcess(window);
            DWORD_PTR answer = 0;
            SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000,
                                &answer);
            std::printf("may-end=%s\n", answer ? "yes" : "no");
            SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000,
                                &answer);
            // Once every program has answered, the session ends and takes
            // the processes with it.
            TerminateProcess(process, 0);
            if (!waitForExit(process))
                return 1;
        } else {
            std::fprintf(stderr, "winprobe: cannot %s\n", action.c_str());
            return 2;
        }
    }
    return 0;
}
