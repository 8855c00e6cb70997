// The receiver simulator: its answers to documents, and its HTTP on the wire,
// spoken to with a raw socket so that every byte is the test's own.
#include "receiverprotocol.h"
#include "receiversimulator.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace zonedial;
using sim::ReceiverSimulator;

namespace {

// The one path the simulator serves; the row "other path" expects 404 for another.
const QByteArray controlPath = "/YamahaRemoteControl/ctrl";

// Builds a whole request whose length is counted in bytes, hence the encoded document. Every extra
// header must bring its own line end, because the one added after them is the blank line that
// closes the head.
QByteArray post(const QByteArray &document, const QByteArray &target = controlPath,
                const QByteArray &method = "POST", const QByteArray &extraHeaders = {})
{
    return method + ' ' + target + " HTTP/1.1\r\nHost: receiver.test\r\nContent-Length: " +
           QByteArray::number(document.size()) + "\r\n" + extraHeaders + "\r\n" + document;
}

// Status 0 stands for no complete response. In that case the body is empty and the head holds
// whatever bytes had arrived.
struct Response
{
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// A client connection that reads responses one at a time. The simulator runs
// in this thread, so waiting for it means running the event loop.
class Client
{
public:
    // A failure is not reported here; it shows in isConnected() or as status 0 from next(). The
    // system can complete the connection before the simulator has accepted it, so tests that need
    // it accepted wait for openConnections().
    explicit Client(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(3000);
    }

    bool isConnected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    // Only queues the bytes. They go out once the event loop runs, for instance in next().
    void send(const QByteArray &bytes) { socket.write(bytes); }

    // The next complete response; status 0 when none came within timeoutMs.
    Response next(int timeoutMs = 3000)
    {
        QElapsedTimer clock;
        clock.start();
        Response response;
        while (clock.elapsed() < timeoutMs) {
            // Adds to what an earlier call left over, as one read may bring part of a response or
            // more than one.
            pending += socket.readAll();
            const int end = int(pending.indexOf("\r\n\r\n"));
            if (end >= 0) {
                response.head = pending.left(end);
                // The lower-case copy serves only for the search, and its positions are valid in
                // the original head too. The name with its colon is 15 characters, so
                // "Content-Length: 104" leaves 104 after trimming. Without the header the body
                // counts as empty.
                const int lengthAt = int(response.head.toLower().indexOf("content-length:"));
                const int length =
                    lengthAt < 0
                        ? 0
                        : response.head.mid(lengthAt + 15).split('\r').first().trimmed().toInt();
                // The 4 is the blank line's two line ends. With the head ending at 60 and a length
                // of 104, 168 bytes must be there before the response is taken.
                if (pending.size() >= end + 4 + length) {
                    // The code follows "HTTP/1.1 ", which is 9 characters long.
                    response.status = response.head.mid(9, 3).toInt();
                    response.body = pending.mid(end + 4, length);
                    // Takes out this response alone, so one that came right behind it is kept for
                    // the next call.
                    pending.remove(0, end + 4 + length);
                    return response;
                }
            }
            // Once the peer has closed and everything is read, nothing more can come, so the rest
            // of the time is not waited out.
            if (!isConnected() && socket.bytesAvailable() == 0)
                break;
            QTest::qWait(5);
        }
        // The bytes are copied and stay pending too. A test can thus look at a cut-off reply, or
        // call again later and still get the whole response.
        response.head = pending;
        return response;
    }

    // Open to the tests so that one can abort the connection in the middle of a request.
    QTcpSocket socket;

private:
    QByteArray pending;
};

} // namespace

// Some cases call sim::answerDocument() directly on a state, others talk to a simulator over a
// socket, and the last two run the simulator program. Each case makes its own state or simulator,
// so none depends on what another changed.
class TestSimulator : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void statusQueriesAfterChanges();
    void inputListKinds_data();
    void inputListKinds();
    void indentedReplies();
    void answersOnTheWire_data();
    void answersOnTheWire();
    void keepsConnectionsAlive();
    void acceptsProxyForm();
    void oversizedBodyIsRefused();
    void stalledClientDoesNotStallOthers();
    void faults_data();
    void faults();
    void delaysOneQuery();
    void refusesWhileOffTheNetwork();
    void programLogsEachRequest();
    void programExplainsWhyItCannotListen();
};

