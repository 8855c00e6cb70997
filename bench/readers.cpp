// How long the remote's readers of what the network sends take on documents
// that would hold an XML reader for long, or that hide their markup in
// another encoding: each reader on each kind, at the largest size its kind
// takes and at 1 MiB, which the readers refuse (the status items are looked
// for in all of it); the slowest of five runs. Fails when any takes more
// than 20 ms.
#include "receiverprotocol.h"
#include "slowdocuments.h"

#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>

using namespace zonedial;

int main()
{
    constexpr qint64 limitNs = 20 * 1000 * 1000;
    constexpr int mebibyte = 1024 * 1024;
    // The remote's readers, and the search for the status items in a reply.
    QList<sim::DocumentReader> readers = sim::documentReaders();
    readers.append({QStringLiteral("status"), readers.first().rootStart, readers.first().rootEnd,
                    protocol::maxReplySize, [](const QByteArray &, const QString &text) {
                        protocol::readStatus(text);
                        return QString();
                    }});

    QTextStream out(stdout);
    out << "reader\tdocument\tKiB\tms (slowest of 5)\n";
    qint64 slowest = 0;
    for (const sim::DocumentReader &reader : qAsConst(readers)) {
        const QList<int> sizes =
            reader.maxSize < mebibyte ? QList<int>{reader.maxSize, mebibyte} : QList<int>{mebibyte};
        for (const int size : sizes) {
            for (const sim::SlowDocument &slow :
                 sim::slowDocuments(reader.rootStart, reader.rootEnd, size)) {
                const QString text = protocol::utf8UpToNul(slow.document);
                qint64 longest = 0;
                bool refused = false;
                for (int run = 0; run < 5; ++run) {
                    QElapsedTimer clock;
                    clock.start();
                    refused = !reader.read(slow.document, text).isEmpty();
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
