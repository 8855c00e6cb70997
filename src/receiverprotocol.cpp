/*
 * Builds the XML documents and the URL for talking to a receiver, and takes values out of its
 * replies. Nothing is kept between calls, so the functions can be called in any order. Outgoing
 * documents all go through yamahaDocument, and volumes are handled as whole tenths of a decibel.
 * Replies are read in two ways: readStatus searches the text for patterns, while the other readers
 * first pass it to isRefused, which checks its size and markup, and then parse it as XML. The
 * input functions at the end map a panel's input name to the names a receiver may use for it.
 */
#include "receiverprotocol.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QXmlStreamReader>

#include <functional>

namespace zonedial::protocol {

// Path "A/B" with leaf "x" gives <YAMAHA_AV …><A><B>x</B></A></YAMAHA_AV>. The leaf goes in as
// markup, unescaped, which is what lets volumeLevel pass whole elements.
QString yamahaDocument(const QString &rootAttributes, const QString &itemPath, const QString &leaf)
{
    const QStringList elements = itemPath.split(QLatin1Char('/'));
    QString document = QLatin1String("<YAMAHA_AV ") + rootAttributes + QLatin1Char('>');
    for (const QString &element : elements)
        document += QLatin1Char('<') + element + QLatin1Char('>');
    document += leaf;
    // Closed in reverse, innermost first, or the document would not be well formed.
    for (auto element = elements.crbegin(); element != elements.crend(); ++element)
        document += QLatin1String("</") + *element + QLatin1Char('>');
    return document + QLatin1String("</YAMAHA_AV>");
}

namespace {

QString query(const char *itemPath)
{
    return yamahaDocument(QStringLiteral("cmd=\"GET\""), QLatin1String(itemPath),
                          QLatin1String(queryLeaf));
}

QString change(const char *itemPath, const QString &leaf)
{
    return yamahaDocument(QStringLiteral("cmd=\"PUT\""), QLatin1String(itemPath), leaf);
}

} // namespace

QString powerQuery() { return query(systemPowerItem); }
QString volumeQuery() { return query(volumeItem); }
QString inputQuery() { return query(inputItem); }
QString inputListQuery() { return query(inputListItem); }
QString configQuery() { return query(configItem); }

// Turning off sends "Standby", one of the two words readStatus takes as off.
QString powerCommand(bool on)
{
    return change(mainZonePowerItem, on ? QStringLiteral("On") : QStringLiteral("Standby"));
}

QString inputCommand(const QString &inputName) { return change(inputItem, inputName); }

QString volumeCommand(int tenthsOfDb) { return change(volumeItem, volumeLevel(tenthsOfDb)); }

// Exp gives the number of decimals in Val, so -305 is sent as it stands and means -30.5 dB.
QString volumeLevel(int tenthsOfDb)
{
    return QLatin1String("<Val>") + QString::number(tenthsOfDb) +
           QLatin1String("</Val><Exp>1</Exp><Unit>dB</Unit>");
}

namespace {

// Only the host is taken over from the typed address; scheme, port and path are fixed, so a typed
// path or query is dropped. The problem string must be empty on entry, because at the end its
// being empty is what counts as success.
QUrl controlUrlOf(const QString &address, QString *problem)
{
    const QString text = address.trimmed();
    const QUrl typed(text.contains(QLatin1String("://")) ? text : QLatin1String("http://") + text,
                     QUrl::TolerantMode);
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(typed.host());
    url.setPort(80);
    url.setPath(QStringLiteral("/YamahaRemoteControl/ctrl"));
    // The host as the URL keeps it: some name nothing once normalised, as a
    // label of only a soft hyphen, a zero-width space or a byte order mark.
    if (!typed.isValid() || url.host().isEmpty())
        *problem = QStringLiteral("the address names no host");
    else if (typed.scheme() != QLatin1String("http"))
        *problem = QStringLiteral("receivers answer plain http, not %1").arg(typed.scheme());
    else if (!typed.userInfo().isEmpty())
        *problem = QStringLiteral("receivers take no user name or password in the address");
    else if (typed.port() != -1 && typed.port() != 80)
        *problem = QStringLiteral("receivers answer on port 80, not %1").arg(typed.port());
    return problem->isEmpty() ? url : QUrl();
}

} // namespace

// Returns an empty URL for exactly those addresses for which addressProblem returns a text, since
// both run the same checks.
QUrl controlUrl(const QString &address)
{
    QString problem;
    return controlUrlOf(address, &problem);
}

QString addressProblem(const QString &address)
{
    QString problem;
    controlUrlOf(address, &problem);
    return problem;
}

// Keeps whole and, below zero, half decibels and otherwise drops the tenths towards zero: -305
// leaves -5 and stays, -307 leaves -7 and becomes -300. A positive remainder is dropped, 5
// included.
int roundVolume(int tenthsOfDb)
{
    const int remainder = tenthsOfDb % 10; // truncating: -9…0 for negative values
    return remainder == -5 ? tenthsOfDb : tenthsOfDb - remainder;
}

QString decibelText(int tenthsOfDb)
{
    return QStringLiteral("%1 dB").arg(tenthsOfDb / 10.0, 0, 'f', 1);
}

// Without a NUL all the bytes are decoded. Cutting at one cannot split a character, as UTF-8 has
// no zero byte inside a longer sequence.
QString utf8UpToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(bytes.constData(), nul < 0 ? bytes.size() : nul);
}

