/*
 * Plays a network receiver over HTTP: it accepts TCP connections, cuts the bytes into requests,
 * reads the posted XML and answers from a small in-memory state, with faults and delays on demand.
 * An HttpConnection wraps each accepted socket and passes one request at a time to
 * ReceiverSimulator::handle, which checks path and method, applies the current fault, calls
 * answerDocument and comes back through answer to the connection's respond. The receiver state
 * belongs to the simulator, so a change made over one connection shows in queries on another. A
 * request is recorded and signalled before its reply is written, and a connection starts no
 * further request until the current one is answered.
 */
#include "receiversimulator.h"

#include "receiverprotocol.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <chrono>

namespace zonedial::sim {

namespace {

constexpr char controlPath[] = "/YamahaRemoteControl/ctrl";
constexpr int maxHeadBytes = 16 * 1024;
constexpr qint64 maxBodyBytes = 64 * 1024;
// A connection that sends nothing for this long is closed, so clients that
// stall cannot pile up.
constexpr int idleTimeoutMs = 30 * 1000;

// Header names and tokens compare without regard to case.
bool sameToken(const QByteArray &a, const QByteArray &b)
{
    return qstricmp(a.constData(), b.constData()) == 0;
}

struct Leaf
{
    QString path; // elements below the root, separated by '/'
    QString text;
};

// The root's cmd attribute plus the innermost elements in document order. Order matters, since
// answerChange matches a volume change by position.
struct Document
{
    QString cmd;
    QList<Leaf> leaves;
};

// Flattens the XML into leaves while keeping a stack of open element names. Below the root,
// <A><B>x</B><C>y</C></A> gives A/B = x and A/C = y, while A itself gives nothing because it has
// children. A root without children gives an empty list, which callers must expect. A wrong root
// name or malformed XML gives nullopt.
std::optional<Document> readDocument(const QByteArray &bytes)
{
    QXmlStreamReader xml(bytes);
    Document document;
    QStringList path;
    QList<bool> hasChildren; // one per open element below the root
    QString text;
    bool inRoot = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (!inRoot) {
                if (xml.name() != QLatin1String("YAMAHA_AV"))
                    return std::nullopt;
                document.cmd = xml.attributes().value(QLatin1String("cmd")).toString();
                inRoot = true;
                break;
            }
            // The enclosing element now has a child, so its own end tag must not produce a leaf.
            if (!hasChildren.isEmpty())
                hasChildren.last() = true;
            path.append(xml.name().toString());
            hasChildren.append(false);
            text.clear();
            break;
        case QXmlStreamReader::Characters:
            // Appended rather than assigned, because the reader may deliver one element's text in
            // several pieces.
            text += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            // The root is never pushed, so an empty stack at an end tag means the root is closing
            // and there is nothing to pop.
            if (hasChildren.isEmpty())
                break; // the root
            if (!hasChildren.last())
                document.leaves.append({path.join(QLatin1Char('/')), text.trimmed()});
            hasChildren.removeLast();
            path.removeLast();
            text.clear();
            break;
        default:
            break;
        }
    }
    // The loop also ends on a parse error, and a document cut short counts as one, so leaves
    // collected up to then are thrown away.
    if (xml.hasError() || !inRoot)
        return std::nullopt;
    return document;
}

// Builds a reply whose RC is 0 for success, 1 for an unreadable document or unknown command, 3 for
// a refused change and 4 for an unknown item. Without an item path the root stays empty, which is
// the form the error replies take.
QString reply(const QString &cmd, int resultCode, const QString &itemPath = QString(),
              const QString &leaf = QString())
{
    const QString attributes =
        QStringLiteral("rsp=\"%1\" RC=\"%2\"").arg(cmd.toHtmlEscaped()).arg(resultCode);
    if (itemPath.isEmpty())
        return QLatin1String("<YAMAHA_AV ") + attributes + QLatin1String("></YAMAHA_AV>");
    return protocol::yamahaDocument(attributes, itemPath, leaf);
}

bool isPowerItem(const QString &path)
{
    return path == QLatin1String(protocol::systemPowerItem) ||
           path == QLatin1String(protocol::mainZonePowerItem);
}

