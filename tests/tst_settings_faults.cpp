// A settings file that cannot be written: the window still polls and closes
// at once, says so once on the debug channel, keeps what the user typed for
// the session, leaves nothing half-written, and writes once it can. Run as an
// unprivileged user (as-user.sh), since root writes through file modes.
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QtTest>

#include <memory>
#include <unistd.h>

using namespace zonedial;

namespace {

const QByteArray storedFile = "[General]\nav_address=old.test\n";

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The pid of a process that has ended.
qint64 endedProcess()
{
    QProcess process;
    process.start(QStringLiteral("true"), QStringList());
    process.waitForFinished();
    return process.processId();
}

} // namespace

class TestSettingsFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void unwritableSettings_data();
    void unwritableSettings();

private:
    // A folder of its own for each case: QSettings keeps what it failed to
    // write for a file, and would try it again.
    std::unique_ptr<QTemporaryDir> base;
    QString folder; // Kestrelworks, where the file is
    QString file;
    std::unique_ptr<SimulatedReceiver> receiver;
};

void TestSettingsFaults::init()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrelworks"));
    QCoreApplication::setApplicationName(QStringLiteral("zonedial"));
    base = std::make_unique<QTemporaryDir>();
    QVERIFY(base->isValid());
    receiver = std::make_unique<SimulatedReceiver>();
    QVERIFY(receiver->isListening());
}

void TestSettingsFaults::cleanup()
{
    receiver.reset();
    // Writable again, so that the temporary folder can be removed.
    if (!folder.isEmpty())
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    base.reset();
}

void TestSettingsFaults::unwritableSettings_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("needsUnprivileged");
    QTest::addColumn<QString>("reason"); // in the debug message
    QTest::newRow("read-only folder") << "read-only folder" << true << "QSettings::AccessError";
    QTest::newRow("read-only file") << "read-only file" << true << "QSettings::AccessError";
    QTest::newRow("old lock in a read-only folder")
        << "old lock in a read-only folder" << true << "could not be taken within 1000 ms";
    QTest::newRow("lock that is a folder")
        << "lock that is a folder" << false << "could not be taken within 1000 ms";
    QTest::newRow("fresh lock of a live process")
        << "fresh lock" << false << "could not be taken within 1000 ms";
    QTest::newRow("folder that cannot be made") << "no folder" << false << "cannot be made";
}

void TestSettingsFaults::unwritableSettings()
{
    QFETCH(QString, fault);
    QFETCH(bool, needsUnprivileged);
    QFETCH(QString, reason);
    if (needsUnprivileged && ::geteuid() == 0)
        QSKIP("root writes through file modes: run as an unprivileged user");

    // Kestrelworks/zonedial.ini under the configuration folder, or, for a
    // folder that cannot be made, under a plain file.
    const QString config = base->path() + QStringLiteral("/config");
    folder = config + QStringLiteral("/Kestrelworks");
    file = folder + QStringLiteral("/zonedial.ini");
    const QString lock = file + QStringLiteral(".lock");
    std::unique_ptr<QLockFile> heldLock;
    if (fault == QLatin1String("no folder")) {
        writeFile(config, "not a folder");
        folder.clear();
    } else {
        QVERIFY(QDir().mkpath(folder));
        writeFile(file, storedFile);
    }
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);

    const auto readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::ExeOther;
    if (fault == QLatin1String("read-only folder")) {
        QVERIFY(QFile::setPermissions(folder, readOnly));
    } else if (fault == QLatin1String("read-only file")) {
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadOther));
    } else if (fault == QLatin1String("old lock in a read-only folder")) {
        // Left by a process that has ended, an hour ago.
        writeFile(lock, QByteArray::number(endedProcess()) + "\nzonedial\n" +
                            QSysInfo::machineHostName().toUtf8() + "\n");
        QFile lockFile(lock);
        QVERIFY(lockFile.open(QIODevice::ReadWrite));
        QVERIFY(lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
        lockFile.close();
        QVERIFY(QFile::setPermissions(folder, readOnly));
    } else if (fault == QLatin1String("lock that is a folder")) {
        QVERIFY(QDir().mkpath(lock));
    } else if (fault == QLatin1String("fresh lock")) {
        heldLock = std::make_unique<QLockFile>(lock);
        QVERIFY(heldLock->lock());
    }
    const auto entries = [&] {
        return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                      QDir::NoDotAndDotDot);
    };
    const QStringList entriesBefore = folder.isEmpty() ? QStringList() : entries();

    const DebugMessages debug;
    auto window = std::make_unique<MainWindow>();
    window->show();
    auto *address = window->findChild<QLineEdit *>(QStringLiteral("txt_address"));
    address->selectAll();
    QTest::keyClicks(address, SimulatedReceiver::receiverHost);
    // The window polls what was typed, and keeps it.
    QTRY_VERIFY(receiver->simulator.requests().size() >= 3);
    QCOMPARE(TestAccess::storedAddress(*window).toString(), SimulatedReceiver::receiverHost);

    // Said once, with the file and the reason.
    const QString expected =
        QStringLiteral("zonedial: the settings cannot be written to %1: ")
            .arg(QDir::toNativeSeparators(config + QStringLiteral("/Kestrelworks/zonedial.ini")));
    const auto reports = [&] {
        QStringList found;
        for (const QString &message : debug.messages()) {
            if (message.startsWith(QLatin1String("zonedial: the settings")))
                found.append(message);
        }
        return found;
    };
    QTRY_COMPARE(reports().size(), 1);
    QVERIFY2(reports().constFirst().startsWith(expected) && reports().constFirst().contains(reason),
             qPrintable(reports().constFirst()));

    if (heldLock) {
        // Tried again at the next change, once the lock is free.
        heldLock.reset();
        QTest::keyClick(address, Qt::Key_Backspace);
        QTRY_VERIFY(readFile(file).contains("av_address=receiver.tes\n"));
        QTest::keyClick(address, 't');
    }

    // The window closes at once, with a last bounded try.
    QElapsedTimer closing;
    closing.start();
    window.reset();
    QVERIFY2(closing.elapsed() < 2000, qPrintable(QString::number(closing.elapsed())));
    QCOMPARE(reports().size(), 1);

    // Nothing half-written is left beside the file, which is as it was.
    if (!folder.isEmpty()) {
        QCOMPARE(entries(), fault == QLatin1String("fresh lock")
                                ? QStringList{QStringLiteral("zonedial.ini")}
                                : entriesBefore);
        if (fault == QLatin1String("fresh lock"))
            QVERIFY(readFile(file).contains("av_address=receiver.test\n"));
        else
            QCOMPARE(readFile(file), storedFile);
    }
}

QTEST_MAIN(TestSettingsFaults)
#include "tst_settings_faults.moc"