QString documentText(const QByteArray &bytes)
{
    QString text = utf8UpToNul(bytes);
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    return text;
}

namespace {

// A scan of the markup alone: comments, character data sections and
// processing instructions are passed over, each start tag's attributes and
// namespace declarations counted, quoted values skipped, and the depth of
// nesting followed.
QString refusalOf(const QChar *text, int size, int maxSize)
{
    // Checked first, so that the scan below has a bounded length. The size counts the UTF-16 units
    // of the decoded text, not the bytes received.
    if (size > maxSize)
        return QStringLiteral("the document is larger than %1 KiB").arg(maxSize / 1024);
    const auto startsWith = [&](int at, const char *ascii) {
        for (; *ascii; ++ascii, ++at) {
            if (at >= size || text[at].unicode() != uchar(*ascii))
                return false;
        }
        return true;
    };
    // Where the text after the next end mark from at begins; the end of the
    // document when there is none.
    const auto past = [&](int at, const char *end) {
        // An unclosed section is no refusal here: returning the size ends the whole scan.
        for (; at < size; ++at) {
            if (startsWith(at, end))
                return at + int(qstrlen(end));
        }
        return size;
    };
    const auto isSpace = [](ushort c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const auto declaresNamespace = [&](int name) {
        if (!startsWith(name, "xmlns"))
            return false;
        // The character after "xmlns" decides: "xmlns=" and "xmlns:x=" declare a namespace,
        // "xmlnsfoo=" is a plain attribute.
        const ushort next = name + 5 < size ? text[name + 5].unicode() : 0;
        return next == ':' || next == '=' || isSpace(next);
    };

    int at = 0;
    int depth = 0;
    int documentNamespaces = 0;
    // The order of the tests matters: comments and character data also begin with "<!", so they
    // must be recognised before any other "<!" is refused as a document type declaration.
    while (at < size) {
        if (text[at].unicode() != '<') {
            ++at;
        } else if (startsWith(at, "<!--")) {
            at = past(at + 4, "-->");
        } else if (startsWith(at, "<![CDATA[")) {
            at = past(at + 9, "]]>");
        } else if (startsWith(at, "<?")) {
            at = past(at + 2, "?>");
        } else if (startsWith(at, "<!")) {
            return QStringLiteral("the document has a document type declaration");
        } else if (startsWith(at, "</")) {
            at = past(at + 2, ">");
            // End tags are only counted, not matched with their start tags by name.
            --depth;
        } else {
            // Attributes are counted by their equals signs. For <a xmlns:x="u" b = 'v'/> the loop
            // counts two attributes, one of them a namespace, and ends with empty set, so the
            // depth stays as it was.
            int attributes = 0;
            int namespaces = 0;
            int name = -1; // where the last name in the tag began
            bool afterSeparator = true;
            bool empty = false; // <e/>
            for (++at; at < size && text[at].unicode() != '>';) {
                const ushort c = text[at].unicode();
                // Set anew at every character, so only a slash directly before the closing bracket
                // marks an empty element.
                empty = c == '/';
                if (c == '"' || c == '\'') {
                    // A quoted value may hold ">" or "=", which must neither end the tag nor count
                    // as an attribute.
                    at = past(at + 1, c == '"' ? "\"" : "'");
                    afterSeparator = true;
                    continue;
                }
                if (c == '=') {
                    ++attributes;
                    if (name >= 0 && declaresNamespace(name)) {
                        ++namespaces;
                        // This count runs on over the whole document, while the other two start
                        // again at each tag.
                        if (++documentNamespaces > maxNamespacesPerDocument)
                            return QStringLiteral("the document has more than %1 namespace "
                                                  "declarations")
                                .arg(maxNamespacesPerDocument);
                    }
                    if (attributes > maxAttributesPerElement)
                        return QStringLiteral("an element has more than %1 attributes")
                            .arg(maxAttributesPerElement);
                    if (namespaces > maxNamespacesPerElement)
                        return QStringLiteral("an element has more than %1 namespace declarations")
                            .arg(maxNamespacesPerElement);
                    afterSeparator = true;
                } else if (isSpace(c) || c == '/') {
                    afterSeparator = true;
                } else if (afterSeparator) {
                    name = at;
                    afterSeparator = false;
                }
                ++at;
            }
            // Exactly maxDepth open elements are still accepted. An empty element opens nothing
            // and is not counted. The ">" where the loop stopped is passed over as ordinary text
            // in the next round.
            if (!empty && ++depth > maxDepth)
                return QStringLiteral("the document nests elements more than %1 deep")
                    .arg(maxDepth);
        }
    }
    return QString();
}

} // namespace

// The reason is written on acceptance too, as an empty string, so a caller whose reader returned
// nothing can tell a refused document from one that merely lacked the value.
bool isRefused(const QString &document, int maxSize, QString *refused)
{
    const QString refusal = refusalOf(document.constData(), int(document.size()), maxSize);
    if (refused)
        *refused = refusal;
    return !refusal.isEmpty();
}

StatusReport readStatus(const QString &replyText)
{
    // Each item is looked for anywhere in the text, so a reply to any command
    // updates whatever it happens to carry. Receivers may lay the elements
    // out on lines of their own, and write more elements beside an item (a
    // whole basic status: Sleep after Power, several Val); a value runs up to
    // the next tag.
    static const QRegularExpression powerPattern(
        QStringLiteral("<Power_Control>[ \\t\\r\\n]*<Power>([^<]+)</Power>"));
    static const QRegularExpression volumePattern(
        QStringLiteral("<Volume>[ \\t\\r\\n]*<Lvl>[ \\t\\r\\n]*<Val>([^<]+)</Val>"));
    static const QRegularExpression inputPattern(
        QStringLiteral("<Input>[ \\t\\r\\n]*<Input_Sel>([^<]+)</Input_Sel>"));

    // An item that is missing, or a power value that is none of the three words, leaves its field
    // as a new report has it. For each item the first match in the text counts.
    StatusReport report;
    if (const auto match = powerPattern.match(replyText); match.hasMatch()) {
        const QString value = match.captured(1);
        // A receiver in standby answers "Standby"; "Off" is kept for devices
        // that say so.
        if (value == QLatin1String("On"))
            report.power = true;
        else if (value == QLatin1String("Off") || value == QLatin1String("Standby"))
            report.power = false;
    }
    if (const auto match = volumePattern.match(replyText); match.hasMatch()) {
        bool isInteger = false;
        const int value = match.captured(1).toInt(&isInteger, 10);
        // Text that is no integer, or one too large for an int, is reported as 0 rather than left
        // out.
        report.volume = isInteger ? value : 0;
    }
    if (const auto match = inputPattern.match(replyText); match.hasMatch())
        report.input = match.captured(1);
    return report;
}

namespace {

// Reads a reply whose root is <YAMAHA_AV … RC="0">. At each element, atElement
// gets the path of the elements open, the root first, and returns whether it
// has read the element's text, which also reads past its end. False when the
// reply is not such a reply, or is broken.
bool readSuccessfulReply(QXmlStreamReader &xml,
                         const std::function<bool(const QStringList &open)> &atElement)
{
    QStringList open;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            // The parser reports an end tag without a start as an error, not as an end element, so
            // there is an entry to remove here.
            open.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        // Tested only while nothing is open, that is for the root. A missing RC fails just as a
        // nonzero one does.
        if (open.isEmpty() && (xml.name() != QLatin1String("YAMAHA_AV") ||
                               xml.attributes().value(QLatin1String("RC")) != QLatin1String("0")))
            return false;
        open.append(xml.name().toString());
        // When atElement has read the text, the end tag is already consumed and the branch above
        // will not see it, so the entry is removed here. A callback that returns the wrong value
        // would put the path out of step with the document.
        if (atElement(open))
            open.removeLast();
    }
    // Also false for a reply cut off midway, even if atElement had found its values before the
    // break.
    return !xml.hasError();
}

} // namespace

