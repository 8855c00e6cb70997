/*
 * Builds XML documents that are slow to read, and pairs the readers under test with the root tags
 * and size limit to build them for. A caller takes each entry of documentReaders(), passes its
 * root tags and maximum size to slowDocuments(), and hands the resulting bytes, with their decoded
 * text, to the entry's read function. Inside, repeated markup is laid out to a byte budget first
 * and converted to another encoding afterwards. Nothing is kept between calls, so the same
 * arguments give the same documents.
 */
#include "slowdocuments.h"

#include "receiverprotocol.h"
#include "upnpdiscovery.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace zonedial::sim {

namespace {

// Pieces made by piece(0), piece(1), … for as long as they fit into size,
// with what opens them and what closes them around.
QByteArray filled(int size, const QByteArray &open, const std::function<QByteArray(int)> &piece,
                  const QByteArray &close)
{
    QByteArray body = open;
    // Ends only because pieces have length: a piece that returned nothing would loop forever.
    for (int n = 0;; ++n) {
        const QByteArray next = piece(n);
        // The closing text is counted before a piece is accepted, so a piece goes in whole or not
        // at all. With size 20, "<e", six-byte pieces such as ' a0=""' and "/>", two pieces fit
        // (16 bytes) and a third would make 22.
        if (body.size() + next.size() + close.size() > size)
            break;
        body += next;
    }
    return body + close;
}

QByteArray number(int n) { return QByteArray::number(n); }

// The text in IBM037, an EBCDIC code page, for the letters, digits and
// marks of markup.
QByteArray ebcdic(const QByteArray &ascii)
{
    // Runs of letters and digits, and where the code page puts each run.
    const struct
    {
        char first, last;
        // The alphabet has gaps in this code page, hence three runs for each case: 'k' is one past
        // 'j', so 0x91 + 1 = 0x92.
        uchar code;
    } runs[] = {{'a', 'i', 0x81}, {'j', 'r', 0x91}, {'s', 'z', 0xa2}, {'A', 'I', 0xc1},
                {'J', 'R', 0xd1}, {'S', 'Z', 0xe2}, {'0', '9', 0xf0}};
    // Parallel to codes: the mark at an index has its code at the same index, so both must grow
    // together. '?' stays last, as it also stands in for any character not listed.
    const QByteArray marks(" <>=\"/:_.?");
    const QByteArray codes("\x40\x4c\x6e\x7e\x7f\x61\x7a\x6d\x4b\x6f");
    QByteArray coded;
    for (const char c : ascii) {
        const auto run = std::find_if(std::begin(runs), std::end(runs), [c](const auto &run) {
            return c >= run.first && c <= run.last;
        });
        const int mark = marks.indexOf(c);
        coded += run != std::end(runs) ? char(run->code + (c - run->first))
                                       : codes[mark >= 0 ? mark : int(marks.size()) - 1];
    }
    return coded;
}

// Little-endian, a zero byte after each ASCII byte: "<e" becomes 3c 00 65 00. The result is twice
// as long, so callers halve their budget beforehand.
QByteArray utf16(const QByteArray &ascii)
{
    QByteArray coded;
    for (const char c : ascii)
        coded += QByteArray(1, c) + '\0';
    return coded;
}

} // namespace

