// What the program sets up before the toolkit starts: on X11 no OpenGL
// integration, and on a Wayland session XWayland, unless the user chose.
// Windows needs neither and leaves the environment as it is.
#include "toolkitsetup.h"

#include <QtTest>

namespace {

// An environment variable's value; an invalid QVariant when it is not set.
QVariant environment(const char *name)
{
    // Asks whether the variable is set first, because qgetenv() gives an empty array both for an
    // unset variable and for an empty one, and the tests tell these apart.
    return qEnvironmentVariableIsSet(name) ? QVariant(qgetenv(name)) : QVariant();
}

// The inverse of environment(): an invalid QVariant removes the variable, while a valid one
// holding an empty array sets it to nothing.
void setEnvironment(const char *name, const QVariant &value)
{
    if (value.isValid())
        qputenv(name, value.toByteArray());
    else
        qunsetenv(name);
}

#ifdef Q_OS_WIN
constexpr bool onUnix = false;
#else
constexpr bool onUnix = true;
#endif

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void openGlIntegrationIsOffUnlessChosen_data();
    void openGlIntegrationIsOffUnlessChosen();
    void waylandSessionRunsThroughXWayland_data();
    void waylandSessionRunsThroughXWayland();
};

void TestStartup::openGlIntegrationIsOffUnlessChosen_data()
{
    QTest::addColumn<QVariant>("chosen"); // invalid: not set
    QTest::addColumn<QVariant>("result");
    QTest::newRow("not chosen") << QVariant()
                                << (onUnix ? QVariant(QByteArray("none")) : QVariant());
    QTest::newRow("chosen: GLX") << QVariant(QByteArray("xcb_glx"))
                                 << QVariant(QByteArray("xcb_glx"));
    // Windows has no empty variables: setting one to nothing removes it.
    if (onUnix)
        QTest::newRow("chosen: empty") << QVariant(QByteArray()) << QVariant(QByteArray());
}

void TestStartup::openGlIntegrationIsOffUnlessChosen()
{
    QFETCH(QVariant, chosen);
    QFETCH(QVariant, result);
    // Set or removed in every row, since the environment belongs to the process: the "none" left
    // by one row would count as a choice in the next.
    setEnvironment("QT_XCB_GL_INTEGRATION", chosen);
    zonedial::prepareToolkit();
    QCOMPARE(environment("QT_XCB_GL_INTEGRATION"), result);
}

void TestStartup::waylandSessionRunsThroughXWayland_data()
{
    QTest::addColumn<QVariant>("chosen"); // QT_QPA_PLATFORM; invalid: not set
    QTest::addColumn<QVariant>("session");
    QTest::addColumn<QVariant>("display");
    QTest::addColumn<QVariant>("result");
    const QVariant unset;
    const QVariant wayland(QByteArray("wayland"));
    const QVariant x11(QByteArray("x11"));
    const QVariant display(QByteArray(":1"));
    // Qt tries the platforms in this list from left to right, so native Wayland remains as the
    // fallback if xcb cannot start.
    const QVariant throughXWayland = onUnix ? QVariant(QByteArray("xcb;wayland")) : unset;
    QTest::newRow("Wayland with an X display") << unset << wayland << display << throughXWayland;
    // With no X display there is nothing for xcb to connect to, so the platform stays unset.
    QTest::newRow("Wayland without an X display") << unset << wayland << unset << unset;
    if (onUnix) {
        // An empty platform counts as no choice and is replaced, unlike an empty
        // QT_XCB_GL_INTEGRATION, which is kept.
        QTest::newRow("Wayland, empty choice")
            << QVariant(QByteArray()) << wayland << display << throughXWayland;
        QTest::newRow("Wayland, empty X display")
            << unset << wayland << QVariant(QByteArray()) << unset;
    }
    // An X display alone changes nothing; the session type must be wayland as well.
    QTest::newRow("X11") << unset << x11 << display << unset;
    QTest::newRow("no session type") << unset << unset << display << unset;
    QTest::newRow("chosen: Wayland") << wayland << wayland << display << wayland;
    QTest::newRow("chosen: X11") << QVariant(QByteArray("xcb")) << wayland << display
                                 << QVariant(QByteArray("xcb"));
}

void TestStartup::waylandSessionRunsThroughXWayland()
{
    QFETCH(QVariant, chosen);
    QFETCH(QVariant, session);
    QFETCH(QVariant, display);
    QFETCH(QVariant, result);
    // All three variables are written before the call, so that neither the desktop running the
    // test nor an earlier row decides the result.
    setEnvironment("QT_QPA_PLATFORM", chosen);
    setEnvironment("XDG_SESSION_TYPE", session);
    setEnvironment("DISPLAY", display);
    zonedial::prepareToolkit();
    QCOMPARE(environment("QT_QPA_PLATFORM"), result);
}

// Creates no application object, so prepareToolkit() runs as it must in the program, before Qt
// reads these variables.
QTEST_APPLESS_MAIN(TestStartup)
#include "tst_startup.moc"
