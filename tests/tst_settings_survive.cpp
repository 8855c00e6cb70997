// The settings file survives the remote being ended at any moment: the real
// program runs under Xvfb while xdotool types an address and moves the
// window. SIGKILL at a random point, many times over, leaves a whole file;
// the signals a session sends at its end leave the user's last change in it.
#include "receiversimulator.h"

#include <csignal>
#include <memory>
#include <unistd.h>

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs xdotool with arguments: whether it succeeded, and what it printed.
bool xdotool(const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    // A search with --sync waits until a window appears, so the wait is bounded. A program that
    // could not be started also ends up here. The second wait lets the kill take effect before the
    // QProcess goes out of scope.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    // After a timeout the output is left untouched, so a caller's empty string stays empty.
    // Trimming drops the line end, which lets a printed window id go straight back in as an
    // argument.
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

// Starts the built program as a child process and judges it by the settings file, its exit and its
// standard error. The folder, simulator and environment are shared by all cases, so each case
// first puts the settings file into the state it needs.
class TestSettingsSurvive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedAnyTimeLeavesAWholeFile();
    void endedBySignalKeepsTheLastChange_data();
    void endedBySignalKeepsTheLastChange();
    void endsAtOnceWithAnUnwritableFile_data();
    void endsAtOnceWithAnUnwritableFile();

private:
    // Starts the real program; its window's X id, or an empty string.
    QString startRemote(QProcess &remote) const;
    // Below the folder that initTestCase() passes on as XDG_CONFIG_HOME, so that the test and the
    // remote work on the same file.
    QString settingsFile() const
    {
        return config.path() + QStringLiteral("/Kestrelworks/zonedial.ini");
    }

    QTemporaryDir config;
    // Lives in the test's thread and answers only while an event loop runs, as in QTest::qWait()
    // or the QTRY macros. During blocking waits such as waitForFinished() the remote's polls stay
    // unanswered.
    zonedial::sim::ReceiverSimulator simulator;
    QProcessEnvironment environment;
};

void TestSettingsSurvive::initTestCase()
{
    QVERIFY(config.isValid());
    // Requests go to the simulator as proxy, so no name is ever looked up.
    QVERIFY(simulator.listen());
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    environment.insert(QStringLiteral("http_proxy"),
                       QStringLiteral("http://127.0.0.1:%1").arg(simulator.port()));
    // Replaces a list inherited from the caller, which could let some hosts bypass the simulator.
    environment.insert(QStringLiteral("no_proxy"), QString());
    // xdotool can only find and drive X11 windows, so an inherited choice of another platform must
    // not win.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Qt may otherwise log elsewhere when standard error is no terminal, and
    // endsAtOnceWithAnUnwritableFile() reads the messages from there.
    environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
}

// The caller owns the process, since it has to signal and reap it. The result is empty both when
// the program did not start and when no window showed up within the time xdotool() allows.
QString TestSettingsSurvive::startRemote(QProcess &remote) const
{
    remote.setProcessEnvironment(environment);
    remote.start(QStringLiteral(ZONEDIAL_PROGRAM), QStringList());
    QString window;
    if (remote.waitForStarted())
        xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                 QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                 QString::number(remote.processId()), QStringLiteral("--name"),
                 QStringLiteral("^zonedial$")},
                &window);
    return window;
}