// <Item_1><Param>HDMI1</Param><RW>RW</RW><Title>HDMI1</Title>…</Item_1>…
QString inputListItems(const QStringList &inputs)
{
    QString items;
    for (int index = 0; index < inputs.size(); ++index) {
        const QString item = QStringLiteral("Item_%1").arg(index + 1);
        const QString name = inputs[index].toHtmlEscaped();
        items += QStringLiteral("<%1><Param>%2</Param><RW>RW</RW><Title>%2</Title>"
                                "<Src_Name></Src_Name><Src_Number>%3</Src_Number></%1>")
                     .arg(item, name)
                     .arg(index + 1);
    }
    return items;
}

// Needs at least one leaf, which answerDocument ensures by checking for exactly one. Only the
// power, volume and input answers carry a Query value, and handle uses that to look up a reply
// delay; the other answers go out at once.
Answer answerQuery(const Document &document, const ReceiverState &state, InputList inputs)
{
    const Leaf &leaf = document.leaves.constFirst();
    const QString get = QStringLiteral("GET");
    if (isPowerItem(leaf.path))
        return {
            reply(get, 0, leaf.path, state.on ? QStringLiteral("On") : QStringLiteral("Standby")),
            QStringLiteral("power query"), 0, Query::Power};
    if (leaf.path == QLatin1String(protocol::volumeItem))
        return {reply(get, 0, leaf.path, protocol::volumeLevel(state.volume)),
                QStringLiteral("volume query"), 0, Query::Volume};
    if (leaf.path == QLatin1String(protocol::inputItem))
        return {reply(get, 0, leaf.path, state.input), QStringLiteral("input query"), 0,
                Query::Input};
    if (leaf.path == QLatin1String(protocol::configItem))
        return {reply(get, 0, leaf.path,
                      QLatin1String("<Model_Name>") + state.model.toHtmlEscaped() +
                          QLatin1String("</Model_Name><System_ID>0A1B2C3D</System_ID>"
                                        "<Version>1.80/2.01</Version>")),
                QStringLiteral("configuration query"), 0, std::nullopt};
    // With Unlisted the item is treated as unknown, so the client gets RC 4 instead of a list.
    if (leaf.path == QLatin1String(protocol::inputListItem) && inputs != InputList::Unlisted)
        return {reply(get, 0, leaf.path, inputListItems(inputsOf(inputs))),
                QStringLiteral("input list query"), 0, std::nullopt};
    return {reply(get, 4), QStringLiteral("query of unknown item ") + leaf.path, 4, std::nullopt};
}

// Recognises a change by the number of leaves and their paths, then checks the values. The state
// is written only after the checks pass, so a refused (RC 3) or unknown (RC 4) change leaves it as
// it was.
Answer answerChange(const Document &document, ReceiverState &state, InputList inputs)
{
    const QString put = QStringLiteral("PUT");
    const QList<Leaf> &leaves = document.leaves;
    const auto done = [&](const QString &itemPath, const QString &command) {
        return Answer{reply(put, 0, itemPath), command, 0, std::nullopt};
    };
    const auto refused = [&](const QString &command) {
        return Answer{reply(put, 3), command + QLatin1String(" refused"), 3, std::nullopt};
    };

    if (leaves.size() == 1 && isPowerItem(leaves[0].path)) {
        const QString &value = leaves[0].text;
        const QString command = QLatin1String("set power ") + value;
        if (value != QLatin1String("On") && value != QLatin1String("Standby"))
            return refused(command);
        state.on = value == QLatin1String("On");
        return done(leaves[0].path, command);
    }
    if (leaves.size() == 1 && leaves[0].path == QLatin1String(protocol::inputItem)) {
        const QString &value = leaves[0].text;
        const QString command = QLatin1String("set input ") + value;
        // Unlisted inputs are still checked here: inputsOf gives the legacy list for that kind, so
        // a client can select an input it was unable to query the list for.
        if (!inputsOf(inputs).contains(value))
            return refused(command);
        state.input = value;
        return done(leaves[0].path, command);
    }
    const QString volumePath = QLatin1String(protocol::volumeItem);
    // The three parts must come as Val, Exp, Unit and with nothing else beside them; another order
    // or an extra leaf falls through to RC 4.
    if (leaves.size() == 3 && leaves[0].path == volumePath + QLatin1String("/Val") &&
        leaves[1].path == volumePath + QLatin1String("/Exp") &&
        leaves[2].path == volumePath + QLatin1String("/Unit")) {
        const QString command = QLatin1String("set volume ") + leaves[0].text;
        bool isInteger = false;
        const int value = leaves[0].text.toInt(&isInteger);
        // A Val such as "-30.5" is not an integer and is refused with RC 3, whereas an integer
        // outside the range is accepted below with RC 0 and stored as the nearest limit.
        if (!isInteger || leaves[1].text != QLatin1String("1") ||
            leaves[2].text != QLatin1String("dB"))
            return refused(command);
        state.volume = std::clamp(value, minimumVolume, maximumVolume);
        return done(volumePath, command);
    }
    return {reply(put, 4), QStringLiteral("change of unknown item"), 4, std::nullopt};
}

} // namespace