// Replies are compared whole. In these rows code 1 goes with a document that cannot be used at
// all, 3 with a known item given a value it does not take, and 4 with an item that is unknown or
// incomplete.
void TestSimulator::answers_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("resultCode");

    // This row and the next two show the state set up in answers(): volume -455, input HDMI2, and
    // the power that a new state starts with.
    QTest::newRow("power query")
        << protocol::powerQuery().toUtf8()
        << "<YAMAHA_AV rsp=\"GET\" RC=\"0\"><System><Power_Control><Power>Standby</Power>"
           "</Power_Control></System></YAMAHA_AV>"
        << 0;
    QTest::newRow("volume query")
        << protocol::volumeQuery().toUtf8()
        << "<YAMAHA_AV rsp=\"GET\" RC=\"0\"><Main_Zone><Volume><Lvl><Val>-455</Val><Exp>1</Exp>"
           "<Unit>dB</Unit></Lvl></Volume></Main_Zone></YAMAHA_AV>"
        << 0;
    QTest::newRow("input query")
        << protocol::inputQuery().toUtf8()
        << "<YAMAHA_AV rsp=\"GET\" RC=\"0\"><Main_Zone><Input><Input_Sel>HDMI2</Input_Sel>"
           "</Input></Main_Zone></YAMAHA_AV>"
        << 0;
    // A command's reply repeats the path of elements but leaves the innermost one empty; it does
    // not report the new value.
    QTest::newRow("power on")
        << protocol::powerCommand(true).toUtf8()
        << "<YAMAHA_AV rsp=\"PUT\" RC=\"0\"><Main_Zone><Power_Control><Power></Power>"
           "</Power_Control></Main_Zone></YAMAHA_AV>"
        << 0;
    QTest::newRow("volume")
        << protocol::volumeCommand(-300).toUtf8()
        << "<YAMAHA_AV rsp=\"PUT\" RC=\"0\"><Main_Zone><Volume><Lvl></Lvl></Volume></Main_Zone>"
           "</YAMAHA_AV>"
        << 0;
    QTest::newRow("input")
        << protocol::inputCommand(QStringLiteral("AirPlay")).toUtf8()
        << "<YAMAHA_AV rsp=\"PUT\" RC=\"0\"><Main_Zone><Input><Input_Sel></Input_Sel></Input>"
           "</Main_Zone></YAMAHA_AV>"
        << 0;
    QTest::newRow("unknown input") << protocol::inputCommand(QStringLiteral("HDMI9")).toUtf8()
                                   << "<YAMAHA_AV rsp=\"PUT\" RC=\"3\"></YAMAHA_AV>" << 3;
    // The word for off is Standby, so Off is a wrong value in an otherwise proper command.
    QTest::newRow("power value unknown")
        << protocol::powerCommand(true).replace("On", "Off").toUtf8()
        << "<YAMAHA_AV rsp=\"PUT\" RC=\"3\"></YAMAHA_AV>" << 3;
    // The value alone would be fine, but the level lacks its unit, so this counts as code 4 and
    // not 3.
    QTest::newRow("volume without unit")
        << QByteArray("<YAMAHA_AV cmd=\"PUT\"><Main_Zone><Volume><Lvl><Val>-300</Val><Exp>1</Exp>"
                      "</Lvl></Volume></Main_Zone></YAMAHA_AV>")
        << "<YAMAHA_AV rsp=\"PUT\" RC=\"4\"></YAMAHA_AV>" << 4;
    QTest::newRow("unknown item")
        << QByteArray("<YAMAHA_AV cmd=\"GET\"><Zone_2><Basic_Status>GetParam</Basic_Status>"
                      "</Zone_2></YAMAHA_AV>")
        << "<YAMAHA_AV rsp=\"GET\" RC=\"4\"></YAMAHA_AV>" << 4;
    QTest::newRow("not XML") << QByteArray("hello") << "<YAMAHA_AV rsp=\"\" RC=\"1\"></YAMAHA_AV>"
                             << 1;
    // The first 40 characters leave elements open, so the XML is not well-formed.
    QTest::newRow("cut-off XML") << protocol::powerQuery().left(40).toUtf8()
                                 << "<YAMAHA_AV rsp=\"\" RC=\"1\"></YAMAHA_AV>" << 1;
    QTest::newRow("other root") << QByteArray("<AV cmd=\"GET\"/>")
                                << "<YAMAHA_AV rsp=\"\" RC=\"1\"></YAMAHA_AV>" << 1;
    // The unknown cmd is still echoed in rsp, whereas the unusable documents above get an empty
    // one.
    QTest::newRow("unknown cmd")
        << protocol::powerQuery().replace(QStringLiteral("GET"), QStringLiteral("POST")).toUtf8()
        << "<YAMAHA_AV rsp=\"POST\" RC=\"1\"></YAMAHA_AV>" << 1;
}

