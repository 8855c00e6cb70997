// How long the remote's readers of what the network sends take on documents
// that would hold an XML reader for long: each reader on each kind, at the
// largest size its kind takes and at 1 MiB (the status items are looked for
// in a reply of up to 1 MiB); the slowest of five runs. Fails
// when any takes more than 20 ms.
#include "receiverprotocol.h"
#include "slowdocuments.h"
#include "upnpdiscovery.h"

#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <functional>

using namespace zonedial;

int main()
{
    constexpr qint64 limitNs = 20 * 1000 * 1000;
    constexpr int mebibyte = 1024 * 1024;
    const QByteArray yamahaStart = "<YAMAHA_AV rsp=\"GET\" RC=\"0\">";
    const QByteArray yamahaEnd = "</YAMAHA_AV>";
    const QByteArray descriptionStart = "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">";
    const QByteArray descriptionEnd = "</root>";
    struct Reader
    {
        const char *name;
        QByteArray rootStart, rootEnd;
        int maxSize;
        // Reads the document; whether it was refused.
        std::function<bool(const QByteArray &document, const QString &text)> read;
    };
    const Reader readers[] = {
        {"input list", yamahaStart, yamahaEnd, protocol::maxInputListSize,
         [](const QByteArray &, const QString &text) {
             QString refused;
             protocol::readInputList(text, &refused);
             return !refused.isEmpty();
         }},
        {"result code", yamahaStart, yamahaEnd, protocol::maxReplySize,
         [](const QByteArray &, const QString &text) {
             QString refused;
             protocol::readResultCode(text, &refused);
             return !refused.isEmpty();
         }},
        {"status", yamahaStart, yamahaEnd, protocol::maxReplySize,
         [](const QByteArray &, const QString &text) {
             protocol::readStatus(text);
             return false;
         }},
        {"configuration", yamahaStart, yamahaEnd, protocol::maxConfigurationSize,
         [](const QByteArray &document, const QString &) {
             QString refused;
             protocol::readModelName(document, &refused);
             return !refused.isEmpty();
         }},
        {"description", descriptionStart, descriptionEnd, protocol::maxDescriptionSize,
         [](const QByteArray &document, const QString &) {
             QString refused;
             upnp::readDeviceDescription(document, &refused);
             return !refused.isEmpty();
         }},
    };

    QTextStream out(stdout);
    out << "reader\tdocument\tKiB\tms (slowest of 5)\n";
    qint64 slowest = 0;
    for (const Reader &reader : readers) {
        const QList<int> sizes =
            reader.maxSize < mebibyte ? QList<int>{reader.maxSize, mebibyte} : QList<int>{mebibyte};
        for (const int size : sizes) {
            for (const sim::SlowDocument &slow :
                 sim::slowDocuments(reader.rootStart, reader.rootEnd, size)) {
                const QString text = QString::fromUtf8(slow.document);
                qint64 longest = 0;
                bool refused = false;
                for (int run = 0; run < 5; ++run) {
                    QElapsedTimer clock;
                    clock.start();
                    refused = reader.read(slow.document, text);
                    longest = std::max(longest, clock.nsecsElapsed());
                }
                slowest = std::max(slowest, longest);
                out << reader.name << '\t' << slow.kind << '\t' << slow.document.size() / 1024
                    << '\t' << QString::number(longest / 1e6, 'f', 2)
                    << (refused ? "\trefused" : "") << '\n';
            }
        }
    }
    out << "slowest: " << QString::number(slowest / 1e6, 'f', 2) << " ms (limit "
        << limitNs / 1000000 << " ms)\n";
    return slowest <= limitNs ? 0 : 1;
}
