// The floor the Windows remote is measured against: no toolkit at all. A bare
// Win32 window with the panel's client size, and every 10 s the remote's
// three status queries POSTed over a plain socket, their replies read and
// thrown away.
// usage: zonedial-win32floor IPV4_ADDRESS
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <string>

namespace {

const char *const queries[] = {
    "<YAMAHA_AV cmd=\"GET\"><System><Power_Control><Power>GetParam</Power></Power_Control>"
    "</System></YAMAHA_AV>",
    "<YAMAHA_AV cmd=\"GET\"><Main_Zone><Volume><Lvl>GetParam</Lvl></Volume></Main_Zone>"
    "</YAMAHA_AV>",
    "<YAMAHA_AV cmd=\"GET\"><Main_Zone><Input><Input_Sel>GetParam</Input_Sel></Input>"
    "</Main_Zone></YAMAHA_AV>",
};

// main() fills both once, before the first poll(): receiver for connect(), host as the text of the
// Host header.
sockaddr_in receiver{};
std::string host;

// Runs one query over a connection of its own and blocks until that ends. When no socket or
// connection can be had, the query is dropped silently and the next poll() tries again.
void post(const char *document)
{
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return;
    if (connect(s, reinterpret_cast<const sockaddr *>(&receiver), sizeof receiver) == 0) {
        const std::string body = document;
        const std::string request =
            "POST /YamahaRemoteControl/ctrl HTTP/1.1\r\nHost: " + host +
            "\r\nContent-Type: text/xml; charset=UTF-8\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        send(s, request.data(), int(request.size()), 0);
        char reply[4096];
        // recv() gives 0 once the peer has closed and a negative value on error; either ends the
        // loop. The request asks for Connection: close to bring that end about, as a connection
        // kept open would leave recv() waiting, and the window with it.
        while (recv(s, reply, sizeof reply, 0) > 0) {
        }
    }
    closesocket(s);
}

void poll()
{
    for (const char *document : queries)
        post(document);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        poll();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    WSADATA winsock;
    if (argc < 2 || WSAStartup(MAKEWORD(2, 2), &winsock) != 0)
        return 2;
    host = argv[1];
    receiver.sin_family = AF_INET;
    receiver.sin_port = htons(80);
    // Only a dotted IPv4 address gives 1; a host name gives 0 and ends the program before a window
    // exists.
    if (inet_pton(AF_INET, argv[1], &receiver.sin_addr) != 1)
        return 2;

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = CreateSolidBrush(RGB(0x40, 0x40, 0x40));
    windowClass.lpszClassName = L"zonedial-win32floor";
    RegisterClassW(&windowClass);
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // AdjustWindowRect() grows this client area outwards for border and caption, so left and top
    // turn negative and the size must be taken as right - left and bottom - top.
    RECT frame{0, 0, 359, 170};
    AdjustWindowRect(&frame, style, FALSE);
    const HWND window =
        CreateWindowW(windowClass.lpszClassName, L"zonedial floor", style, CW_USEDEFAULT,
                      CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                      nullptr, windowClass.hInstance, nullptr);
    ShowWindow(window, SW_SHOW);
    // SetTimer() first fires after the full 10 s, so the first queries are sent by hand.
    poll();
    SetTimer(window, 1, 10000, nullptr);

    MSG message;
    // 0 means WM_QUIT and -1 an error; testing > 0 ends the loop on both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    WSACleanup();
    return 0;
}