void TestSettingsSurvive::killedAnyTimeLeavesAWholeFile()
{
    const QString file = settingsFile();
    QSettings(file, QSettings::IniFormat)
        .setValue(QStringLiteral("av_address"), QStringLiteral("old.test"));

    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator random(seed);
    const int rounds = 15;
    int changed = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString before =
            QSettings(file, QSettings::IniFormat).value(QStringLiteral("av_address")).toString();
        const QString typed = QStringLiteral("receiver-%1.test").arg(round);

        QProcess remote;
        const QString window = startRemote(remote);
        QVERIFY2(!window.isEmpty(), "the remote's window did not appear");

        // Into the address field, select what is there and type over it,
        // while the window is dragged about.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                 QStringLiteral("270"), QStringLiteral("23"), QStringLiteral("click"),
                 QStringLiteral("1"), QStringLiteral("key"), QStringLiteral("--window"), window,
                 QStringLiteral("ctrl+a")});
        QProcess typing;
        typing.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                 QStringLiteral("15"), typed});
        QProcess moving;
        QStringList moves;
        for (int step = 0; step < 20; ++step) {
            moves << QStringLiteral("windowmove") << window << QString::number(20 + 13 * step)
                  << QString::number(30 + 7 * step) << QStringLiteral("sleep")
                  << QStringLiteral("0.02");
        }
        moving.start(QStringLiteral("xdotool"), moves);

        // Half the rounds end at any moment from the start; the others at
        // any moment once the first keystroke has reached the file, which on
        // a busy machine, or under the sanitizers, can come later than the
        // moment drawn: those end while writes are under way. A round whose
        // keys all went elsewhere (a click that missed the dragged window)
        // waits only until they are typed.
        if (round % 2 == 1) {
            const auto stored = [&] {
                return QSettings(file, QSettings::IniFormat)
                    .value(QStringLiteral("av_address"))
                    .toString();
            };
            QElapsedTimer waited;
            waited.start();
            while (stored() == before && typing.state() != QProcess::NotRunning &&
                   !waited.hasExpired(20000))
                QTest::qWait(10);
        }
        QTest::qWait(int(random.bounded(round % 2 == 1 ? 0 : 30, round % 2 == 1 ? 250 : 700)));
        remote.kill(); // SIGKILL: no chance to write anything more
        QVERIFY(remote.waitForFinished(5000));
        for (QProcess *helper : {&typing, &moving}) {
            if (!helper->waitForFinished(3000)) {
                helper->kill();
                helper->waitForFinished();
            }
        }

        // A whole file: it parses and holds the old address or one the user
        // had typed, never a mix or nothing.
        QFileInfo info(file);
        QVERIFY2(info.exists() && info.size() > 0, "the settings file is gone or empty");
        QSettings settings(file, QSettings::IniFormat);
        QCOMPARE(settings.status(), QSettings::NoError);
        const QString address = settings.value(QStringLiteral("av_address")).toString();
        QVERIFY2(address == before || (!address.isEmpty() && typed.startsWith(address)),
                 qPrintable(QStringLiteral("round %1: \"%2\"").arg(round).arg(address)));
        if (settings.contains(QStringLiteral("pos"))) {
            QCOMPARE(settings.value(QStringLiteral("pos")).userType(), int(QMetaType::QPoint));
            QVERIFY(settings.value(QStringLiteral("geometry"))
                        .toByteArray()
                        .startsWith(QByteArray::fromHex("01d9d0cb")));
        }
        changed += address != before ? 1 : 0;
    }
    // Writes really were under way when the kills came.
    qInfo("%d of %d rounds changed the address before the kill", changed, rounds);
    QVERIFY2(changed >= rounds / 3, qPrintable(QString::number(changed)));
}

void TestSettingsSurvive::endedBySignalKeepsTheLastChange_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("typing"); // otherwise a move
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        const char *name = signalNumber == SIGTERM  ? "SIGTERM"
                           : signalNumber == SIGINT ? "SIGINT"
                                                    : "SIGHUP";
        QTest::addRow("%s right after a move", name) << signalNumber << false;
        QTest::addRow("%s right after typing", name) << signalNumber << true;
    }
}

// No event loop runs between the start and the end of the remote, so it also has to end while its
// polls are unanswered.
void TestSettingsSurvive::endedBySignalKeepsTheLastChange()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, typing);
    const QString file = settingsFile();
    // Otherwise a position saved by an earlier row would still be in the file.
    QFile::remove(file);
    QSettings(file, QSettings::IniFormat)
        .setValue(QStringLiteral("av_address"), QStringLiteral("old.test"));

    QProcess remote;
    const QString window = startRemote(remote);
    QVERIFY2(!window.isEmpty(), "the remote's window did not appear");
    // The signal number makes the values differ from row to row: SIGTERM, 15, gives
    // receiver-15.test and the position 155,105.
    const QString typed = QStringLiteral("receiver-%1.test").arg(signalNumber);
    const QPoint moved(140 + signalNumber, 90 + signalNumber);
    // xdotool waits for the X server to handle all it sent before it exits,
    // so the remote has been sent every key and the move.
    if (typing) {
        QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                         QStringLiteral("270"), QStringLiteral("23"), QStringLiteral("click"),
                         QStringLiteral("1"), QStringLiteral("key"), QStringLiteral("ctrl+a")}));
        QVERIFY(xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("1"), typed}));
    } else {
        QVERIFY(xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window,
                         QString::number(moved.x()), QString::number(moved.y())}));
    }
    // Sent directly, because QProcess::terminate() can send only SIGTERM.
    QCOMPARE(::kill(pid_t(remote.processId()), signalNumber), 0);

    // The remote ends as if its window had been closed.
    QVERIFY(remote.waitForFinished(5000));
    // A signal left to its default action would show up as a crash exit here.
    QCOMPARE(remote.exitStatus(), QProcess::NormalExit);
    QCOMPARE(remote.exitCode(), 0);
    const QSettings settings(file, QSettings::IniFormat);
    if (typing) {
        QCOMPARE(settings.value(QStringLiteral("av_address")).toString(), typed);
    } else {
        QCOMPARE(settings.value(QStringLiteral("pos")).toPoint(), moved);
        QCOMPARE(settings.value(QStringLiteral("av_address")).toString(),
                 QStringLiteral("old.test"));
    }
}