QList<SlowDocument> slowDocuments(const QByteArray &rootStart, const QByteArray &rootEnd, int size)
{
    // The bytes left for markup once the root's tags are counted.
    const int inside = size - int(rootStart.size() + rootEnd.size());
    const auto document = [&](const QByteArray &body) { return rootStart + body + rootEnd; };

    // Names differ within the element, since XML forbids repeating one; each element can then
    // reuse the same 64.
    QByteArray sixtyFour;
    for (int n = 0; n < 64; ++n)
        sixtyFour += " a" + number(n) + "=\"\"";
    // Must include n0, the prefix of the nested elements themselves. Declaring the same prefixes
    // again at each level is valid and adds to those in scope.
    QByteArray sixteenNamespaces;
    for (int n = 0; n < 16; ++n)
        sixteenNamespaces += " xmlns:n" + number(n) + "=\"urn:n" + number(n) + '"';
    // Attributes whose prefix the reader looks for past every element's
    // declarations, down to the outermost.
    QByteArray outerAttributes;
    // The prefix o is bound only by the element wrapped around the nest. At the tenth level, 160
    // nearer declarations stand before it, for each of the 48 attributes.
    for (int n = 0; n < 48; ++n)
        outerAttributes += " o:a" + number(n) + "=\"\"";

    // As many nested elements as there is room for, and their ends.
    const auto nested = [&](const QByteArray &start, const QByteArray &end) {
        // Rounded down to whole pairs: 100 bytes of "<e>" and "</e>" give 14 levels, 98 bytes.
        // With no room for a pair, the body is empty.
        const int depth = inside / int(start.size() + end.size());
        QByteArray body;
        for (int n = 0; n < depth; ++n)
            body += start;
        for (int n = 0; n < depth; ++n)
            body += end;
        return body;
    };

    const QByteArray manyAttributes = document(filled(
        inside, "<e", [](int n) { return " a" + number(n) + "=\"\""; }, "/>"));
    const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"IBM037\"?>";
    // A name with a byte of '>' in each of its characters, as UTF-16 has.
    const QByteArray wideNames = document(
        filled((inside - 2) / 2, "<e", [](int n) { return " \x3e" + number(n) + "=\"\""; }, "/>"));

    // The flag is true where one element's attributes or declarations, or the depth, grow with
    // size. It is false where only the number of shallow elements or the length of one value
    // grows, and for the re-encoded documents.
    return {
        {QStringLiteral("an element of distinct attributes"), manyAttributes, true},
        {QStringLiteral("an element of namespace declarations"),
         document(filled(
             inside, "<e",
             [](int n) { return " xmlns:n" + number(n) + "=\"urn:n" + number(n) + '"'; }, "/>")),
         true},
        {QStringLiteral("elements of 64 attributes"),
         document(filled(
             inside, QByteArray(), [&](int) { return "<e" + sixtyFour + "/>"; }, QByteArray())),
         false},
        {QStringLiteral("nested elements of 16 namespace declarations"),
         document(nested("<n0:e" + sixteenNamespaces + " n0:a=\"\">", "</n0:e>")), true},
        {QStringLiteral("nested elements of 16 namespace declarations, 48 attributes of the "
                        "outermost's"),
         document("<o:e xmlns:o=\"urn:o\">" +
                  nested("<n0:e" + sixteenNamespaces + outerAttributes + '>', "</n0:e>") +
                  "</o:e>"),
         true},
        {QStringLiteral("nested elements"), document(nested("<e>", "</e>")), true},
        {QStringLiteral("empty elements"),
         document(filled(
             inside, QByteArray(), [](int) { return QByteArray("<e/>"); }, QByteArray())),
         false},
        {QStringLiteral("character references in an attribute"),
         document(filled(
             inside, "<e a=\"", [](int) { return QByteArray("&#65;&amp;"); }, "\"/>")),
         false},
        {QStringLiteral("EBCDIC by its declaration, an element of distinct attributes"),
         declaration + ebcdic(manyAttributes.left(size - int(declaration.size()))), false},
        {QStringLiteral("UTF-16 by its mark, names of '>' bytes"), "\xff\xfe" + utf16(wideNames),
         false},
        {QStringLiteral("UTF-16 without a mark, names of '>' bytes"), utf16(wideNames), false},
    };
}

// The read functions share one signature but use one argument each: the first two take the decoded
// text, the last two the raw bytes, whose encoding is still to be worked out.
QList<DocumentReader> documentReaders()
{
    const QByteArray yamahaStart = "<YAMAHA_AV rsp=\"GET\" RC=\"0\">";
    const QByteArray yamahaEnd = "</YAMAHA_AV>";
    return {
        {QStringLiteral("input list"), yamahaStart, yamahaEnd, protocol::maxInputListSize,
         [](const QByteArray &, const QString &text) {
             // Stays empty unless the reader gives a reason; what it parsed is dropped, as only
             // the refusal and the time matter here.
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
