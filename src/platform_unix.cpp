#include "platform.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSize>
#include <QSocketNotifier>
#include <QString>
#include <QtGlobal>

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#endif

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

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
// The X display the toolkit connects to, with the root window of its screen.
struct XDisplay
{
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)> connection{nullptr,
                                                                               xcb_disconnect};
    int screenNumber = 0;
    xcb_window_t root = XCB_WINDOW_NONE;

    bool isOpen() const { return root != XCB_WINDOW_NONE; }
};

XDisplay openDisplay()
{
    XDisplay display;
    display.connection.reset(xcb_connect(nullptr, &display.screenNumber));
    xcb_connection_t *x = display.connection.get();
    if (xcb_connection_has_error(x))
        return display;
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(x));
    for (int skip = 0; skip < display.screenNumber && screen.rem > 0; ++skip)
        xcb_screen_next(&screen);
    if (screen.rem > 0)
        display.root = screen.data->root;
    return display;
}

template <typename Reply>
using XReply = std::unique_ptr<Reply, void (*)(void *)>;

xcb_atom_t atomNamed(const XDisplay &display, const QByteArray &name)
{
    xcb_connection_t *x = display.connection.get();
    const XReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(name.size()), name.constData()),
                              nullptr),
        std::free);
    return atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_get_property_cookie_t askRootProperty(const XDisplay &display, xcb_atom_t property)
{
    return xcb_get_property(display.connection.get(), 0, display.root, property, XCB_ATOM_STRING, 0,
                            16384);
}

// A string property of the root window, up to 64 KiB of it.
QByteArray rootProperty(const XDisplay &display, xcb_get_property_cookie_t asked)
{
    const XReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(display.connection.get(), asked, nullptr), std::free);
    if (!reply || reply->format != 8)
        return QByteArray();
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// Whether the desktop tells X programs its density: Xft.dpi in the X
// resources, or a settings manager (XSETTINGS), whose Xft/DPI Qt reads too.
// The questions go out together, as the program waits for the answers.
bool desktopGivesDpi(const XDisplay &display)
{
    xcb_connection_t *x = display.connection.get();
    const xcb_get_property_cookie_t resourcesAsked =
        askRootProperty(display, XCB_ATOM_RESOURCE_MANAGER);
    const QByteArray managerName = "_XSETTINGS_S" + QByteArray::number(display.screenNumber);
    const xcb_intern_atom_cookie_t managerAsked =
        xcb_intern_atom(x, 0, uint16_t(managerName.size()), managerName.constData());
    const QList<QByteArray> resources = rootProperty(display, resourcesAsked).split('\n');
    const XReply<xcb_intern_atom_reply_t> manager(xcb_intern_atom_reply(x, managerAsked, nullptr),
                                                  std::free);
    const QByteArray dpiResource = "Xft.dpi:\t";
    for (const QByteArray &resource : resources) {
        if (resource.startsWith(dpiResource) && resource.mid(dpiResource.size()).toDouble() > 0)
            return true;
    }
    if (!manager)
        return false;
    const XReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, manager->atom), nullptr),
        std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

// The connection opened before the toolkit starts, kept for the work done
// once it has: one connection the less at start.
XDisplay displayBeforeToolkit;
#endif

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

        // Qt 6.4 misses the accessibility bus when it finds it at once, through
        // the X root window or AT_SPI_BUS_ADDRESS: it says so before it listens.
        // Asked to be always on, it looks the bus up later, and then listens; so
        // it is also there for a screen reader started after the remote. Without
        // an accessibility bus this does nothing. A choice of the user's wins.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
#endif

    // The panel draws plain widgets and never uses OpenGL, yet on X11 the
    // toolkit loads an OpenGL integration at start, and with a software
    // renderer that maps tens of megabytes. A choice of the user's wins.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Where the desktop gives no density, Qt 5 on X11 scales by the one the
    // X server works out from the screen's size in millimetres, which is
    // whatever the server was told (100 DPI on Xvfb, odd figures on VNC and
    // remote sessions), and the panel comes out a little larger with blurred
    // text. Qt 6 takes the standard 96 there, and so the remote does with
    // Qt 5. A choice of the user's wins.
    const QByteArray platformChosen = qgetenv("QT_QPA_PLATFORM");
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI") && isSet("DISPLAY") &&
        (platformChosen.isEmpty() || platformChosen.startsWith("xcb"))) {
        displayBeforeToolkit = openDisplay();
        if (displayBeforeToolkit.isOpen() && !desktopGivesDpi(displayBeforeToolkit))
            qputenv("QT_FONT_DPI", "96");
    }
#endif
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

void prepareAccessibility()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Debian's Qt 5.15 joins the accessibility bus only when it finds the
    // bus's address on the X root window (AT_SPI_BUS), where the bus
    // launcher puts it only when it was started with an X display. When Qt
    // has to ask the session bus for the address instead, it sets itself up,
    // on its next turn of the event loop, before the answer is in, on a
    // connection that is not connected, and never again. So where the
    // session has an accessibility bus but the root window does not name it,
    // the remote names it there, as the launcher does on X11, before the
    // toolkit looks; the toolkit then joins the bus at once, also for a
    // screen reader started later.
    XDisplay display = std::move(displayBeforeToolkit);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    if (!display.isOpen())
        display = openDisplay();
    if (!display.isOpen())
        return;
    const xcb_atom_t busAtom = atomNamed(display, "AT_SPI_BUS");
    if (busAtom == XCB_ATOM_NONE ||
        !rootProperty(display, askRootProperty(display, busAtom)).isEmpty())
        return;

    // Only a bus that runs already: asking would start one.
    const QString service = QStringLiteral("org.a11y.Bus");
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected() || !session.interface()->isServiceRegistered(service))
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/a11y/bus"),
                                                       service, QStringLiteral("GetAddress"));
    call.setAutoStartService(false);
    const QDBusReply<QString> address = session.call(call, QDBus::Block, 1000);
    if (!address.isValid() || address.value().isEmpty())
        return;
    const QByteArray bytes = address.value().toUtf8();
    xcb_connection_t *x = display.connection.get();
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, display.root, busAtom, XCB_ATOM_STRING, 8,
                        uint32_t(bytes.size()), bytes.constData());
    // A round trip: the server has set it before the toolkit's own
    // connection asks for it.
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
#endif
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