void TestSimulator::answers()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, reply);
    QFETCH(int, resultCode);

    sim::ReceiverState state;
    state.volume = -455;
    state.input = QStringLiteral("HDMI2");
    // A copy to compare with, since answerDocument() changes the state it is given.
    const sim::ReceiverState before = state;
    const sim::Answer answer = sim::answerDocument(document, state);
    QCOMPARE(answer.body, reply);
    QCOMPARE(answer.resultCode, resultCode);
    // Holds for unreadable documents too, so there is something to show for each request.
    QVERIFY(!answer.command.isEmpty());
    // A refused document must change nothing. What accepted commands change is checked in
    // statusQueriesAfterChanges().
    if (resultCode != 0) {
        QCOMPARE(state.on, before.on);
        QCOMPARE(state.volume, before.volume);
        QCOMPARE(state.input, before.input);
    }
}

// Sends several commands through one state, then checks both the state itself and what the queries
// say about it.
void TestSimulator::statusQueriesAfterChanges()
{
    sim::ReceiverState state;
    sim::answerDocument(protocol::powerCommand(true).toUtf8(), state);
    sim::answerDocument(protocol::inputCommand(QStringLiteral("Spotify")).toUtf8(), state);
    sim::answerDocument(protocol::volumeCommand(-405).toUtf8(), state);
    QCOMPARE(state.on, true);
    QCOMPARE(state.input, QStringLiteral("Spotify"));
    QCOMPARE(state.volume, -405);

    QVERIFY(sim::answerDocument(protocol::powerQuery().toUtf8(), state)
                .body.contains(QLatin1String("<Power>On</Power>")));
    // Clamped to what a receiver can do.
    sim::answerDocument(protocol::volumeCommand(300).toUtf8(), state);
    // A volume beyond the range moves to the nearest limit, unlike an unknown input, which leaves
    // the state as it was.
    QCOMPARE(state.volume, sim::maximumVolume);
    sim::answerDocument(protocol::volumeCommand(-2000).toUtf8(), state);
    QCOMPARE(state.volume, sim::minimumVolume);
    sim::answerDocument(protocol::powerCommand(false).toUtf8(), state);
    QVERIFY(sim::answerDocument(protocol::powerQuery().toUtf8(), state)
                .body.contains(QLatin1String("<Power>Standby</Power>")));
}

// The kind travels as an int and is cast back in inputListKinds(), which spares registering the
// enum with Qt's type system.
void TestSimulator::inputListKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QStringList>("selects");
    QTest::addColumn<QStringList>("refuses");
    const QStringList currentNames = {QStringLiteral("AirPlay"), QStringLiteral("AUDIO1"),
                                      QStringLiteral("AUDIO3"), QStringLiteral("HDMI4"),
                                      QStringLiteral("Spotify")};
    const QStringList panelNames = {QStringLiteral("IPOD"), QStringLiteral("AUDIO"),
                                    QStringLiteral("HDMI1"), QStringLiteral("Spotify")};
    // The lower-case airplay among the refused names shows that case matters.
    QTest::newRow("current") << int(sim::InputList::Current) << true << currentNames
                             << QStringList{QStringLiteral("IPOD"), QStringLiteral("AUDIO"),
                                            QStringLiteral("airplay")};
    QTest::newRow("legacy") << int(sim::InputList::Legacy) << true << panelNames
                            << QStringList{QStringLiteral("AirPlay"), QStringLiteral("AUDIO1")};
    // Tested with the same names as the legacy kind; the two rows differ in whether the list query
    // gets an answer.
    QTest::newRow("unlisted") << int(sim::InputList::Unlisted) << false << panelNames
                              << QStringList{QStringLiteral("AirPlay"), QStringLiteral("AUDIO1")};
}

