// The real program on a Wayland session: Debian's weston on its headless
// backend, with XWayland, started by the test in a runtime folder of its own.
// Through XWayland the remote keeps its placement as on X11; on native
// Wayland, which tells a program nothing of where its window is, the stored
// placement stays in the file untouched.
#include "receiversimulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>

namespace {

const QString appId = QStringLiteral(ZONEDIAL_APP_ID);
const QRgb panelBackground = qRgb(0x40, 0x40, 0x40);

// Waits, a bounded number of times, for ready() to hold.
template <typename Ready>
bool waitFor(Ready ready, int timeoutMs = 10000)
{
    QElapsedTimer waited;
    waited.start();
    while (!waited.hasExpired(timeoutMs)) {
        if (ready())
            return true;
        QTest::qWait(50);
    }
    return ready();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The platform plugin a running program has loaded, as its memory map tells.
QString loadedPlatformPlugin(qint64 pid)
{
    const QString maps = QString::fromUtf8(readFile(QStringLiteral("/proc/%1/maps").arg(pid)));
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("/platforms/lib(q[a-z-]+)\\.so")).match(maps);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Whether a running program has loaded an OpenGL implementation (Mesa's
// EGL or GLX with its drivers), not just the dispatch libraries Qt 6 links.
bool mapsOpenGl(qint64 pid)
{
    const QByteArray maps = readFile(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.contains("/libEGL_mesa") || maps.contains("/libGLX_mesa") ||
           maps.contains("_dri.so") || maps.contains("/libLLVM");
}

// The panel in a screenshot: the top row and the bottom row of its client
// area are its background from edge to edge, a run nothing else on the
// screen has. A null rectangle when there is none.
QRect panelIn(const QImage &image, const QSize &size)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const auto backgroundRun = [&](int x, int y) {
        if (y < 0 || y >= rgb.height() || x + size.width() > rgb.width())
            return false;
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        return std::all_of(line + x, line + x + size.width(), [](QRgb pixel) {
            return qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)) == panelBackground;
        });
    };
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x + size.width() <= rgb.width(); ++x) {
            if (backgroundRun(x, y) && !backgroundRun(x, y - 1) &&
                backgroundRun(x, y + size.height() - 1) && !backgroundRun(x, y + size.height()))
                return QRect(QPoint(x, y), size);
        }
    }
    return QRect();
}

} // namespace

class TestWaylandSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void throughXWaylandThePlacementIsRestored();
    void nativeWaylandLeavesThePlacementAlone();

private:
    // The environment of a program on the session, as a desktop gives it.
    QProcessEnvironment sessionEnvironment() const;
    // Ends the remote as the session's end would, and waits for it.
    static void endRemote(QProcess &remote);
    // The compositor's screenshot: what the user sees.
    QImage screenshot() const;
    QString settingsFile() const
    {
        return config.path() + QStringLiteral("/Kestrelworks/zonedial.ini");
    }
    // The window's X id on the XWayland display, or an empty string.
    QString xWindow(const QProcess &remote) const;

    QTemporaryDir runtime;
    QTemporaryDir config;
    QProcess weston;
    QString socketName;
    QString xDisplay;
    zonedial::sim::ReceiverSimulator simulator;
};

void TestWaylandSession::initTestCase()
{
    QVERIFY(runtime.isValid());
    QVERIFY(config.isValid());
    QVERIFY(simulator.listen());
    // XWayland puts its socket where every X server does.
    QDir().mkpath(QStringLiteral("/tmp/.X11-unix"));

    socketName = QStringLiteral("zonedial-test-%1").arg(QCoreApplication::applicationPid());
    const QString log = runtime.filePath(QStringLiteral("weston.log"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"})
        environment.remove(QLatin1String(name));
    weston.setProcessEnvironment(environment);
    weston.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    weston.start(QStringLiteral("weston"),
                 {QStringLiteral("--backend=headless-backend.so"),
                  QStringLiteral("--socket=") + socketName, QStringLiteral("--xwayland"),
                  QStringLiteral("--use-pixman"), QStringLiteral("--debug"),
                  QStringLiteral("--idle-time=0"), QStringLiteral("--width=1280"),
                  QStringLiteral("--height=800"), QStringLiteral("--log=") + log});
    QVERIFY2(weston.waitForStarted(), "weston did not start");

    const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
    QVERIFY2(
        waitFor([&] {
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(readFile(log)));
            xDisplay = match.captured(1);
            return match.hasMatch() && QFile::exists(runtime.filePath(socketName)) &&
                   weston.state() == QProcess::Running;
        }),
        qPrintable(QStringLiteral("weston is not ready:\n") + QString::fromUtf8(readFile(log))));
}

void TestWaylandSession::cleanupTestCase()
{
    weston.terminate();
    if (!weston.waitForFinished(5000)) {
        weston.kill();
        weston.waitForFinished();
    }
}

void TestWaylandSession::init() { QFile::remove(settingsFile()); }

QProcessEnvironment TestWaylandSession::sessionEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socketName);
    environment.insert(QStringLiteral("DISPLAY"), xDisplay);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    // Requests go to the simulator as proxy, so no name is ever looked up.
    environment.insert(QStringLiteral("http_proxy"),
                       QStringLiteral("http://127.0.0.1:%1").arg(simulator.port()));
    environment.insert(QStringLiteral("no_proxy"), QString());
    return environment;
}

void TestWaylandSession::endRemote(QProcess &remote)
{
    ::kill(pid_t(remote.processId()), SIGTERM);
    if (!remote.waitForFinished(5000)) {
        remote.kill();
        remote.waitForFinished();
        QFAIL("the remote did not end on SIGTERM");
    }
    QCOMPARE(remote.exitStatus(), QProcess::NormalExit);
    QCOMPARE(remote.exitCode(), 0);
}

