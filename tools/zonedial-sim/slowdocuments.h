// Documents that would hold an XML reader for long, as any device on the
// network could send them: Qt's XML reader takes time that grows with the
// square of an element's attributes and of its namespace declarations. For
// the tests, which see them refused, and the benchmark, which times the
// remote's readers on them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace zonedial::sim {

struct SlowDocument
{
    QString kind;
    QByteArray document;
};

// One document of each kind, of about size bytes, its markup inside
// rootStart and rootEnd (say "<YAMAHA_AV rsp=\"GET\" RC=\"0\">" and
// "</YAMAHA_AV>").
QList<SlowDocument> slowDocuments(const QByteArray &rootStart, const QByteArray &rootEnd, int size);

} // namespace zonedial::sim
