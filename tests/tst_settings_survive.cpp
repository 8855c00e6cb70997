// The settings file survives the remote being killed at any moment: the real
// program runs under Xvfb while xdotool types an address and moves the
// window, and SIGKILL comes at a random point, many times over.
#include "receiversimulator.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs xdotool with arguments; its output, or an empty string after a failure.
QString xdotool(const QStringList &arguments, int timeoutMs = 5000)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return QString();
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

} // namespace

class TestSettingsSurvive : public QObject
{
    Q_OBJECT

private slots:
    void killedAnyTimeLeavesAWholeFile();
};

void TestSettingsSurvive::killedAnyTimeLeavesAWholeFile()
{
    QTemporaryDir config;
    QVERIFY(config.isValid());
    const QString file = config.path() + QStringLiteral("/Kestrelworks/zonedial.ini");
    QSettings(file, QSettings::IniFormat)
        .setValue(QStringLiteral("av_address"), QStringLiteral("old.test"));

    // Requests go to the simulator as proxy, so no name is ever looked up.
    zonedial::sim::ReceiverSimulator simulator;
    QVERIFY(simulator.listen());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    environment.insert(QStringLiteral("http_proxy"),
                       QStringLiteral("http://127.0.0.1:%1").arg(simulator.port()));
    environment.insert(QStringLiteral("no_proxy"), QString());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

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
        remote.setProcessEnvironment(environment);
        remote.start(QStringLiteral(ZONEDIAL_PROGRAM), QStringList());
        QVERIFY(remote.waitForStarted());
        const QString window = xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                        QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                        QString::number(remote.processId()),
                                        QStringLiteral("--name"), QStringLiteral("^zonedial$")});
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

        QTest::qWait(int(random.bounded(30, 700)));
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
    QVERIFY2(changed >= rounds / 3, qPrintable(QString::number(changed)));
}

QTEST_GUILESS_MAIN(TestSettingsSurvive)
#include "tst_settings_survive.moc"
