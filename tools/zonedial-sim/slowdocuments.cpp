/*
 * Builds XML documents that are costly to parse, and lists the remote's XML readers in a uniform
 * shape so that they can be run on them. The documents grow in two ways: by repeating a piece
 * until a byte budget is used up, or by nesting one element as deep as the budget allows. Each
 * reader entry carries a root and a size limit in the form slowDocuments() takes, so a caller can
 * pair every reader with every kind of document.
 */
#include "slowdocuments.h"

#include "receiverprotocol.h"
#include "upnpdiscovery.h"

#include <functional>

namespace zonedial::sim {

namespace {

// Pieces made by piece(0), piece(1), … for as long as they fit into size,
// with what opens them and what closes them around.
QByteArray filled(int size, const QByteArray &open, const std::function<QByteArray(int)> &piece,
                  const QByteArray &close)
{
    // The closing text is counted before a piece is added, so the result stays within size unless
    // open and close alone exceed it. With "<e", "/>" and six-byte pieces such as " a0=\"\"", a
    // size of 15 takes one piece (10 bytes) and 16 takes two. A piece must never be empty, or the
    // loop would not end.
    QByteArray body = open;
    for (int n = 0;; ++n) {
        const QByteArray next = piece(n);
        if (body.size() + next.size() + close.size() > size)
            break;
        body += next;
    }
    return body + close;
}

QByteArray number(int n) { return QByteArray::number(n); }

} // namespace

QList<SlowDocument> slowDocuments(const QByteArray &rootStart, const QByteArray &rootEnd, int size)
{
    // The root's own tags come out of the budget: a 28-byte start and a 12-byte end leave 960 of
    // 1000 bytes.
    const int inside = size - int(rootStart.size() + rootEnd.size());
    const auto document = [&](const QByteArray &body) { return rootStart + body + rootEnd; };

    // The numbers keep the names distinct, as XML forbids repeating an attribute within an
    // element.
    QByteArray sixtyFour;
    for (int n = 0; n < 64; ++n)
        sixtyFour += " a" + number(n) + "=\"\"";
    QByteArray sixteenNamespaces;
    for (int n = 0; n < 16; ++n)
        sixteenNamespaces += " xmlns:n" + number(n) + "=\"urn:n" + number(n) + '"';
    // Attributes whose prefix the reader looks for past every element's
    // declarations, down to the outermost.
    QByteArray outerAttributes;
    // The prefix o is declared only on the outermost element, so the search for it lengthens with
    // depth. In the tenth nested element, each of the 48 attributes is looked up past 10 times 16,
    // or 160, inner declarations.
    for (int n = 0; n < 48; ++n)
        outerAttributes += " o:a" + number(n) + "=\"\"";

    // As many nested elements as there is room for, and their ends.
    const auto nested = [&](const QByteArray &start, const QByteArray &end) {
        // Division rounds down to whole pairs: with 100 bytes inside, "<e>" and "</e>" take 7
        // together, giving 14 levels in 98 bytes.
        const int depth = inside / int(start.size() + end.size());
        QByteArray body;
        // All starts come before all ends, which makes the elements nest instead of following one
        // another as siblings.
        for (int n = 0; n < depth; ++n)
            body += start;
        for (int n = 0; n < depth; ++n)
            body += end;
        return body;
    };

    // The lambdas that capture local strings by reference run while this list is being built, so
    // none outlives them.
    return {
        {QStringLiteral("an element of distinct attributes"),
         document(filled(
             inside, "<e", [](int n) { return " a" + number(n) + "=\"\""; }, "/>"))},
        {QStringLiteral("an element of namespace declarations"),
         document(filled(
             inside, "<e",
             [](int n) { return " xmlns:n" + number(n) + "=\"urn:n" + number(n) + '"'; }, "/>"))},
        {QStringLiteral("elements of 64 attributes"),
         document(filled(
             inside, QByteArray(), [&](int) { return "<e" + sixtyFour + "/>"; }, QByteArray()))},
        {QStringLiteral("nested elements of 16 namespace declarations"),
         document(nested("<n0:e" + sixteenNamespaces + " n0:a=\"\">", "</n0:e>"))},
        {QStringLiteral("nested elements of 16 namespace declarations, 48 attributes of the "
                        "outermost's"),
         document("<o:e xmlns:o=\"urn:o\">" +
                  nested("<n0:e" + sixteenNamespaces + outerAttributes + '>', "</n0:e>") +
                  "</o:e>")},
        {QStringLiteral("nested elements"), document(nested("<e>", "</e>"))},
        {QStringLiteral("empty elements"),
         document(filled(
             inside, QByteArray(), [](int) { return QByteArray("<e/>"); }, QByteArray()))},
    };
}

// Each lambda adapts one reader to the common signature, passing on either the bytes or the
// decoded text and ignoring the other. The parsed value is dropped; only the reason for a refusal
// is returned, and it stays empty if the reader sets none.
QList<DocumentReader> documentReaders()
{
    const QByteArray yamahaStart = "<YAMAHA_AV rsp=\"GET\" RC=\"0\">";
    const QByteArray yamahaEnd = "</YAMAHA_AV>";
    return {
        {QStringLiteral("input list"), yamahaStart, yamahaEnd, protocol::maxInputListSize,
         [](const QByteArray &, const QString &text) {
             QString refused;
             protocol::readInputList(text, &refused);
             return refused;
         }},
        {QStringLiteral("result code"), yamahaStart, yamahaEnd, protocol::maxReplySize,
         [](const QByteArray &, const QString &text) {
             QString refused;
             protocol::readResultCode(text, &refused);
             return refused;
         }},
        {QStringLiteral("configuration"), yamahaStart, yamahaEnd, protocol::maxConfigurationSize,
         [](const QByteArray &document, const QString &) {
             QString refused;
             protocol::readModelName(document, &refused);
             return refused;
         }},
        {QStringLiteral("description"), "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">",
         "</root>", protocol::maxDescriptionSize,
         [](const QByteArray &document, const QString &) {
             QString refused;
             upnp::readDeviceDescription(document, &refused);
             return refused;
         }},
    };
}

} // namespace zonedial::sim