// Every kind other than Current, Unlisted included, gets the second list. The names are compared
// exactly when an input is set, so "AUDIO1" is valid only for Current and "AUDIO" only for the
// others.
QStringList inputsOf(InputList kind)
{
    if (kind == InputList::Current)
        return {QStringLiteral("HDMI1"),  QStringLiteral("HDMI2"),     QStringLiteral("HDMI3"),
                QStringLiteral("HDMI4"),  QStringLiteral("AV1"),       QStringLiteral("AV2"),
                QStringLiteral("AUDIO1"), QStringLiteral("AUDIO2"),    QStringLiteral("AUDIO3"),
                QStringLiteral("TUNER"),  QStringLiteral("NET RADIO"), QStringLiteral("SERVER"),
                QStringLiteral("USB"),    QStringLiteral("Bluetooth"), QStringLiteral("Spotify"),
                QStringLiteral("AirPlay")};
    return {QStringLiteral("HDMI1"),     QStringLiteral("HDMI2"),  QStringLiteral("HDMI3"),
            QStringLiteral("HDMI4"),     QStringLiteral("AV1"),    QStringLiteral("AV2"),
            QStringLiteral("AUDIO"),     QStringLiteral("TUNER"),  QStringLiteral("NET RADIO"),
            QStringLiteral("SERVER"),    QStringLiteral("USB"),    QStringLiteral("IPOD"),
            QStringLiteral("Bluetooth"), QStringLiteral("Spotify")};
}

std::optional<InputList> inputListNamed(const QString &name)
{
    if (name == QLatin1String("current"))
        return InputList::Current;
    if (name == QLatin1String("legacy"))
        return InputList::Legacy;
    if (name == QLatin1String("unlisted"))
        return InputList::Unlisted;
    return std::nullopt;
}

// Copies the document token by token into a writer that does its own indentation. Text that cannot
// be parsed is returned unchanged, so the caller gets something to send or show either way.
QString indentedDocument(const QString &document)
{
    QXmlStreamReader reader(document);
    QString indented;
    QXmlStreamWriter writer(&indented);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    while (!reader.atEnd()) {
        reader.readNext();
        // Whitespace from the source would mix with the writer's line breaks, and skipping the
        // document tokens keeps an XML declaration out of the result.
        if (reader.isStartDocument() || reader.isEndDocument() || reader.isWhitespace())
            continue;
        writer.writeCurrentToken(reader);
    }
    return reader.hasError() ? document : indented.trimmed() + QLatin1Char('\n');
}

// Sorts a document into query, change or error. A GET counts as a query only with one leaf holding
// the query marker; a GET of any other shape ends in the final RC 1 reply, as an unknown command
// does.
Answer answerDocument(const QByteArray &bytes, ReceiverState &state, InputList inputs,
                      bool zoneBusy)
{
    const std::optional<Document> document = readDocument(bytes);
    if (!document)
        return {reply(QString(), 1), QStringLiteral("unreadable document"), 1, std::nullopt};
    if (document->cmd == QLatin1String("GET") && document->leaves.size() == 1 &&
        document->leaves[0].text == QLatin1String(protocol::queryLeaf))
        return answerQuery(*document, state, inputs);
    if (document->cmd == QLatin1String("PUT")) {
        // The change is tried on a copy, so a busy zone can turn it down after it has been fully
        // checked. A valid change then gets RC 3 and the copy is dropped, while an unknown item
        // still gets its own RC 4.
        ReceiverState changed = state;
        const Answer answer = answerChange(*document, changed, inputs);
        if (zoneBusy && answer.resultCode == 0)
            return {reply(document->cmd, 3), answer.command + QLatin1String(" refused: zone busy"),
                    3, std::nullopt};
        state = changed;
        return answer;
    }
    return {reply(document->cmd, 1), QLatin1String("unknown command ") + document->cmd, 1,
            std::nullopt};
}

