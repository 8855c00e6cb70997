// What the remote puts on the wire: the URL, the method, the headers and the
// documents, when it polls, and how long it waits for an answer.
#include "boundedrequest.h"
#include "receiverprotocol.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace zonedial;

namespace {

// What each finished reply said, taken when it finished: the window disposes
// of replies right after.
class ReplyLog
{
public:
    struct Entry
    {
        QUrl url;
        QNetworkReply::NetworkError error;
    };

    explicit ReplyLog(QNetworkAccessManager *manager)
    {
        QObject::connect(manager, &QNetworkAccessManager::finished, &context,
                         [this](QNetworkReply *reply) {
                             entries.append({reply->url(), reply->error()});
                         });
    }
    int count() const { return int(entries.size()); }

    QList<Entry> entries;

private:
    QObject context;
};

// A receiver that accepts, reads a request and then answers it one byte at a
// time at an interval, or never; it serves as the application's proxy. It
// notes how long each connection lived.
class TricklingReceiver : public QTcpServer
{
public:
    explicit TricklingReceiver(int byteIntervalMs) : byteIntervalMs(byteIntervalMs)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                QElapsedTimer opened;
                opened.start();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray read = socket->readAll();
                    requests += int(read.count("POST "));
                    if (this->byteIntervalMs <= 0 || socket->property("answering").toBool())
                        return;
                    socket->setProperty("answering", true);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
                    auto *trickle = new QTimer(socket);
                    connect(trickle, &QTimer::timeout, socket, [socket] { socket->write("<"); });
                    trickle->start(this->byteIntervalMs);
                });
                connect(socket, &QTcpSocket::disconnected, socket, [this, socket, opened] {
                    lifetimesMs.append(opened.elapsed());
                    socket->deleteLater();
                });
            }
        });
    }
    ~TricklingReceiver() override
    {
        // Its connections end with it, and are no longer noted.
        for (QTcpSocket *socket : findChildren<QTcpSocket *>())
            socket->disconnect();
    }
    int requests = 0;
    QList<qint64> lifetimesMs; // in the order the connections ended

private:
    int byteIntervalMs;
};

} // namespace

class TestLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void requestsOnTheWire();
    void statusQueriesInOrder();
    void urlTakesTheAddressVerbatim();
    void addressesAsPasted_data();
    void addressesAsPasted();
    void commandConnectionGoesToPort80();
    void everyReplyIsHandledOnce();
    void everyRequestEndsInItsTime_data();
    void everyRequestEndsInItsTime();
    void bodyArrivesWhole();
    void closingWithRequestsInFlight();

private:
    std::unique_ptr<TemporarySettings> settings;
    std::unique_ptr<SimulatedReceiver> receiver;
};

void TestLink::init()
{
    settings = std::make_unique<TemporarySettings>();
    settings->write(QStringLiteral("av_address"), SimulatedReceiver::receiverHost);
    receiver = std::make_unique<SimulatedReceiver>();
    QVERIFY(receiver->isListening());
}

void TestLink::cleanup()
{
    receiver.reset();
    settings.reset();
}

void TestLink::requestsOnTheWire()
{
    MainWindow window;
    QTRY_COMPARE(receiver->simulator.requests().size(), requestsAtStart);

    for (const sim::RequestRecord &request : receiver->simulator.requests()) {
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("http://receiver.test:80/YamahaRemoteControl/ctrl"));
        QCOMPARE(request.headerCount("Content-Type"), 1);
        QCOMPARE(request.header("Content-Type"), QByteArray("text/xml; charset=UTF-8"));
        QCOMPARE(request.headerCount("Content-Length"), 1);
        QCOMPARE(request.header("Content-Length"), QByteArray::number(request.body.size()));
        QList<QByteArray> names;
        for (const auto &header : request.headers)
            names.append(header.first.toLower());
        QVERIFY(names.indexOf("content-type") < names.indexOf("content-length"));
        QCOMPARE(request.status, 200);
    }
    // The three status queries, then the input list query once one is answered.
    QStringList documents = receivedDocuments(receiver->simulator);
    QCOMPARE(documents.takeLast(), protocol::inputListQuery());
    documents.sort();
    QStringList expected = {protocol::powerQuery(), protocol::volumeQuery(),
                            protocol::inputQuery()};
    expected.sort();
    QCOMPARE(documents, expected);

    // The poll asks only for the status.
    receiver->simulator.clearRequests();
    TestAccess::requestStatus(window);
    QTRY_COMPARE(receiver->simulator.requests().size(), 3);
    QTRY_VERIFY(TestAccess::idle(window));
    documents = receivedDocuments(receiver->simulator);
    documents.sort();
    QCOMPARE(documents, expected);
}