void TestSimulator::inputListKinds()
{
    QFETCH(int, kind);
    QFETCH(bool, listed);
    QFETCH(QStringList, selects);
    QFETCH(QStringList, refuses);
    const auto inputs = sim::InputList(kind);

    sim::ReceiverState state;
    const sim::Answer list =
        sim::answerDocument(protocol::inputListQuery().toUtf8(), state, inputs);
    if (listed) {
        QCOMPARE(list.resultCode, 0);
        QCOMPARE(list.command, QStringLiteral("input list query"));
        QVERIFY(list.body.startsWith(QLatin1String(
            "<YAMAHA_AV rsp=\"GET\" RC=\"0\"><Main_Zone><Input><Input_Sel_Item><Item_1>"
            "<Param>HDMI1</Param><RW>RW</RW><Title>HDMI1</Title>")));
        // Reads the reply with the program's own parser, so the simulator and the protocol code
        // are checked against each other.
        QCOMPARE(protocol::readInputList(list.body), sim::inputsOf(inputs));
    } else {
        QVERIFY(list.resultCode != 0);
        QVERIFY(!protocol::readInputList(list.body));
    }
    // The list's reply is no status.
    const protocol::StatusReport status = protocol::readStatus(list.body);
    // A list reply also has an Input element inside Main_Zone, like an input status, so a loose
    // reader could take an entry for the current input.
    QVERIFY(!status.power && !status.volume && !status.input);

    for (const QString &name : selects) {
        QVERIFY2(
            sim::answerDocument(protocol::inputCommand(name).toUtf8(), state, inputs).resultCode ==
                0,
            qPrintable(name));
        // All names go through one state, so each accepted command must replace the input selected
        // before it.
        QCOMPARE(state.input, name);
    }
    for (const QString &name : refuses) {
        // Taken anew for each name; the first time it is the last input the loop above selected.
        const QString before = state.input;
        QVERIFY2(
            sim::answerDocument(protocol::inputCommand(name).toUtf8(), state, inputs).resultCode !=
                0,
            qPrintable(name));
        QCOMPARE(state.input, before);
    }
}

// Line breaks and indentation between the elements must not disturb the readers of the status and
// of the list.
void TestSimulator::indentedReplies()
{
    ReceiverSimulator simulator;
    QVERIFY(simulator.listen());
    simulator.setIndented(true);
    simulator.setState({true, -455, QStringLiteral("AirPlay")});
    Client client(simulator.port());
    // Both requests go out in one write, so the replies are told apart by their order alone.
    client.send(post(protocol::volumeQuery().toUtf8()) + post(protocol::inputListQuery().toUtf8()));
    const Response volume = client.next();
    QVERIFY2(volume.body.startsWith("<YAMAHA_AV rsp=\"GET\" RC=\"0\">\n  <Main_Zone>\n") &&
                 volume.body.contains("<Lvl>\n        <Val>-455</Val>\n        <Exp>1</Exp>"),
             volume.body.constData());
    QCOMPARE(protocol::readStatus(QString::fromUtf8(volume.body)).volume, -455);
    const Response list = client.next();
    // Shows that the list itself is spread over lines, and not just its outer elements.
    QVERIFY(list.body.count('\n') > 16);
    QCOMPARE(protocol::readInputList(QString::fromUtf8(list.body)),
             sim::inputsOf(sim::InputList::Current));
}