// Fills the device description. One arg call with four values replaces the placeholders in a
// single pass, so a "%2" inside the name is not taken for a placeholder; splitting it into chained
// calls would lose that. Name, model and uuid are escaped because they land in XML text.
QByteArray receiverDescription(const QHostAddress &address, const QString &name,
                               const QString &model, const QString &uuid)
{
    const QString host = address.toString();
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<root xmlns=\"urn:schemas-upnp-org:device-1-0\" "
               "xmlns:yamaha=\"urn:schemas-yamaha-com:device-1-0\">\n"
               "  <specVersion><major>1</major><minor>0</minor></specVersion>\n"
               "  <device>\n"
               "    <deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>\n"
               "    <friendlyName>%1</friendlyName>\n"
               "    <manufacturer>zonedial-sim</manufacturer>\n"
               "    <modelName>%2</modelName>\n"
               "    <UDN>%3</UDN>\n"
               "    <yamaha:X_device>\n"
               "      <yamaha:X_URLBase>http://%4:80/</yamaha:X_URLBase>\n"
               "      <yamaha:X_serviceList>\n"
               "        <yamaha:X_service>\n"
               "          <yamaha:X_specType>urn:schemas-yamaha-com:service:"
               "X_YamahaRemoteControl:1</yamaha:X_specType>\n"
               "          <yamaha:X_controlURL>/YamahaRemoteControl/ctrl</yamaha:X_controlURL>\n"
               "          <yamaha:X_unitDescURL>/YamahaRemoteControl/desc.xml"
               "</yamaha:X_unitDescURL>\n"
               "        </yamaha:X_service>\n"
               "      </yamaha:X_serviceList>\n"
               "    </yamaha:X_device>\n"
               "  </device>\n"
               "</root>\n")
        .arg(name.toHtmlEscaped(), model.toHtmlEscaped(), uuid.toHtmlEscaped(), host)
        .toUtf8();
}

// Reads the wall clock, so the values can be shown as dates but may jump when the system time is
// changed.
qint64 microsecondsNow()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// QDateTime resolves only milliseconds, so the whole seconds are formatted by it and the
// microseconds are appended by hand. For 1700000000000042 the division gives 1700000000 seconds,
// passed on as 1700000000000 ms, and the remainder 42 is padded to "000042".
QString formatMicroseconds(qint64 microsecondsSinceEpoch)
{
    const QDateTime seconds =
        QDateTime::fromMSecsSinceEpoch(microsecondsSinceEpoch / 1000000 * 1000);
    return seconds.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.")) +
           QStringLiteral("%1").arg(microsecondsSinceEpoch % 1000000, 6, 10, QLatin1Char('0'));
}

// Returns the first match. An empty result means either no such header or one with an empty value;
// headerCount tells the two apart and also reveals repeats.
QByteArray RequestRecord::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (sameToken(header.first, name))
            return header.second;
    }
    return QByteArray();
}

int RequestRecord::headerCount(const QByteArray &name) const
{
    return int(std::count_if(headers.cbegin(), headers.cend(),
                             [&](const auto &header) { return sameToken(header.first, name); }));
}

// Gives lines ending like "power query -> 200 RC=0", or "GET /x -> 404" when no command was set. A
// status of 0 marks a request that was recorded without being answered, and a negative result code
// one that has no RC to show.
QString RequestRecord::logLine() const
{
    const QString what = command.isEmpty() ? QString::fromLatin1(method + ' ' + target) : command;
    QString outcome;
    if (status == 0)
        outcome = QStringLiteral("no answer");
    else if (resultCode >= 0)
        outcome = QStringLiteral("%1 RC=%2").arg(status).arg(resultCode);
    else
        outcome = QString::number(status);
    return formatMicroseconds(receivedUs) + QLatin1Char(' ') + what + QLatin1String(" -> ") +
           outcome;
}

