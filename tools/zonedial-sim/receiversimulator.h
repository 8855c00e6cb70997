// A receiver on the test bench: answers the XML control interface over HTTP
// the way a networked AV receiver does, keeps power, volume and input, and
// can be told to misbehave the ways a real network does.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

QT_BEGIN_NAMESPACE
class QTcpServer;
QT_END_NAMESPACE

namespace zonedial::sim {

struct ReceiverState
{
    bool on = false;
    int volume = -400; // tenths of a decibel
    QString input = QStringLiteral("HDMI1");
    QString model = QStringLiteral("RX-V685"); // what it answers to the configuration query
};

// The volume range of a receiver, in tenths of a decibel.
inline constexpr int minimumVolume = -805;
inline constexpr int maximumVolume = 165;

enum class Query { Power, Volume, Input };

// Which names a receiver gives its inputs, as models differ.
enum class InputList {
    Current,  // newer models: AirPlay, AUDIO1 to AUDIO3, HDMI1 to HDMI4, Spotify, …
    Legacy,   // the panel's own names: IPOD and AUDIO beside HDMI1 to HDMI4, Spotify, …
    Unlisted, // as Legacy, but the list query is answered with an error
};

// The inputs a receiver of that kind selects, in the order it lists them.
QStringList inputsOf(InputList kind);
// "current", "legacy", "unlisted"; nullopt for any other name.
std::optional<InputList> inputListNamed(const QString &name);

// What a receiver answers to one document.
struct Answer
{
    QString body;               // the reply document
    QString command;            // what was asked, for the log
    int resultCode = 0;         // RC of the reply: 0 when the document was understood
    std::optional<Query> query; // set for the three status queries
};

// Answers one control document, applying a change to state. A document that
// is not understood changes nothing and gets a non-zero result code, and so
// does every change while the zone is busy.
Answer answerDocument(const QByteArray &document, ReceiverState &state,
                      InputList inputs = InputList::Current, bool zoneBusy = false);

// The same document laid out on lines of its own, indented, as some receivers
// write their replies.
QString indentedDocument(const QString &document);

// Where the simulator serves its device description, when it has one.
inline constexpr char descriptionPath[] = "/MediaRenderer/desc.xml";

// The UPnP description of a receiver with the given friendly name and model
// whose control interface is on port 80 of address, as receivers write it.
QByteArray receiverDescription(const QHostAddress &address, const QString &name,
                               const QString &model, const QString &uuid);

// Ways of misbehaving, for tests. Each applies to every control request
// until it is switched off again.
enum class Fault {
    None,
    Silent,        // read the request, never answer
    CloseMidReply, // send the headers and half the body, then close
    Garbage,       // 200 with a body that is not a reply at all
    HttpError,     // an HTTP error status (parameter: the status, default 500)
    LargeBody,     // the reply padded to a large body (parameter: its size in bytes)
    CustomBody,    // 200 with the body given to setCustomBody
    BusyZone,      // queries answered; every change refused with RC 3 and not made
};

// Wall-clock time in microseconds since the epoch, for logs that other
// processes' clocks are compared with.
qint64 microsecondsNow();
// "2026-12-20T07:30:00.123456", local time.
QString formatMicroseconds(qint64 microsecondsSinceEpoch);

struct RequestRecord
{
    qint64 receivedUs = 0; // when the request was complete, microseconds since the epoch
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers; // in the order they came
    QByteArray body;
    int status = 0;              // HTTP status answered; 0 while nothing was answered
    QString command;             // the document's command, empty when it was not read
    int resultCode = -1;         // RC of the reply; -1 when no document was answered
    int earlierOnConnection = 0; // requests its connection carried before it

    QByteArray header(const QByteArray &name) const;
    int headerCount(const QByteArray &name) const;
    QString logLine() const;
};

class HttpConnection;

class ReceiverSimulator : public QObject
{
    Q_OBJECT

public:
    explicit ReceiverSimulator(QObject *parent = nullptr);
    ~ReceiverSimulator() override;

    bool listen(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost),
                quint16 port = 0);
    quint16 port() const;
    QString errorString() const;

    ReceiverState state() const { return receiver; }
    // A change made elsewhere, as by the receiver's own remote.
    void setState(const ReceiverState &state) { receiver = state; }

    void setFault(Fault fault, int parameter = 0);
    void setCustomBody(const QByteArray &body) { customBody = body; }
    // Refusing, the simulator stops listening and drops every open connection,
    // as a receiver that has gone off the network; afterwards it listens again
    // on the same address and port.
    bool setRefusing(bool refusing);
    void setReplyDelay(Query query, int milliseconds);
    void setInputList(InputList kind) { inputList = kind; }
    void setIndented(bool indented) { indentReplies = indented; }
    // Served on GET of descriptionPath; none by default.
    void setDescription(const QByteArray &document) { description = document; }

    QList<RequestRecord> requests() const { return handled; }
    void clearRequests() { handled.clear(); }
    int connectionsAccepted() const { return accepted; }
    int openConnections() const { return int(connections.size()); }

signals:
    void requestHandled(const zonedial::sim::RequestRecord &record);
    void connectionAccepted(int count);

private:
    friend class HttpConnection;
    // Answers one complete request that came on connection.
    void handle(HttpConnection *connection, RequestRecord record);
    void record(const RequestRecord &record);
    // Records request with status and writes the answer on connection.
    void answer(HttpConnection *connection, RequestRecord request, int status,
                const QByteArray &body, const QByteArray &extraHeaders = {});
    void dropConnections();

    QTcpServer *server;
    ReceiverState receiver;
    InputList inputList = InputList::Current;
    bool indentReplies = false;
    Fault fault = Fault::None;
    int faultParameter = 0;
    QByteArray customBody;
    QByteArray description;
    QHostAddress listenAddress;
    quint16 listenPort = 0;
    QHash<int, int> replyDelays; // by Query
    QList<RequestRecord> handled;
    QList<HttpConnection *> connections;
    int accepted = 0;
};

} // namespace zonedial::sim