void TestLink::statusQueriesInOrder()
{
    // The replies are the manager's children in the order the requests were
    // made; their Content-Length tells the three queries apart.
    MainWindow window;
    QNetworkAccessManager *manager = TestAccess::manager(window);
    const ReplyLog finished(manager);
    QTRY_COMPARE(finished.count(), requestsAtStart);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    TestAccess::requestStatus(window);
    QList<QByteArray> lengths;
    for (const QNetworkReply *reply : manager->findChildren<QNetworkReply *>())
        lengths.append(reply->request().rawHeader("Content-Length"));
    QCOMPARE(lengths, (QList<QByteArray>{"104", "92", "102"}));
    QTRY_COMPARE(finished.count(), requestsAtStart + 3);
}

void TestLink::urlTakesTheAddressVerbatim()
{
    // A dotted address on loopback, where nothing listens on port 80.
    settings->write(QStringLiteral("av_address"), QStringLiteral("127.0.0.2"));
    const MainWindow window;
    const ReplyLog finished(TestAccess::manager(window));
    QTRY_COMPARE(finished.count(), 3);
    for (const ReplyLog::Entry &reply : finished.entries)
        QCOMPARE(reply.url.toString(),
                 QStringLiteral("http://127.0.0.2:80/YamahaRemoteControl/ctrl"));
}

void TestLink::addressesAsPasted_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("url");     // what the request goes to; empty: none is sent
    QTest::addColumn<QString>("problem"); // the second message of a failure that sends nothing
    const QString receiver = QStringLiteral("http://receiver.test:80/YamahaRemoteControl/ctrl");

    // Through the simulator as proxy: no name is looked up.
    QTest::newRow("host name") << "receiver.test" << receiver << "";
    QTest::newRow("spaces around") << "  receiver.test " << receiver << "";
    QTest::newRow("a pasted line") << "receiver.test\n" << receiver << "";
    QTest::newRow("tabs, CR LF") << "\treceiver.test\r\n" << receiver << "";
    QTest::newRow("http://") << "http://receiver.test" << receiver << "";
    QTest::newRow("http:// and a slash") << "http://receiver.test/" << receiver << "";
    QTest::newRow("HTTP:// and a page") << "HTTP://receiver.test/index.html" << receiver << "";
    QTest::newRow("a path") << "receiver.test/index.html" << receiver << "";
    QTest::newRow("a path and a query") << "receiver.test/evil?x=" << receiver << "";
    QTest::newRow("a query") << "receiver.test?x" << receiver << "";
    QTest::newRow("a fragment") << "receiver.test#frag" << receiver << "";
    QTest::newRow("port 80") << "receiver.test:80" << receiver << "";
    QTest::newRow("http://, port 80, path") << "http://receiver.test:80/x" << receiver << "";
    // Loopback, reached directly: nothing listens on port 80 there.
    QTest::newRow("IPv4") << " 127.0.0.2/"
                          << "http://127.0.0.2:80/YamahaRemoteControl/ctrl"
                          << "";
    QTest::newRow("localhost") << "localhost"
                               << "http://localhost:80/YamahaRemoteControl/ctrl"
                               << "";
    // Sent nowhere.
    QTest::newRow("user") << "user@receiver.test"
                          << ""
                          << "user name or password";
    QTest::newRow("user and password") << "admin:secret@receiver.test"
                                       << ""
                                       << "user name or password";
    QTest::newRow("another port") << "receiver.test:8080"
                                  << ""
                                  << "port 80, not 8080";
    QTest::newRow("https") << "https://receiver.test/"
                           << ""
                           << "plain http, not https";
    QTest::newRow("ftp") << "ftp://receiver.test"
                         << ""
                         << "plain http, not ftp";
    QTest::newRow("empty") << ""
                           << ""
                           << "names no host";
    QTest::newRow("only spaces") << " \t "
                                 << ""
                                 << "names no host";
    QTest::newRow("only a scheme") << "http://"
                                   << ""
                                   << "names no host";
    QTest::newRow("only a path") << "/index.html"
                                 << ""
                                 << "names no host";
    // Labels that name resolution maps to nothing.
    QTest::newRow("a soft hyphen") << QStringLiteral("\u00ad.l") << ""
                                   << "names no host";
    QTest::newRow("a zero-width space") << QStringLiteral("\u200b.l") << ""
                                        << "names no host";
    QTest::newRow("a byte order mark") << QStringLiteral("\ufeff.l") << ""
                                       << "names no host";
}