QString TestWaylandSession::xWindow(const QProcess &remote) const
{
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), xDisplay);
    xdotool.setProcessEnvironment(environment);
    // The X11 WM_CLASS, which the desktop entry's StartupWMClass names.
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--all"),
                   QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                   QString::number(remote.processId()), QStringLiteral("--class"),
                   QStringLiteral("--classname"), QStringLiteral("^zonedial$")});
    if (!xdotool.waitForFinished(5000)) {
        xdotool.kill();
        xdotool.waitForFinished();
        return QString();
    }
    return QString::fromLocal8Bit(xdotool.readAllStandardOutput()).trimmed();
}

QImage TestWaylandSession::screenshot() const
{
    QTemporaryDir folder;
    QProcess shooter;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socketName);
    shooter.setProcessEnvironment(environment);
    shooter.setWorkingDirectory(folder.path());
    shooter.start(QStringLiteral("weston-screenshooter"), QStringList());
    if (!shooter.waitForFinished(10000)) {
        shooter.kill();
        shooter.waitForFinished();
        return QImage();
    }
    const QStringList shots = QDir(folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    return shots.isEmpty() ? QImage() : QImage(folder.filePath(shots.first()));
}

void TestWaylandSession::throughXWaylandThePlacementIsRestored()
{
    const QPoint stored(220, 170);
    QSettings(settingsFile(), QSettings::IniFormat).setValue(QStringLiteral("pos"), stored);

    // The first run adds the geometry of this session to the stored position;
    // from then on a run leaves the file exactly as it found it.
    QByteArray before;
    for (int run = 0; run < 2; ++run) {
        QProcess remote;
        remote.setProcessEnvironment(sessionEnvironment());
        remote.setProcessChannelMode(QProcess::ForwardedChannels);
        remote.start(QStringLiteral(ZONEDIAL_PROGRAM), QStringList());
        QVERIFY(remote.waitForStarted());
        // XWayland starts when its first client connects.
        QVERIFY2(waitFor([&] { return !xWindow(remote).isEmpty(); }),
                 "no X window of class zonedial appeared");
        QCOMPARE(loadedPlatformPlugin(remote.processId()), QStringLiteral("qxcb"));
        QVERIFY2(!mapsOpenGl(remote.processId()), "the remote loaded an OpenGL stack");

        // Where the user sees it: the frame at the stored position, the panel
        // just inside it.
        // Once it is there: on a busy machine it is shown before it is placed.
        QRect panel;
        const auto placed = [&] {
            const QPoint inset = panel.topLeft() - stored;
            return !panel.isNull() && inset.x() >= 0 && inset.x() <= 40 && inset.y() >= 0 &&
                   inset.y() <= 60;
        };
        QVERIFY2(
            waitFor([&] {
                panel = panelIn(screenshot(), QSize(359, 170));
                return placed();
            }),
            qPrintable(
                panel.isNull()
                    ? QStringLiteral("the panel is not on the screen")
                    : QStringLiteral("the panel is at %1,%2").arg(panel.left()).arg(panel.top())));
        endRemote(remote);

        QCOMPARE(
            QSettings(settingsFile(), QSettings::IniFormat).value(QStringLiteral("pos")).toPoint(),
            stored);
        if (run == 1)
            QCOMPARE(readFile(settingsFile()), before);
        before = readFile(settingsFile());
    }
}

void TestWaylandSession::nativeWaylandLeavesThePlacementAlone()
{
    // A placement from an X11 session.
    QSettings written(settingsFile(), QSettings::IniFormat);
    written.setValue(QStringLiteral("av_address"), QStringLiteral("receiver.test"));
    written.setValue(QStringLiteral("pos"), QPoint(220, 170));
    written.setValue(QStringLiteral("geometry"),
                     QByteArray::fromHex("01d9d0cb00030000000000dc000000aa0000023a0000011b000000"
                                         "dc000000aa0000023a0000011b00000000000000000500000000dc"
                                         "000000aa0000023a0000011b"));
    written.sync();
    const QByteArray before = readFile(settingsFile());

    QProcess remote;
    QProcessEnvironment environment = sessionEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    remote.setProcessEnvironment(environment);
    remote.start(QStringLiteral(ZONEDIAL_PROGRAM), QStringList());
    QVERIFY(remote.waitForStarted());

    // The protocol log: the app id is the desktop entry's name, and the
    // window is shown once a buffer is attached to its surface.
    QString log;
    QVERIFY2(waitFor([&] {
                 log += QString::fromUtf8(remote.readAllStandardError());
                 return log.contains(QLatin1String("wl_surface@")) &&
                        log.contains(QLatin1String(".attach(")) &&
                        log.contains(QLatin1String("xdg_toplevel@"));
             }),
             "the window was not shown");
    QVERIFY(loadedPlatformPlugin(remote.processId()).startsWith(QLatin1String("qwayland")));
    const QRegularExpressionMatch appIdSet =
        QRegularExpression(QStringLiteral("xdg_toplevel@\\d+\\.set_app_id\\(\"([^\"]*)\"\\)"))
            .match(log);
    QVERIFY2(appIdSet.hasMatch(), "no app id was set");
    QCOMPARE(appIdSet.captured(1), appId);

    // The panel is up and polling the receiver as usual.
    QVERIFY(waitFor([&] { return simulator.requests().size() >= 3; }));
    endRemote(remote);
    QCOMPARE(readFile(settingsFile()), before);
}

QTEST_GUILESS_MAIN(TestWaylandSession)
#include "tst_wayland_session.moc"