// One client connection: splits the byte stream into HTTP/1.1 requests and
// writes the answers back in order.
class HttpConnection : public QObject
{
public:
    HttpConnection(QTcpSocket *socket, ReceiverSimulator *simulator)
        : QObject(simulator), socket(socket), simulator(simulator)
    {
        // Makes the socket a child of this object, so deleting the connection also deletes the
        // socket.
        socket->setParent(this);
        idleTimer.setSingleShot(true);
        idleTimer.setInterval(idleTimeoutMs);
        // Aborting makes the socket signal disconnected, so a timeout is cleaned up by the same
        // handler as a close by the client.
        connect(&idleTimer, &QTimer::timeout, socket, &QTcpSocket::abort);
        connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::readRequests);
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            this->simulator->connections.removeOne(this);
            // The signal can arrive while readRequests or respond is still running on this object,
            // so deletion has to wait for the event loop.
            deleteLater();
        });
        idleTimer.start();
    }

    // Answers the request being handled; the next one is read afterwards.
    void respond(int status, const QByteArray &body, const QByteArray &extraHeaders = {})
    {
        // A delayed answer may come due after the client has left; there is then nothing to write
        // to.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        socket->write(responseHead(status, body.size(), extraHeaders) + body);
        finishResponse();
    }

    // Headers promising the whole body, then half of it, then the end.
    void respondCutOff(const QByteArray &body)
    {
        socket->write(responseHead(200, body.size()) + body.left(body.size() / 2));
        // Pending bytes are still sent before the close, so the client does receive the half body.
        // The answering flag stays set, so no later request is taken up.
        socket->disconnectFromHost();
    }

    // Leaves the request without an answer and reads nothing more.
    void stayQuiet()
    {
        // With this set, readRequests throws away whatever arrives. Stopping the timer as well
        // keeps the connection open until the client leaves or dropConnections removes it.
        quiet = true;
        idleTimer.stop();
    }

private:
    // The exact length lets a client find the end of the body on a connection that stays open.
    // Each line in extraHeaders must bring its own "\r\n", as "Allow: GET\r\n" does, or it would
    // run into the Connection header.
    QByteArray responseHead(int status, qint64 length, const QByteArray &extraHeaders = {}) const
    {
        return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) +
               "\r\nContent-Type: " +
               (status == 200 ? QByteArray("text/xml; charset=UTF-8")
                              : QByteArray("text/plain; charset=UTF-8")) +
               "\r\nContent-Length: " + QByteArray::number(length) + "\r\n" + extraHeaders +
               (keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n") + "\r\n";
    }

    static QByteArray reason(int status)
    {
        switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Content Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        // The HttpError fault can ask for any status, so a code not listed above still needs some
        // reason text.
        default:
            return "Status";
        }
    }

    void finishResponse()
    {
        // Cleared before the next read is scheduled, because readRequests takes up nothing while
        // it is set.
        answering = false;
        if (!keepAlive) {
            socket->disconnectFromHost();
            return;
        }
        idleTimer.start();
        // More requests may already wait in the buffer.
        QTimer::singleShot(0, this, &HttpConnection::readRequests);
    }

    // A request that cannot be read: answer it and end the connection, since
    // where the next request starts is not known.
    void reject(int status, const QByteArray &why)
    {
        // Must be set before answering, since it decides both the Connection header and whether
        // finishResponse closes the socket.
        keepAlive = false;
        RequestRecord record;
        record.receivedUs = microsecondsNow();
        record.method = method;
        record.target = target;
        answering = true;
        simulator->answer(this, record, status, why + '\n');
    }

    // Runs on new data and again after each kept-alive response. It resumes where it stopped: with
    // Content-Length 10 and only 4 body bytes buffered it returns, and the next call skips the
    // head and checks the body again. Requests sent ahead stay in the buffer until the current one
    // is answered, which keeps the answers in order.
    void readRequests()
    {
        if (quiet) {
            socket->readAll();
            return;
        }
        buffer += socket->readAll();
        idleTimer.start();
        while (!answering && socket->state() == QAbstractSocket::ConnectedState) {
            if (!headRead && !readHead())
                return;
            if (buffer.size() < contentLength)
                return;
            RequestRecord record;
            record.receivedUs = microsecondsNow();
            record.method = method;
            record.target = target;
            record.headers = headers;
            // The length was limited to 64 KiB in readHead, so the cast to int loses nothing.
            record.body = buffer.left(int(contentLength));
            // The first request on a connection gets 0. Requests turned away by reject do not
            // reach this line and are not counted.
            record.earlierOnConnection = requestsRead++;
            // Only this body is removed; bytes behind it belong to the next request.
            buffer.remove(0, int(contentLength));
            headRead = false;
            // Must precede handle, which may answer before it returns and clear the flag again.
            // Setting it afterwards would leave the connection waiting for a response already
            // sent.
            answering = true;
            simulator->handle(this, record);
        }
    }

    // Reads the request line and headers; false while they are incomplete or
    // when the request was rejected.
    bool readHead()
    {
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            // Without a blank line the head is incomplete, and this limit keeps an endless one
            // from filling memory. Exactly 16384 bytes may still wait for more.
            if (buffer.size() > maxHeadBytes)
                reject(431, "request head too large");
            return false;
        }
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        // The 4 bytes are the blank line's "\r\n\r\n", so the buffer now starts with the body.
        buffer.remove(0, end + 4);
        headers.clear();
        contentLength = 0;

        // Lines are split at '\n', and trimming removes the '\r' left over. Two spaces in a row
        // produce an empty part, so such a line fails the count of 3 and gets 400.
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            // These still hold the values of the previous request on this connection, which must
            // not end up in the record of this one.
            method.clear();
            target.clear();
            reject(400, "malformed request line");
            return false;
        }
        method = requestLine[0];
        target = requestLine[1];
        // HTTP/1.1 connections stay open by default and HTTP/1.0 ones close; a Connection header
        // further down can override either.
        keepAlive = requestLine[2] != "HTTP/1.0";

        bool lengthSeen = false;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0) {
                reject(400, "malformed header line");
                return false;
            }
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            headers.append({name, value});
            if (sameToken(name, "Content-Length")) {
                bool isNumber = false;
                const qint64 length = value.toLongLong(&isNumber);
                // A repeated header is accepted if it names the same length. Two different lengths
                // would leave the end of the body in doubt, so they are rejected.
                if (!isNumber || length < 0 || (lengthSeen && length != contentLength)) {
                    reject(400, "bad Content-Length");
                    return false;
                }
                contentLength = length;
                lengthSeen = true;
            } else if (sameToken(name, "Transfer-Encoding")) {
                // Without decoding chunks the end of the body cannot be found, so the request is
                // ended here rather than read wrongly.
                reject(501, "transfer codings are not supported");
                return false;
            } else if (sameToken(name, "Connection")) {
                if (sameToken(value, "close"))
                    keepAlive = false;
                else if (sameToken(value, "keep-alive"))
                    keepAlive = true;
            }
        }
        // Decided before any of the body is awaited: 65536 passes and 65537 gets 413. The unread
        // body is then no problem because reject closes the connection.
        if (contentLength > maxBodyBytes) {
            reject(413, "request body over 64 KiB");
            return false;
        }
        headRead = true;
        return true;
    }

    QTcpSocket *socket;
    ReceiverSimulator *simulator;
    QTimer idleTimer;
    bool keepAlive = true;
    QByteArray buffer;
    // True between a complete head and the arrival of its whole body; method, target, headers and
    // contentLength then describe the request still being collected.
    bool headRead = false;
    // True from handing a request to the simulator until its response is finished.
    bool answering = false;
    bool quiet = false;
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;
    qint64 contentLength = 0;
    int requestsRead = 0;
};