void TestLink::addressesAsPasted()
{
    QFETCH(QString, typed);
    QFETCH(QString, url);
    QFETCH(QString, problem);
    settings->write(QStringLiteral("av_address"), typed);

    const DebugMessages debug;
    MainWindow window;
    const ReplyLog finished(TestAccess::manager(window));
    if (url.isEmpty()) {
        // Fails as a request does, naming what was typed.
        QTRY_COMPARE(debug.count(), 6);
        QTRY_VERIFY(TestAccess::idle(window));
        const QStringList messages = debug.messages();
        QCOMPARE(messages.size(), 6);
        QString quoted;
        QDebug(&quoted) << typed;
        for (int failure = 0; failure < 3; ++failure) {
            QCOMPARE(messages[2 * failure], quoted.trimmed());
            QVERIFY2(messages[2 * failure + 1].contains(problem),
                     qPrintable(messages[2 * failure + 1]));
        }
        QCOMPARE(finished.count(), 0);
        QCOMPARE(receiver->simulator.requests().size(), 0);
        QCOMPARE(TestAccess::power(window), false);
    } else {
        QTRY_VERIFY(finished.count() >= 3);
        for (const ReplyLog::Entry &reply : finished.entries)
            QCOMPARE(reply.url.toString(), url);
        for (const sim::RequestRecord &request : receiver->simulator.requests())
            QCOMPARE(QString::fromLatin1(request.target), url);
    }
    // The field and the file keep the text as typed.
    QCOMPARE(TestAccess::avAddress(window), typed);
    QCOMPARE(TestAccess::storedAddress(window).toString(), typed);
}

void TestLink::commandConnectionGoesToPort80()
{
    // The connection opened for a command went to port 65535 when the
    // address carried a fragment.
    QTcpServer wrongPort;
    if (!wrongPort.listen(QHostAddress(QStringLiteral("127.0.0.81")), 65535))
        QSKIP("port 65535 of 127.0.0.81 is taken");
    settings->write(QStringLiteral("av_address"), QStringLiteral("127.0.0.81#frag"));
    MainWindow window;
    const ReplyLog finished(TestAccess::manager(window));
    QTRY_COMPARE(finished.count(), 3); // refused on port 80
    TestAccess::setBelievedState(window, true, -400, QStringLiteral("HDMI2"));
    TestAccess::refreshPanel(window);
    window.findChild<QPushButton *>(QStringLiteral("btn_hdmi1"))->click();
    QTRY_VERIFY(finished.count() >= 4); // the command, and the connection opened for it
    for (const ReplyLog::Entry &reply : finished.entries)
        QCOMPARE(reply.url.port(), 80);
    QTRY_VERIFY(TestAccess::idle(window));
    QVERIFY(!wrongPort.hasPendingConnections());
}

