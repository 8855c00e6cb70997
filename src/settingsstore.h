// The remote's settings file, Kestrelworks/zonedial.ini in the user's
// configuration folder. It is read once, at start; every change is kept at
// once and written in the background, so that a file, folder or lock that
// cannot be written never holds up the window, its closing or its end.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantHash>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QThread;
QT_END_NAMESPACE

namespace zonedial {

// Writes values into the INI file at path, beside what the file holds, as
// UTF-8. Gives up when the file's lock cannot be taken within lockTimeoutMs,
// or as soon as abandon() says so. Empty when written, else what went wrong.
QString writeSettingsFile(const QString &path, const QVariantHash &values, int lockTimeoutMs,
                          const std::function<bool()> &abandon);

class SettingsStore : public QObject
{
    Q_OBJECT

public:
    // The user's INI file of organization and application.
    SettingsStore(const QString &organization, const QString &application,
                  QObject *parent = nullptr);
    // Writes what is not yet written, waiting a bounded time.
    ~SettingsStore() override;

    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    bool contains(const QString &key) const { return values.contains(key); }
    void setValue(const QString &key, const QVariant &value);
    // Writes what is not yet written now, and waits for it a bounded time:
    // for the end of a session, when the process may be ended at any moment.
    void sync();

private:
    // Hands every key changed this session to the writer; the write's number.
    int startWrite();
    void writeFinished(int write, int changesWritten, bool written);

    QVariantHash values;  // read at start, with the changes since
    QVariantHash changed; // the keys set this session, with their values
    int changes = 0;      // setValue calls so far
    int changesSaved = 0; // of them, the ones that are in the file
    int writesStarted = 0;
    bool writing = false;

    // The writer's thread, started at the first write, and what it shares
    // with this store; it outlives the store when a write is stuck at the end.
    struct Writer;
    std::shared_ptr<Writer> shared;
    QThread *writerThread = nullptr;
    QObject *writerContext = nullptr;
};

} // namespace zonedial