void TestSimulator::answersOnTheWire_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("bodyStart");

    QTest::newRow("query") << post(protocol::powerQuery().toUtf8()) << 200
                           << QByteArray("<YAMAHA_AV rsp=\"GET\" RC=\"0\"><System>");
    QTest::newRow("other path") << post(protocol::powerQuery().toUtf8(), "/index.html") << 404
                                << QByteArray();
    // The target has the form used with a proxy, and the right path, but names no host, so it is
    // malformed rather than not found.
    QTest::newRow("proxy form without a host")
        << post(protocol::powerQuery().toUtf8(), "http://:80/YamahaRemoteControl/ctrl") << 400
        << QByteArray();
    // The path is right here, so the refusal is due to the method alone.
    QTest::newRow("other method") << post(QByteArray(), controlPath, "GET") << 405 << QByteArray();
    QTest::newRow("malformed request line") << QByteArray("POST\r\n\r\n") << 400 << QByteArray();
    QTest::newRow("not HTTP") << QByteArray("POST / SMTP/2\r\n\r\n") << 400 << QByteArray();
    QTest::newRow("malformed header")
        << QByteArray("POST /YamahaRemoteControl/ctrl HTTP/1.1\r\nno colon here\r\n\r\n") << 400
        << QByteArray();
    // A negative length has to be refused, not used as a count of bytes to wait for.
    QTest::newRow("bad length")
        << QByteArray("POST /YamahaRemoteControl/ctrl HTTP/1.1\r\nContent-Length: -4\r\n\r\n")
        << 400 << QByteArray();
    QTest::newRow("chunked") << post(QByteArray(), controlPath, "POST",
                                     "Transfer-Encoding: chunked\r\n")
                             << 501 << QByteArray();
    // The HTTP exchange itself succeeded, so the status is 200 and the trouble is told only by the
    // code in the document.
    QTest::newRow("document not understood")
        << post("garbage") << 200 << QByteArray("<YAMAHA_AV rsp=\"\" RC=\"1\">");
}

void TestSimulator::answersOnTheWire()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, bodyStart);

    ReceiverSimulator simulator;
    QVERIFY(simulator.listen());
    Client client(simulator.port());
    client.send(request);
    const Response response = client.next();
    QCOMPARE(response.status, status);
    // Rows without an expected body pass with any body, so for them the status is what counts.
    QVERIFY2(response.body.startsWith(bodyStart), response.body.constData());
    // Requests that could not be parsed are recorded as well, once each, with the status that was
    // sent.
    QCOMPARE(simulator.requests().size(), 1);
    QCOMPARE(simulator.requests().constFirst().status, status);
    QCOMPARE(simulator.state().on, false);
}

void TestSimulator::keepsConnectionsAlive()
{
    ReceiverSimulator simulator;
    QVERIFY(simulator.listen());
    Client client(simulator.port());
    // Two requests written at once, answered in order on the one connection.
    client.send(post(protocol::powerCommand(true).toUtf8()) +
                post(protocol::powerQuery().toUtf8()));
    QCOMPARE(client.next().status, 200);
    const Response second = client.next();
    QCOMPARE(second.status, 200);
    // The query came right behind the command, so this answer shows that the command was carried
    // out first.
    QVERIFY(second.body.contains("<Power>On</Power>"));
    QVERIFY(second.head.contains("Connection: keep-alive"));
    QCOMPARE(simulator.connectionsAccepted(), 1);
    QCOMPARE(simulator.state().on, true);

    // Connection: close is honoured.
    client.send(
        post(protocol::powerQuery().toUtf8(), controlPath, "POST", "Connection: close\r\n"));
    QCOMPARE(client.next().status, 200);
    // The reply arrives before the connection closes; seeing the close takes more turns of the
    // event loop.
    QTRY_VERIFY(!client.isConnected());
}

// A client that uses a proxy puts the whole URL on the request line. The settings tests reach the
// simulator this way, through http_proxy.
void TestSimulator::acceptsProxyForm()
{
    ReceiverSimulator simulator;
    QVERIFY(simulator.listen());
    Client client(simulator.port());
    client.send(
        post(protocol::inputQuery().toUtf8(), "http://receiver.test:80/YamahaRemoteControl/ctrl"));
    const Response response = client.next();
    QCOMPARE(response.status, 200);
    QVERIFY(response.body.contains("<Input_Sel>HDMI1</Input_Sel>"));
    // Recorded under the same name as a request sent directly.
    QCOMPARE(simulator.requests().constFirst().command, QStringLiteral("input query"));
}

void TestSimulator::oversizedBodyIsRefused()
{
    ReceiverSimulator simulator;
    QVERIFY(simulator.listen());
    Client client(simulator.port());
    // A valid command padded with 64 KiB of spaces. If it were accepted the power would go on, so
    // the state checked below shows that it was not carried out.
    const QByteArray huge = protocol::powerCommand(true).toUtf8() + QByteArray(64 * 1024, ' ');
    client.send(post(huge));
    QCOMPARE(client.next().status, 413);
    QCOMPARE(simulator.state().on, false);
}