void TestLink::everyReplyIsHandledOnce()
{
    // Failed replies write two debug messages each time they are handled, so
    // the count shows that each one was handled exactly once.
    receiver->simulator.setFault(sim::Fault::HttpError, 500);
    const DebugMessages debug;
    MainWindow window;
    const ReplyLog finished(TestAccess::manager(window));
    for (int poll = 0; poll < 3; ++poll)
        TestAccess::requestStatus(window);
    QTRY_COMPARE(finished.count(), 12);
    QTRY_COMPARE(receiver->simulator.requests().size(), 12);
    QTRY_VERIFY(TestAccess::idle(window));
    QCOMPARE(finished.count(), 12);
    QCOMPARE(debug.count(), 24);
}

void TestLink::everyRequestEndsInItsTime_data()
{
    QTest::addColumn<int>("byteIntervalMs"); // 0: it never answers
    QTest::newRow("silent") << 0;
    QTest::newRow("trickling a byte at a time") << 200;
}

// A receiver that says nothing, or trickles its reply a byte at a time, holds
// no request beyond its life from being sent, and every poll's queries reach
// it. The life and the poll are shortened for the test through the window's
// seams: 1 s and 1.5 s.
void TestLink::everyRequestEndsInItsTime()
{
    QFETCH(int, byteIntervalMs);
    TricklingReceiver trickling(byteIntervalMs);
    QVERIFY(trickling.listen(QHostAddress::LocalHost));
    QNetworkProxy::setApplicationProxy(QNetworkProxy(
        QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), trickling.serverPort()));
    const DebugMessages debug;
    MainWindow window;
    const int atStart = 3; // sent before the seams are set, each with the program's 5 s
    TestAccess::setRequestLife(window, 1000);
    TestAccess::setPollInterval(window, 1500);
    const ReplyLog finished(TestAccess::manager(window));

    // Four polls after the first, each of three queries.
    QTRY_VERIFY_WITH_TIMEOUT(trickling.requests >= atStart + 4 * 3, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(trickling.lifetimesMs.size() >= atStart + 3 * 3, 30000);
    QVERIFY(finished.count() > 0);
    for (const ReplyLog::Entry &reply : finished.entries)
        QVERIFY(reply.error != QNetworkReply::NoError);
    // However the bytes came, none outlived its life: 1 s, with a margin for
    // a busy machine, but for those sent at start with 5 s.
    const auto longer = std::count_if(trickling.lifetimesMs.cbegin(), trickling.lifetimesMs.cend(),
                                      [](qint64 lifetime) { return lifetime > 1000 + 3000; });
    QVERIFY2(longer <= atStart, qPrintable(QString::number(longer)));
    QCOMPARE(TestAccess::power(window), false);
    QTRY_COMPARE(window.findChild<QLineEdit *>(QStringLiteral("txt_address"))->toolTip(),
                 QStringLiteral("No answer from receiver.test: no reply within 1 s"));
}

// A body is sent whole, its Content-Length the number of its bytes, with
// text beyond ASCII as a receiver's input name may have.
void TestLink::bodyArrivesWhole()
{
    QNetworkAccessManager manager;
    const QString document =
        QStringLiteral("<YAMAHA_AV cmd=\"PUT\"><Main_Zone><Input><Input_Sel>B\u00fchne \u2013 "
                       "\u05e1\u05dc\u05d5\u05df</Input_Sel></Input></Main_Zone></YAMAHA_AV>");
    QNetworkReply *reply =
        postDocument(&manager, protocol::controlUrl(SimulatedReceiver::receiverHost), document,
                     5000, protocol::maxReplySize);
    QTRY_VERIFY(reply->isFinished());
    delete reply;
    const sim::RequestRecord received = receiver->simulator.requests().constLast();
    QCOMPARE(received.body, document.toUtf8());
    QCOMPARE(received.header("Content-Length"), QByteArray::number(document.toUtf8().size()));
}

void TestLink::closingWithRequestsInFlight()
{
    receiver->simulator.setFault(sim::Fault::Silent);
    {
        MainWindow window;
        window.show();
        TestAccess::requestStatus(window);
        QTRY_COMPARE(receiver->simulator.requests().size(), 6);
    }
    // Nothing is left to call back into the window that is gone.
    QTest::qWait(100);
}

QTEST_MAIN(TestLink)
#include "tst_link.moc"