// Passes on any code, unlike readSuccessfulReply, which accepts only "0". What follows the root's
// start tag is not parsed, so a fault there does not matter.
std::optional<QString> readResultCode(const QString &replyText, QString *refused)
{
    if (isRefused(replyText, maxReplySize, refused))
        return std::nullopt;
    // <YAMAHA_AV rsp="PUT" RC="3"/>: only the root element is read.
    QXmlStreamReader xml(replyText);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::Invalid)
            return std::nullopt;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const auto code = xml.attributes().value(QLatin1String("RC"));
        if (xml.name() != QLatin1String("YAMAHA_AV") || code.isNull())
            return std::nullopt;
        return code.toString();
    }
    return std::nullopt;
}

// Names come in document order. A list without any name counts as unreadable, so a returned list
// is never empty.
std::optional<QStringList> readInputList(const QString &replyText, QString *refused)
{
    if (isRefused(replyText, maxInputListSize, refused))
        return std::nullopt;
    // <YAMAHA_AV rsp="GET" RC="0"><Main_Zone><Input><Input_Sel_Item>
    //   <Item_1><Param>HDMI1</Param><RW>RW</RW><Title>…</Title>…</Item_1>…
    // Param is the name Input_Sel takes; Title is what the user renamed it to.
    QXmlStreamReader xml(replyText);
    QStringList names;
    const bool read = readSuccessfulReply(xml, [&](const QStringList &open) {
        const int depth = int(open.size());
        // The element between Input_Sel_Item and Param may have any name, as Item_1 and Item_2
        // differ. With six elements open, indexes 3 and 2 are compared; the test for at least four
        // keeps the lower index from going negative.
        if (depth < 4 || open.last() != QLatin1String("Param") ||
            open[depth - 3] != QLatin1String("Input_Sel_Item") ||
            open[depth - 4] != QLatin1String("Input"))
            return false;
        // A child element inside Param makes this raise a parser error, and then the whole reply
        // is given up.
        const QString name = xml.readElementText();
        if (!name.isEmpty())
            names.append(name);
        return true;
    });
    if (!read || names.isEmpty())
        return std::nullopt;
    return names;
}

