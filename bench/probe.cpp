// probe: starts a program under X and measures it from outside, the way a
// user meets it: when its window maps and paints, its memory, CPU time and
// context switches while it sits idle, and how fast a click lights a button.
//
// usage: probe [--settle S] [--idle S] [--hold S] [--click X,Y,PX,PY]... -- PROGRAM ARGS...
//        probe --watch S [--sample X,Y]... [--every S --action click|up|down,X,Y]... -- PROGRAM...
//
// The second form is for soaks: for S seconds it prints a sample a second
// (resident memory, open sockets, and whether each sample pixel is lit) and
// acts as a user every few seconds: a click, or the wheel turned up or down.
//
// Prints key=value lines. Times are milliseconds since exec, or wall-clock
// microseconds (*_us) to compare with other processes' logs.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long long wallMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void fail(const std::string &why)
{
    std::fprintf(stderr, "probe: %s\n", why.c_str());
    std::exit(1);
}

struct Click
{
    int x, y;           // where to click, in the window
    int pixelX, pixelY; // the pixel that lights up in answer
};

struct Action
{
    std::string kind; // click, up or down
    int x, y;
};

// Open sockets of pid.
int socketsOf(pid_t pid)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR *dir = opendir(fds.c_str());
    if (!dir)
        return -1;
    int sockets = 0;
    char target[64];
    while (dirent *entry = readdir(dir)) {
        const ssize_t length =
            readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (length > 0 && std::strncmp(target, "socket:", 7) == 0)
            ++sockets;
    }
    closedir(dir);
    return sockets;
}

// The number after "field:" in a /proc file of lines "name: value ...", or 0.
double procField(const std::string &file, const char *field)
{
    std::ifstream lines(file);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(field, 0) == 0)
            return std::atof(line.substr(line.find(':') + 1).c_str());
    }
    return 0;
}

struct Usage
{
    long long cpuNanoseconds = 0;
    long long contextSwitches = 0;
};

// CPU time and context switches of every thread of pid.
Usage usageOf(pid_t pid)
{
    Usage usage;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (!dir)
        return usage;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string task = tasks + "/" + entry->d_name;
        // se.sum_exec_runtime: time on a CPU in milliseconds, to the nanosecond.
        usage.cpuNanoseconds +=
            (long long)(procField(task + "/sched", "se.sum_exec_runtime") * 1e6);
        usage.contextSwitches +=
            (long long)(procField(task + "/status", "voluntary_ctxt_switches:") +
                        procField(task + "/status", "nonvoluntary_ctxt_switches:"));
    }
    closedir(dir);
    return usage;
}

// A field of /proc/pid/status in kB.
long long statusKb(pid_t pid, const char *field)
{
    return (long long)procField("/proc/" + std::to_string(pid) + "/status", field);
}

class Display
{
public:
    Display()
    {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection))
            fail("cannot connect to the X server");
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
    }
    ~Display() { xcb_disconnect(connection); }

    // The first top-level window to be mapped, within timeoutMs.
    xcb_window_t waitForMappedWindow(Clock::time_point start, double timeoutMs, pid_t child)
    {
        pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
        while (millisecondsSince(start) < timeoutMs) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
                const bool mapped = (event->response_type & ~0x80) == XCB_MAP_NOTIFY;
                const xcb_window_t window =
                    mapped ? reinterpret_cast<xcb_map_notify_event_t *>(event)->window : 0;
                std::free(event);
                if (mapped)
                    return window;
            }
            if (waitpid(child, nullptr, WNOHANG) == child)
                fail("the program ended before its window appeared");
            poll(&descriptor, 1, 5);
        }
        fail("no window appeared");
    }

    // The pixel at (x, y) of window as 0xRRGGBB, or -1 when it cannot be read.
    long pixel(xcb_window_t window, int x, int y)
    {
        xcb_get_image_cookie_t cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window,
                                                      int16_t(x), int16_t(y), 1, 1, ~0u);
        xcb_get_image_reply_t *reply = xcb_get_image_reply(connection, cookie, nullptr);
        if (!reply)
            return -1;
        const uint8_t *data = xcb_get_image_data(reply);
        const long rgb = (long(data[2]) << 16) | (long(data[1]) << 8) | data[0];
        std::free(reply);
        return rgb;
    }

    // Presses and releases button (1 the left, 4 and 5 the wheel) at (x, y)
    // of window; returns the wall-clock time of the release.
    long long click(xcb_window_t window, int x, int y, uint8_t button = 1)
    {
        xcb_translate_coordinates_reply_t *at = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, root, int16_t(x), int16_t(y)),
            nullptr);
        if (!at)
            fail("cannot place the click");
        xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, at->dst_x,
                            at->dst_y, 0);
        std::free(at);
        xcb_test_fake_input(connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                            0);
        sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const long long released = wallMicroseconds();
        xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0,
                            0, 0);
        xcb_flush(connection);
        return released;
    }

private:
    // A round trip, so that the X server has seen what was sent.
    void sync()
    {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    xcb_connection_t *connection;
    xcb_window_t root;
};

bool isLit(long rgb)
{
    const long red = (rgb >> 16) & 0xff, green = (rgb >> 8) & 0xff, blue = rgb & 0xff;
    return green > 0xb0 && red < 0xa0 && blue < 0xe0 && green > blue;
}

