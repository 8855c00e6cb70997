#include "platform.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSize>
#include <QSocketNotifier>
#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zonedial::platform {

namespace {

const int terminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The signal handler's end and the event loop's end of a socket pair, as Qt
// documents for calling Qt from Unix signal handlers.
int signalSockets[2] = {-1, -1};

void onTerminationSignal(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    // When the write fails the socket is full, and a wake-up is waiting already.
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
    errno = savedErrno;
}

bool isSet(const char *name) { return !qEnvironmentVariableIsEmpty(name); }

} // namespace

void prepareIntegration()
{
    // On a Wayland session the remote runs through XWayland whenever the
    // session has an X display: Wayland tells a program nothing of where its
    // window is, so the placement could be neither restored nor stored, and
    // the toolkit's own title bar there loads a whole OpenGL stack. Native
    // Wayland stays the fallback, and a choice of the user's wins.
    if (!isSet("QT_QPA_PLATFORM") && qgetenv("XDG_SESSION_TYPE") == "wayland" && isSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");

    // The panel draws plain widgets and never uses OpenGL, yet on X11 the
    // toolkit loads an OpenGL integration at start, and with a software
    // renderer that maps tens of megabytes. A choice of the user's wins.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

void quitOnTerminationRequests()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0)
        return;
    ::fcntl(signalSockets[0], F_SETFL, ::fcntl(signalSockets[0], F_GETFL) | O_NONBLOCK);

    auto *notifier =
        new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        notifier->setEnabled(false);
        char byte;
        [[maybe_unused]] const ssize_t read = ::read(signalSockets[1], &byte, 1);
        // What the window system has sent already, a last move or a last
        // keystroke, is handled before the event loop ends.
        QGuiApplication::sync();
        QCoreApplication::quit();
    });

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : terminationSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

QIcon windowIcon()
{
    // Small sizes only: X11 takes every size the icon has, and larger ones
    // come from the icon theme.
    QIcon icon;
    for (const int side : {16, 32, 48, 64})
        icon.addFile(QStringLiteral(":/icons/zonedial-%1.png").arg(side), QSize(side, side));
    return icon;
}

} // namespace zonedial::platform