std::optional<QString> readModelName(const QByteArray &reply, QString *refused)
{
    const QString text = documentText(reply);
    if (isRefused(text, maxConfigurationSize, refused))
        return std::nullopt;
    // <YAMAHA_AV rsp="GET" RC="0"><System><Config><Model_Name>RX-V685</Model_Name>…
    QXmlStreamReader xml(text);
    const QStringList modelPath = {QStringLiteral("YAMAHA_AV"), QStringLiteral("System"),
                                   QStringLiteral("Config"), QStringLiteral("Model_Name")};
    QString model;
    const bool read = readSuccessfulReply(xml, [&](const QStringList &open) {
        // The full path is compared, so a Model_Name elsewhere in the reply is not taken.
        if (open != modelPath)
            return false;
        model = xml.readElementText().trimmed();
        return true;
    });
    if (!read || model.isEmpty())
        return std::nullopt;
    return model;
}

// The panel's own name stands first and so wins in inputNameToSend when a receiver lists both.
QStringList receiverNamesOf(const QString &panelInput)
{
    if (panelInput == QLatin1String("IPOD"))
        return {panelInput, QStringLiteral("AirPlay")};
    if (panelInput == QLatin1String("AUDIO"))
        return {panelInput, QStringLiteral("AUDIO1")};
    return {panelInput};
}

// With "HDMI1" and "AirPlay" listed, "IPOD" is sent as "AirPlay". Without a list, or with neither
// name in it, the panel's name is sent unchanged.
QString inputNameToSend(const QString &panelInput, const std::optional<QStringList> &listed)
{
    if (listed) {
        for (const QString &name : receiverNamesOf(panelInput)) {
            if (listed->contains(name))
                return name;
        }
    }
    return panelInput;
}

// With a list, only the name that would be sent lights the input: if both "IPOD" and "AirPlay" are
// listed, a reported "AirPlay" does not light "IPOD". Without a list either name does, as it is
// not known which one the receiver uses.
bool inputLights(const QString &panelInput, const std::optional<QStringList> &listed,
                 const QString &reported)
{
    if (listed)
        return reported == inputNameToSend(panelInput, listed);
    return receiverNamesOf(panelInput).contains(reported);
}

} // namespace zonedial::protocol