void TestSettingsSurvive::endsAtOnceWithAnUnwritableFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("lock that is a folder") << "lock folder";
    QTest::newRow("fresh lock of a live process") << "fresh lock";
    QTest::newRow("full disk") << "full disk";
}

void TestSettingsSurvive::endsAtOnceWithAnUnwritableFile()
{
    QFETCH(QString, fault);
    const QString file = settingsFile();
    const QString folder = QFileInfo(file).absolutePath();
    // Clears what an earlier row left, such as the folder in the lock's place.
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    bool mounted = false;
    if (fault == QLatin1String("full disk")) {
        if (::geteuid() != 0)
            QSKIP("mounting a small tmpfs takes root");
        QCOMPARE(
            QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=16k"), QStringLiteral("tmpfs"), folder}),
            0);
        mounted = true;
    }
    // Runs on every return, also from a failed check. It is declared before the lock, the open
    // file and the remote, so these are destroyed first and no longer keep the mount busy.
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {folder});
    });
    // Written before the lock or the filler is in place, while the file can still be written.
    QSettings(file, QSettings::IniFormat)
        .setValue(QStringLiteral("av_address"), QStringLiteral("old.test"));
    std::unique_ptr<QLockFile> heldLock;
    if (fault == QLatin1String("lock folder")) {
        QVERIFY(QDir().mkpath(file + QStringLiteral(".lock")));
    } else if (fault == QLatin1String("fresh lock")) {
        // Held by this living process until the function returns, so it does not look abandoned.
        heldLock = std::make_unique<QLockFile>(file + QStringLiteral(".lock"));
        QVERIFY(heldLock->lock());
    } else {
        QFile filler(folder + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(1024, 'x');
        // The flush makes each block reach the disk; without it a write would only fill the buffer
        // and seem to succeed. The loop stops at the first failure, and at 64 KiB at the latest,
        // well beyond the 16 KiB mounted.
        for (int kib = 0; kib < 64 && filler.write(block) == block.size() && filler.flush();
             ++kib) {
        }
    }
    const auto entries = [&] {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const QStringList before = entries();
    QFile original(file);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray contents = original.readAll();

    QProcess remote;
    const QString window = startRemote(remote);
    QVERIFY2(!window.isEmpty(), "the remote's window did not appear");
    QTRY_VERIFY(!simulator.requests().isEmpty()); // it polls
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                     QStringLiteral("270"), QStringLiteral("23"), QStringLiteral("click"),
                     QStringLiteral("1"), QStringLiteral("key"), QStringLiteral("ctrl+a")}));
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("new.test")}));
    QByteArray said;
    // Each try adds to what was read before, so a message that arrives in pieces is still found,
    // and the text is kept for the count at the end.
    QTRY_VERIFY((said += remote.readAllStandardError())
                    .contains("zonedial: the settings cannot be written to " + file.toUtf8()));

    QElapsedTimer ending;
    ending.start();
    QCOMPARE(::kill(pid_t(remote.processId()), SIGTERM), 0);
    QVERIFY(remote.waitForFinished(2000));
    QVERIFY2(ending.elapsed() < 2000, qPrintable(QString::number(ending.elapsed())));
    QCOMPARE(remote.exitCode(), 0);
    // Picks up what was written while ending, so the count also covers the last try to save.
    said += remote.readAllStandardError();
    QCOMPARE(said.count("zonedial: the settings cannot be written"), 1);
    // Nothing half-written is left, and the file is as it was.
    QCOMPARE(entries(), before);
    QVERIFY(original.seek(0));
    QCOMPARE(original.readAll(), contents);
}

QTEST_GUILESS_MAIN(TestSettingsSurvive)
#include "tst_settings_survive.moc"
