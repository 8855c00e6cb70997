/*
 * Points process-wide Qt state at test doubles and offers small helpers for looking at widgets,
 * colours and received requests. The settings path, the application proxy and the message handler
 * apply to the whole process, so a fixture must be built before the objects meant to use it. The
 * proxy and the handler are reset when their fixtures end; the settings path and the application's
 * names stay set.
 */
#include "testsupport.h"

#include <QImage>
#include <QWidget>
#include <algorithm>

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkProxy>

#include <algorithm>
#include <cmath>

namespace zonedial {

TemporarySettings::TemporarySettings()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrelworks"));
    QCoreApplication::setApplicationName(QStringLiteral("zonedial"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
}

QString TemporarySettings::filePath() const
{
    // QSettings puts a user's INI file at organization/application.ini under the path, so this
    // must agree with the names set in the constructor.
    return folder.path() + QStringLiteral("/Kestrelworks/zonedial.ini");
}

void TemporarySettings::write(const QString &key, const QVariant &value) const
{
    // The temporary QSettings is destroyed at the end of the statement, which writes the value to
    // the file before write() returns.
    QSettings(filePath(), QSettings::IniFormat).setValue(key, value);
}

QVariant TemporarySettings::read(const QString &key) const
{
    return QSettings(filePath(), QSettings::IniFormat).value(key);
}

const QString SimulatedReceiver::receiverHost = QStringLiteral("receiver.test");

SimulatedReceiver::SimulatedReceiver()
{
    listening = simulator.listen();
    // Must follow listen(), which settles the port.
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), simulator.port()));
}

SimulatedReceiver::~SimulatedReceiver()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

namespace {

// Qt calls a message handler on the thread that logs, so the list is reached only under this lock.
QMutex debugMutex;
QStringList debugMessages;
QtMessageHandler previousHandler = nullptr;

void collectDebugMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg) {
        const QMutexLocker locker(&debugMutex);
        debugMessages.append(text);
    } else if (previousHandler) {
        previousHandler(type, context, text);
    }
}

} // namespace

DebugMessages::DebugMessages()
{
    const QMutexLocker locker(&debugMutex);
    debugMessages.clear();
    // The list and the previous handler are shared by all instances, so only one may live at a
    // time: a second would clear the first's messages and save the collector as its own
    // predecessor, which would then call itself without end on a warning.
    previousHandler = qInstallMessageHandler(collectDebugMessage);
}

DebugMessages::~DebugMessages() { qInstallMessageHandler(previousHandler); }

QStringList DebugMessages::messages() const
{
    const QMutexLocker locker(&debugMutex);
    return debugMessages;
}

bool showsAccent(QWidget *widget)
{
    const QRgb accent = qRgb(0x24, 0xe8, 0x95);
    // RGB32 makes every pixel opaque, as qRgb() does, so whole values can be compared. The match
    // is exact: a blended edge pixel does not count.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        if (std::find(line, line + image.width(), accent) != line + image.width())
            return true;
    }
    return false;
}

double contrast(QRgb a, QRgb b)
{
    const auto luminance = [](QRgb colour) {
        const auto linear = [](int channel) {
            const double c = channel / 255.0;
            // The sRGB curve is linear near black: channel 10 (0.039) is divided, channel 11
            // (0.043) takes the power.
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
               0.0722 * linear(qBlue(colour));
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of arguments does not matter. White on black
    // gives 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QStringList receivedDocuments(const sim::ReceiverSimulator &simulator)
{
    QStringList documents;
    for (const sim::RequestRecord &request : simulator.requests())
        documents.append(QString::fromUtf8(request.body));
    return documents;
}

} // namespace zonedial