void sleepUntil(Clock::time_point start, double milliseconds)
{
    const double left = milliseconds - millisecondsSince(start);
    if (left > 0)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(left));
}

} // namespace

int main(int argc, char *argv[])
{
    double settle = 3, idle = 60, hold = 0, watch = 0, every = 5;
    long background = 0x404040;
    std::vector<Click> clicks;
    std::vector<std::pair<int, int>> samples;
    std::vector<Action> actions;
    int first = 1;
    for (; first < argc && std::strcmp(argv[first], "--") != 0; ++first) {
        const std::string option = argv[first];
        if (first + 1 >= argc)
            fail("missing value for " + option);
        const char *value = argv[++first];
        if (option == "--settle")
            settle = std::atof(value);
        else if (option == "--idle")
            idle = std::atof(value);
        else if (option == "--hold")
            hold = std::atof(value);
        else if (option == "--watch")
            watch = std::atof(value);
        else if (option == "--every")
            every = std::atof(value);
        else if (option == "--sample") {
            int x = 0, y = 0;
            if (std::sscanf(value, "%d,%d", &x, &y) != 2)
                fail("--sample wants X,Y");
            samples.emplace_back(x, y);
        } else if (option == "--action") {
            char kind[16] = {};
            Action action{};
            if (std::sscanf(value, "%15[a-z],%d,%d", kind, &action.x, &action.y) != 3)
                fail("--action wants click|up|down,X,Y");
            action.kind = kind;
            actions.push_back(action);
        } else if (option == "--click") {
            Click click{};
            if (std::sscanf(value, "%d,%d,%d,%d", &click.x, &click.y, &click.pixelX,
                            &click.pixelY) != 4)
                fail("--click wants X,Y,PX,PY");
            clicks.push_back(click);
        } else
            fail("unknown option " + option);
    }
    if (first + 1 >= argc)
        fail("usage: probe [--settle S] [--idle S] [--hold S] [--click X,Y,PX,PY]... -- PROGRAM "
             "ARGS...");

    Display display;
    const Clock::time_point start = Clock::now();
    const long long startWall = wallMicroseconds();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[first + 1], argv + first + 1);
        _exit(127);
    }
    std::printf("exec_us=%lld\n", startWall);

    const xcb_window_t window = display.waitForMappedWindow(start, 20000, child);
    std::printf("mapped_ms=%.2f\n", millisecondsSince(start));
    while (display.pixel(window, 3, 3) != background) {
        if (millisecondsSince(start) > 20000)
            fail("the window was never painted");
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    std::printf("painted_ms=%.2f\n", millisecondsSince(start));
    std::fflush(stdout);

    if (watch > 0) {
        const Clock::time_point watched = Clock::now();
        size_t next = 0;
        for (int second = 1; second <= int(watch); ++second) {
            sleepUntil(watched, second * 1000.0);
            if (waitpid(child, nullptr, WNOHANG) == child)
                fail("the program ended during the watch");
            std::printf("sample us=%lld rss_kb=%lld sockets=%d lit=", wallMicroseconds(),
                        statusKb(child, "VmRSS:"), socketsOf(child));
            for (const auto &[x, y] : samples)
                std::printf("%d", isLit(display.pixel(window, x, y)) ? 1 : 0);
            std::printf("\n");
            std::fflush(stdout);
            if (!actions.empty() && second % int(every) == 0) {
                const Action &action = actions[next++ % actions.size()];
                const uint8_t button = action.kind == "up" ? 4 : action.kind == "down" ? 5 : 1;
                std::printf("action %s us=%lld\n", action.kind.c_str(),
                            display.click(window, action.x, action.y, button));
            }
        }
    } else {
        sleepUntil(start, settle * 1000);
        std::printf("rss_kb=%lld\nrss_anon_kb=%lld\npeak_kb=%lld\n", statusKb(child, "VmRSS:"),
                    statusKb(child, "RssAnon:"), statusKb(child, "VmHWM:"));
        const Usage before = usageOf(child);
        sleepUntil(start, (settle + idle) * 1000);
        const Usage after = usageOf(child);
        std::printf("idle_cpu_ms=%.3f\nidle_context_switches=%lld\n",
                    (after.cpuNanoseconds - before.cpuNanoseconds) / 1e6,
                    after.contextSwitches - before.contextSwitches);
        sleepUntil(start, hold * 1000);
        std::printf("hold_end_us=%lld\n", wallMicroseconds());
        std::fflush(stdout);
    }

    for (const Click &click : clicks) {
        const long long clicked = display.click(window, click.x, click.y);
        long long lit = 0;
        for (int tries = 0; tries < 12000 && !lit; ++tries) {
            if (isLit(display.pixel(window, click.pixelX, click.pixelY)))
                lit = wallMicroseconds();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        std::printf("click_us=%lld lit_us=%lld\n", clicked, lit);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::printf("rss_end_kb=%lld\n", statusKb(child, "VmRSS:"));

    kill(child, SIGTERM);
    for (int waited = 0; waited < 200 && waitpid(child, nullptr, WNOHANG) != child; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return 0;
}