ReceiverSimulator::ReceiverSimulator(QObject *parent)
    : QObject(parent), server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting clients, so pending sockets are taken until
        // none is left.
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            ++accepted;
            connections.append(new HttpConnection(socket, this));
            emit connectionAccepted(accepted);
        }
    });
}

// While the members are still there: a connection closing on its way out
// looks for itself in the list.
ReceiverSimulator::~ReceiverSimulator() { dropConnections(); }

// The list is copied and emptied before the deletes, so a connection that removes itself while
// being deleted cannot disturb the list being walked.
void ReceiverSimulator::dropConnections()
{
    const QList<HttpConnection *> open = connections;
    connections.clear();
    qDeleteAll(open);
}

// The actual port is read back from the server because port 0 lets the system choose one. Address
// and port are kept so that setRefusing can reopen the same endpoint.
bool ReceiverSimulator::listen(const QHostAddress &address, quint16 port)
{
    if (!server->listen(address, port))
        return false;
    listenAddress = address;
    listenPort = server->serverPort();
    return true;
}

// Refusing closes the listening socket and drops the open connections, so clients see failed
// connects rather than silence. Ending it listens again on the stored endpoint, which can fail if
// another program has taken the port; false reports that. Calling it with false while already
// listening changes nothing.
bool ReceiverSimulator::setRefusing(bool refusing)
{
    if (!refusing)
        return server->isListening() || server->listen(listenAddress, listenPort);
    server->close();
    dropConnections();
    return true;
}

quint16 ReceiverSimulator::port() const { return listenPort; }

QString ReceiverSimulator::errorString() const { return server->errorString(); }

