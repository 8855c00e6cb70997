#include "settingsstore.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QSettings>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

namespace zonedial {

namespace {

// A lock held longer than this is not waited for: the write counts as
// failed, and the next change or the end tries again.
constexpr int lockTimeoutMs = 1000;
constexpr int lockPollMs = 50;
// How long the end of the remote waits for its last write.
constexpr int finalWriteTimeoutMs = 1500;

// Qt 5 reads and writes INI files as Latin-1 unless told otherwise; Qt 6
// always as UTF-8. Both read the escapes that Qt 5 wrote without a codec.
void useUtf8([[maybe_unused]] QSettings &settings)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    settings.setIniCodec("UTF-8");
#endif
}

QString statusText(QSettings::Status status)
{
    switch (status) {
    case QSettings::NoError:
        break;
    case QSettings::AccessError:
        return QStringLiteral("QSettings::AccessError, the file or its folder cannot be written");
    case QSettings::FormatError:
        return QStringLiteral("QSettings::FormatError, the file is not an INI file");
    }
    return QString();
}

} // namespace

QString writeSettingsFile(const QString &path, const QVariantHash &values, int lockTimeoutMs,
                          const std::function<bool()> &abandon)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("the folder %1 cannot be made").arg(QDir::toNativeSeparators(folder));

    // QSettings waits for the file's lock without end: for a lock held by a
    // live process, for a lock that is a folder, for a stale one that cannot
    // be removed. So the lock is taken here first, for a bounded time, and
    // released just before QSettings takes it. A lock that cannot be made at
    // all (in a folder that cannot be written) is left to QSettings, which
    // then says so at once.
    const QString lockPath = path + QLatin1String(".lock");
    QLockFile lock(lockPath);
    QElapsedTimer waited;
    waited.start();
    while (!lock.tryLock(lockPollMs)) {
        if (lock.error() != QLockFile::LockFailedError)
            break;
        if (waited.elapsed() >= lockTimeoutMs || abandon())
            return QStringLiteral("its lock file %1 could not be taken within %2 ms")
                .arg(QDir::toNativeSeparators(lockPath))
                .arg(lockTimeoutMs);
    }
    lock.unlock();

    QSettings settings(path, QSettings::IniFormat);
    useUtf8(settings);
    for (auto value = values.cbegin(); value != values.cend(); ++value)
        settings.setValue(value.key(), value.value());
    settings.sync();
    return statusText(settings.status());
}

struct SettingsStore::Writer
{
    explicit Writer(const QString &path) : path(path) {}

    const QString path;
    // Writes numbered below this give up waiting for the lock: a newer one,
    // carrying the same keys, is on its way.
    std::atomic<int> abandonBelow{0};
    std::atomic<bool> reported{false};
    QMutex mutex;
    QWaitCondition finished;
    int lastFinished = 0;   // guarded by mutex
    bool storeGone = false; // guarded by mutex
};

SettingsStore::SettingsStore(const QString &organization, const QString &application,
                             QObject *parent)
    : QObject(parent)
{
    // Reading takes no lock, so it cannot wait for one.
    QSettings file(QSettings::IniFormat, QSettings::UserScope, organization, application);
    useUtf8(file);
    shared = std::make_shared<Writer>(file.fileName());
    const QStringList keys = file.allKeys();
    for (const QString &key : keys)
        values.insert(key, file.value(key));
}

SettingsStore::~SettingsStore()
{
    sync();
    if (!writerThread)
        return;
    writerThread->quit();
    if (writerThread->wait(finalWriteTimeoutMs)) {
        delete writerContext;
        delete writerThread;
        return;
    }
    // A write still stuck is left to the end of the process rather than
    // holding it up; it calls back no more.
    const QMutexLocker locker(&shared->mutex);
    shared->storeGone = true;
}

QVariant SettingsStore::value(const QString &key, const QVariant &defaultValue) const
{
    return values.value(key, defaultValue);
}

void SettingsStore::setValue(const QString &key, const QVariant &value)
{
    values.insert(key, value);
    changed.insert(key, value);
    ++changes;
    // While a write is on its way the changes wait for it: the next write
    // carries them all.
    if (!writing)
        startWrite();
}

void SettingsStore::sync()
{
    if (changesSaved == changes)
        return;
    shared->abandonBelow = writesStarted + 1;
    const int write = startWrite();
    const QMutexLocker locker(&shared->mutex);
    const QDeadlineTimer deadline(finalWriteTimeoutMs);
    while (shared->lastFinished < write) {
        if (!shared->finished.wait(&shared->mutex, deadline))
            break;
    }
}

int SettingsStore::startWrite()
{
    if (!writerThread) {
        writerThread = new QThread;
        writerThread->setObjectName(QStringLiteral("settings writer"));
        writerContext = new QObject;
        writerContext->moveToThread(writerThread);
        writerThread->start();
    }
    writing = true;
    const int write = ++writesStarted;
    const int changesWritten = changes;
    QMetaObject::invokeMethod(
        writerContext,
        [this, writer = shared, write, changesWritten, values = changed] {
            const QString problem =
                writeSettingsFile(writer->path, values, lockTimeoutMs,
                                  [&writer, write] { return write < writer->abandonBelow; });
            // Said once a session: a file that cannot be written stays so.
            if (!problem.isEmpty() && !writer->reported.exchange(true))
                qDebug().noquote() << QStringLiteral("zonedial: the settings cannot be written to "
                                                     "%1: %2")
                                          .arg(QDir::toNativeSeparators(writer->path), problem);
            const QMutexLocker locker(&writer->mutex);
            writer->lastFinished = write;
            writer->finished.wakeAll();
            if (!writer->storeGone)
                QMetaObject::invokeMethod(
                    this,
                    [this, write, changesWritten, written = problem.isEmpty()] {
                        writeFinished(write, changesWritten, written);
                    },
                    Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return write;
}

void SettingsStore::writeFinished(int write, int changesWritten, bool written)
{
    if (written)
        changesSaved = std::max(changesSaved, changesWritten);
    if (write != writesStarted)
        return; // a later write is on its way
    writing = false;
    // What changed while this one was written; a write that failed is tried
    // again at the next change, and at the end.
    if (changesWritten != changes)
        startWrite();
}

} // namespace zonedial
