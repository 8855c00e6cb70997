// Documents that would hold an XML reader for long, as any device on the
// network could send them: Qt's XML reader takes time that grows with the
// square of an element's attributes and of its namespace declarations, and
// with depth times the declarations in scope; a document in another encoding
// hides its markup from a check of it as UTF-8. For the tests, which see them
// refused or read, and the benchmark, which times the remote's readers on
// them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace zonedial::sim {

struct SlowDocument
{
    QString kind;
    QByteArray document;
    bool overLimits; // beyond what the remote reads, and refused
};

// One document of each kind, of about size bytes, its markup inside
// rootStart and rootEnd (say "<YAMAHA_AV rsp=\"GET\" RC=\"0\">" and
// "</YAMAHA_AV>").
QList<SlowDocument> slowDocuments(const QByteArray &rootStart, const QByteArray &rootEnd, int size);

// The remote's readers of the documents the network sends, each with the
// root its documents have and the largest size it takes.
struct DocumentReader
{
    QString name;
    QByteArray rootStart;
    QByteArray rootEnd;
    int maxSize;
    // Reads a document, given as its bytes and as the text they decode to:
    // why it refused it, or nothing.
    std::function<QString(const QByteArray &document, const QString &text)> read;
};

QList<DocumentReader> documentReaders();

} // namespace zonedial::sim