void TestSimulator::stalledClientDoesNotStallOthers()
{
    ReceiverSimulator simulator;
    QVERIFY(simulator.listen());
    Client stalled(simulator.port());
    // Half a request, and then nothing.
    stalled.send("POST /YamahaRemoteControl/ctrl HTTP/1.1\r\nContent-Length: 104\r\n\r\n<YAMA");
    // The head promised 104 bytes and 5 have been sent. Waiting here makes sure that the simulator
    // has accepted this connection before the second one comes.
    QTRY_COMPARE(simulator.openConnections(), 1);

    Client other(simulator.port());
    other.send(post(protocol::volumeQuery().toUtf8()));
    QCOMPARE(other.next().status, 200);

    // The first client going away mid-request leaves the simulator serving.
    stalled.socket.abort();
    // Two connections were open, so a count of 1 means the aborted one was dropped and the other
    // kept.
    QTRY_COMPARE(simulator.openConnections(), 1);
    other.send(post(protocol::volumeQuery().toUtf8()));
    QCOMPARE(other.next().status, 200);
}

// The parameter is the status to send for an HTTP error and the number of bytes for a large body;
// the other rows pass 0. A body size of -1 leaves the size unchecked.
void TestSimulator::faults_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("status"); // 0: no complete answer
    QTest::addColumn<int>("bodySize");

    QTest::newRow("silent") << int(sim::Fault::Silent) << 0 << 0 << 0;
    QTest::newRow("cut off") << int(sim::Fault::CloseMidReply) << 0 << 0 << 0;
    QTest::newRow("garbage") << int(sim::Fault::Garbage) << 0 << 200 << -1;
    QTest::newRow("HTTP error") << int(sim::Fault::HttpError) << 503 << 503 << -1;
    QTest::newRow("large body") << int(sim::Fault::LargeBody) << 3 * 1024 * 1024 << 200
                                << 3 * 1024 * 1024;
}

void TestSimulator::faults()
{
    QFETCH(int, fault);
    QFETCH(int, parameter);
    QFETCH(int, status);
    QFETCH(int, bodySize);

    ReceiverSimulator simulator;
    QVERIFY(simulator.listen());
    simulator.setFault(sim::Fault(fault), parameter);
    Client client(simulator.port());
    client.send(post(protocol::powerQuery().toUtf8()));
    // Where no answer is expected the wait is kept short, as a silent simulator uses it up in
    // full. The 3 MiB body gets more time than usual.
    const Response response = client.next(status == 0 ? 500 : 5000);
    QCOMPARE(response.status, status);
    if (bodySize >= 0)
        QCOMPARE(response.body.size(), bodySize);
    if (sim::Fault(fault) == sim::Fault::Garbage)
        QVERIFY(!response.body.startsWith("<YAMAHA_AV rsp=\"GET\""));
    // The reply must have begun properly before it was cut: next() hands over the partial bytes in
    // the head although the status is 0.
    if (sim::Fault(fault) == sim::Fault::CloseMidReply) {
        QVERIFY(response.head.startsWith("HTTP/1.1 200 OK"));
        QTRY_VERIFY(!client.isConnected());
    }

    // Switched off, it answers as before.
    simulator.setFault(sim::Fault::None);
    // A new connection, because the faulty one may be closed or still waiting for its answer.
    Client again(simulator.port());
    again.send(post(protocol::powerQuery().toUtf8()));
    QCOMPARE(again.next().status, 200);
}

// Uses two connections to show that a delay set for one kind of query holds up neither another
// kind nor another client.
void TestSimulator::delaysOneQuery()
{
    ReceiverSimulator simulator;
    QVERIFY(simulator.listen());
    simulator.setReplyDelay(sim::Query::Volume, 600);
    Client volume(simulator.port());
    Client power(simulator.port());

    QElapsedTimer clock;
    clock.start();
    volume.send(post(protocol::volumeQuery().toUtf8()));
    power.send(post(protocol::powerQuery().toUtf8()));
    QCOMPARE(power.next().status, 200);
    // These 300 ms run out before the 600 ms delay does, so there is no reply yet. The next call
    // goes on waiting on the same connection and gets it.
    QCOMPARE(volume.next(300).status, 0); // not yet
    QCOMPARE(volume.next().status, 200);
    QVERIFY(clock.elapsed() >= 550); // a coarse timer may fire 5% early
}