// Only two faults use the parameter: HttpError takes it as the status, with 500 for zero or less,
// and LargeBody as the smallest body size in bytes.
void ReceiverSimulator::setFault(Fault newFault, int parameter)
{
    fault = newFault;
    faultParameter = parameter;
}

// Applies to later queries of this kind; zero or less means answering at once.
void ReceiverSimulator::setReplyDelay(Query query, int milliseconds)
{
    replyDelays.insert(int(query), milliseconds);
}

void ReceiverSimulator::record(const RequestRecord &request)
{
    handled.append(request);
    emit requestHandled(request);
}

// The request is recorded first, so it appears with its status even if the client has gone and
// respond writes nothing. Slots on requestHandled therefore run before the reply is sent.
void ReceiverSimulator::answer(HttpConnection *connection, RequestRecord request, int status,
                               const QByteArray &body, const QByteArray &extraHeaders)
{
    request.status = status;
    record(request);
    connection->respond(status, body, extraHeaders);
}

// Checks path and method before looking at the fault, so the description and the 404 and 405
// answers work the same under any fault. Takes the request by value because command, result code
// and status are filled in along the way.
void ReceiverSimulator::handle(HttpConnection *connection, RequestRecord request)
{
    QByteArray path = request.target;
    if (path.startsWith("http://")) { // proxy form, as a client sends it to a proxy
        const QUrl url = QUrl::fromEncoded(path);
        if (url.host().isEmpty())
            return answer(connection, request, 400, "no host in the request target\n");
        path = url.path(QUrl::FullyEncoded).toLatin1();
    }
    if (path == descriptionPath && !description.isEmpty()) {
        if (request.method != "GET")
            return answer(connection, request, 405, "only GET is served\n", "Allow: GET\r\n");
        request.command = QStringLiteral("description");
        return answer(connection, request, 200, description);
    }
    if (path != controlPath)
        return answer(connection, request, 404, "no such path\n");
    if (request.method != "POST")
        return answer(connection, request, 405, "only POST is served\n", "Allow: POST\r\n");

    switch (fault) {
    case Fault::None:
    case Fault::LargeBody:
    case Fault::BusyZone:
        break;
    case Fault::Silent:
        // Recorded with no status set, since no answer will follow.
        record(request);
        connection->stayQuiet();
        return;
    case Fault::Garbage: {
        static const char garbage[] =
            "\x00\xff\xfe<YAMAHA_AV rsp=<<Power_Control><Power>\x01 not a reply \x80\x81";
        // The bytes begin with a zero, so the length must be given explicitly or the array would
        // come out empty; the 1 taken off is the terminator.
        return answer(connection, request, 200, QByteArray(garbage, sizeof garbage - 1));
    }
    case Fault::CustomBody:
        return answer(connection, request, 200, customBody);
    case Fault::HttpError:
        return answer(connection, request, faultParameter > 0 ? faultParameter : 500,
                      "the receiver could not answer\n");
    case Fault::CloseMidReply:
        // Goes on to build a genuine reply first, as there must be a body to cut in half.
        break;
    }

    // A change takes effect here, before anything is sent, so it holds even when the reply is then
    // cut off.
    const Answer reply =
        answerDocument(request.body, receiver, inputList, fault == Fault::BusyZone);
    request.command = reply.command;
    request.resultCode = reply.resultCode;
    QByteArray body = (indentReplies ? indentedDocument(reply.body) : reply.body).toUtf8();
    if (fault == Fault::CloseMidReply) {
        request.status = 200;
        record(request);
        connection->respondCutOff(body);
        return;
    }
    // Pads with spaces after the closing root tag, where XML allows whitespace, so the document
    // stays readable. With a parameter of 100000 and a 300-byte body, 99700 spaces are added.
    if (fault == Fault::LargeBody && body.size() < faultParameter)
        body += QByteArray(faultParameter - body.size(), ' ');

    // Changes and errors carry no query kind and are therefore never delayed.
    const int delay = reply.query ? replyDelays.value(int(*reply.query)) : 0;
    if (delay <= 0)
        return answer(connection, request, 200, body);
    // The connection is the timer's context object, so if it is deleted during the wait the call
    // is dropped and its pointer is not used. The request is then not recorded either.
    QTimer::singleShot(delay, connection, [this, connection, request, body] {
        answer(connection, request, 200, body);
    });
}

} // namespace zonedial::sim