void TestSimulator::refusesWhileOffTheNetwork()
{
    ReceiverSimulator simulator;
    QVERIFY(simulator.listen());
    const quint16 port = simulator.port();
    Client before(port);
    // The connection has to be accepted first, so that refusing is seen to drop open connections
    // as well as turn away new ones.
    QTRY_COMPARE(simulator.openConnections(), 1);

    QVERIFY(simulator.setRefusing(true));
    QTRY_VERIFY(!before.isConnected());
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!refused.waitForConnected(1000));

    QVERIFY(simulator.setRefusing(false));
    // A receiver that comes back must be found where it was, so the port may not change.
    QCOMPARE(simulator.port(), port);
    Client after(port);
    after.send(post(protocol::powerQuery().toUtf8()));
    QCOMPARE(after.next().status, 200);
}

void TestSimulator::programLogsEachRequest()
{
    QProcess program;
    // Port 0 lets the system choose a free one, so the test cannot clash with another program. The
    // chosen port is then read from the first line printed.
    program.start(QStringLiteral(ZONEDIAL_SIM_PROGRAM),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--power"),
                   QStringLiteral("On"), QStringLiteral("--volume"), QStringLiteral("-455")});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY(program.canReadLine());
    const QByteArray banner = program.readLine().trimmed();
    QVERIFY2(banner.startsWith("zonedial-sim: listening on 127.0.0.1:"), banner.constData());
    const quint16 port = quint16(banner.mid(banner.lastIndexOf(':') + 1).toUInt());

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(3000));
    socket.write(post(protocol::volumeQuery().toUtf8()));
    // The simulator is a separate process here, so a blocking wait on the socket does not keep it
    // from answering.
    QTRY_VERIFY(socket.bytesAvailable() > 0 || socket.waitForReadyRead(50));
    QVERIFY(socket.readAll().contains("<Val>-455</Val>"));
    QTRY_VERIFY(program.canReadLine());
    const QByteArray line = program.readLine().trimmed();
    QVERIFY2(line.endsWith(" volume query -> 200 RC=0"), line.constData());
    // The first word is a time, and its last three characters are cut off before it is parsed to
    // the millisecond; 12:00:00.123456 would become 12:00:00.123.
    QVERIFY(QDateTime::fromString(QString::fromLatin1(line.left(line.indexOf(' ') - 3)),
                                  Qt::ISODateWithMs)
                .isValid());
    // The program goes on serving until it is stopped, and it must have ended before its QProcess
    // is destroyed.
    program.kill();
    program.waitForFinished();
}

void TestSimulator::programExplainsWhyItCannotListen()
{
    QTcpServer occupant;
    // Takes a port chosen by the system and keeps it until the function returns, so the program is
    // sure to find it in use.
    QVERIFY(occupant.listen(QHostAddress::LocalHost));
    QProcess program;
    program.start(QStringLiteral(ZONEDIAL_SIM_PROGRAM),
                  {QStringLiteral("--port"), QString::number(occupant.serverPort())});
    QVERIFY(program.waitForFinished(5000));
    QVERIFY(program.exitCode() != 0);
    const QList<QByteArray> lines = program.readAllStandardError().trimmed().split('\n');
    // A single line of explanation, with no further messages around it.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("zonedial-sim: cannot listen on 127.0.0.1:"),
             lines.first().constData());

    // Port 80 says what it takes.
    if (QTcpServer probe; !probe.listen(QHostAddress::LocalHost, 80)) {
        // Started without arguments the program tries port 80. This runs only where the test could
        // not take that port itself; elsewhere the program would listen and not end.
        program.start(QStringLiteral(ZONEDIAL_SIM_PROGRAM), QStringList());
        QVERIFY(program.waitForFinished(5000));
        QVERIFY(program.exitCode() != 0);
        QVERIFY(program.readAllStandardError().contains("cap_net_bind_service"));
    }

    // The same QProcess can be started again because its earlier run has finished.
    program.start(QStringLiteral(ZONEDIAL_SIM_PROGRAM), {QStringLiteral("--help")});
    QVERIFY(program.waitForFinished(5000));
    const QByteArray help = program.readAllStandardOutput();
    for (const char *option : {"--address", "--port", "--power", "--volume", "--input", "--inputs",
                               "current", "legacy", "unlisted", "--indent"})
        QVERIFY2(help.contains(option), option);
}

// No windows are used, so no display is needed, but the sockets and timers still get an
// application object and its event loop.
QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
