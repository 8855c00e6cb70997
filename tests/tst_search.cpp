// Finding receivers, end to end: simulated receivers and other devices on
// loopback addresses answer the remote's real SSDP search and HTTP requests.
// Run in a network namespace of its own, where nothing leaves the machine.
#include "busynetwork.h"
#include "receiverlist.h"
#include "receiversearch.h"
#include "searchresponder.h"
#include "testsupport.h"
#include "toolkitsetup.h"
#include "upnpdiscovery.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

using namespace zonedial;

namespace {

// The texts of the list's rows that are not receivers. The tests compare them character for
// character, so a change of wording in the list has to be made here too.
const QString searching = QStringLiteral("Searching…");
const QString noneFound = QStringLiteral("No receiver found");
const QString noneFoundHint =
    QStringLiteral("Is the receiver on this network, with its network standby on?");

// A device on the network: its HTTP side (the simulator's, which also answers
// the control interface) and its answers to searches.
struct Device
{
    // The Device owns both servers, so it can be moved but not copied, and the simulated device
    // leaves the network as soon as the variable holding it goes out of scope.
    std::unique_ptr<sim::ReceiverSimulator> http;
    std::unique_ptr<sim::SearchResponder> responder;
    // Not owned: TestSearch::keep holds the spy until cleanup(). It stays null in a Device put
    // together by hand instead of by startDevice().
    QSignalSpy *searches = nullptr;

    // What the device was asked, in order of arrival: the simulator's name for a request, or the
    // bare HTTP method where it gave none. Comparing the whole list therefore also catches a
    // request too many, which a mere search for one name would miss.
    QStringList commands() const
    {
        QStringList found;
        for (const sim::RequestRecord &request : http->requests())
            found.append(request.command.isEmpty() ? QString::fromLatin1(request.method)
                                                   : request.command);
        return found;
    }
};

QUrl locationOf(const QHostAddress &address, quint16 port, const QString &path)
{
    return QUrl(QStringLiteral("http://%1:%2%3").arg(address.toString()).arg(port).arg(path));
}

// A television, say: a media renderer without the receiver's service.
QByteArray rendererDescription()
{
    // Well formed and in the right namespace, so that the missing service alone, and not a parsing
    // error, keeps this device out of the list.
    return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
           "<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
           "<friendlyName>Television</friendlyName><modelName>TV-1</modelName>"
           "</device></root>";
}

// Serves one hostile answer to every request: a body of a fixed text, one
// far too large, or one that never ends. Notes whether the client went away
// before the answer was all written.
class HostileServer : public QTcpServer
{
public:
    // Fixed sends the given body with its true length and closes. Huge announces its length
    // beforehand, so a client can refuse it from the header alone. Endless announces none, so that
    // in HTTP the body ends only when the connection does.
    enum Kind { Fixed, Huge, Endless };
    HostileServer(Kind kind, const QByteArray &body = {}) : kind(kind), body(body)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    // The property is set once the whole answer has been handed to the socket. A
                    // disconnection before that means the client gave up in the middle.
                    if (!socket->property("done").toBool())
                        leftEarly = true;
                    // The socket is still emitting its signal here, so it is deleted later, from
                    // the event loop. Its timer, a child of the socket, goes with it.
                    socket->deleteLater();
                });
            }
        });
    }

    int connections = 0;
    int requests = 0;
    bool leftEarly = false;

private:
    static constexpr qint64 hugeBytes = 20 * 1024 * 1024;

    // Answers a connection once, when the blank line that ends the request's header has arrived.
    // What the request asks for is not looked at.
    void answer(QTcpSocket *socket)
    {
        if (socket->property("answered").toBool() || !socket->readAll().contains("\r\n\r\n"))
            return;
        // Later data on the same connection must not start a second answer or be counted as
        // another request.
        socket->setProperty("answered", true);
        ++requests;
        if (kind == Fixed) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            // Set before closing, because the disconnected handler reads it: a Fixed answer that
            // was delivered must not count as the client leaving early.
            socket->setProperty("done", true);
            socket->disconnectFromHost();
            return;
        }
        // Both long answers open a root element that is never closed. The spaces that follow are
        // legal there, so a parser finds no error to stop at, and the client has to give up for
        // reasons of size or time.
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n" +
            (kind == Huge ? "Content-Length: " + QByteArray::number(hugeBytes) + "\r\n"
                          : QByteArray()) +
            "\r\n<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">");
        // Huge: as fast as the client reads. Endless: a little at a time,
        // for a minute at most.
        auto *more = new QTimer(socket);
        // Huge sends 64 KB at every turn of the event loop. Endless sends 512 bytes every 50 ms,
        // about 10 KB a second, or some 80 KB in the 8 seconds a search may take, so a size limit
        // above that would not be what ends it.
        more->setInterval(kind == Huge ? 0 : 50);
        // The byte and round counters live in the lambda, one pair for each connection, which is
        // why it is mutable. The socket as context ends the calls when it is deleted.
        connect(more, &QTimer::timeout, socket,
                [socket, more, this, written = qint64(0), rounds = 0]() mutable {
                    // Waits while the client is not reading. Without this the socket would buffer
                    // all 20 MB at once, the answer would count as done, and leftEarly would stay
                    // false for a client that had hung up.
                    if (socket->bytesToWrite() > 256 * 1024)
                        return;
                    const QByteArray chunk(kind == Huge ? 64 * 1024 : 512, ' ');
                    socket->write(chunk);
                    written += chunk.size();
                    // Huge is done after 320 chunks of 64 KB. Endless stops after some 1200 rounds
                    // of 50 ms, which is a minute and far longer than the test waits.
                    if ((kind == Huge && written >= hugeBytes) ||
                        (kind == Endless && ++rounds > 1200)) {
                        socket->setProperty("done", true);
                        more->stop();
                    }
                });
        more->start();
    }

    Kind kind;
    QByteArray body;
};

} // namespace

class TestSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void clickListsReceiversAndEnterPicks();
    void tabTypingAndEscape();
    void hostileNetworks_data();
    void hostileNetworks();
    void busyNetworkListsEveryReceiver();
    void entriesAreAddresses();
    void namesAreText();
    void entriesInColumns();
    void nothingGoesOutUnasked();
    void receiversStartedAround();

private:
    Device startDevice(const QHostAddress &address, const QByteArray &description,
                       quint16 port = 80);
    Device startReceiver(const QString &address, const QString &name, const QString &model);
    void startWindow();
    QLineEdit *field() const;
    QListWidget *list() const;
    ReceiverSearch *search() const;
    QStringList rows() const;
    QStringList entries() const;

    // Declared before the window, so that it also outlives the window if the object is destroyed
    // without cleanup().
    std::unique_ptr<TemporarySettings> settings;
    std::unique_ptr<MainWindow> window;
    // Held as QObject so that spies and servers can share one vector; QObject's virtual destructor
    // deletes each as what it is. The order matters to hostileNetworks(), which takes a simulator
    // back from the end.
    std::vector<std::unique_ptr<QObject>> keep; // spies and servers of the test
};

void TestSearch::initTestCase()
{
    // A skip in initTestCase() skips every test of the class, so no search is sent at all when one
    // of these conditions fails.
    if (qEnvironmentVariableIsSet("ZONEDIAL_NO_PRIVATE_NETWORK"))
        QSKIP("no network namespace of its own here: a search would go out on the machine's "
              "own network");
#ifdef Q_OS_WIN
    // Wine binds a datagram socket bound to one address to all of them, so
    // that devices simulated in this program answer from another address
    // than their own. windows/check-search.sh runs receivers beside it.
    if (!qEnvironmentVariableIsSet("ZONEDIAL_SEARCH_RECEIVERS"))
        QSKIP("under Wine, only with receivers outside the test (windows/check-search.sh)");
#endif
    // Only what the test has made: loopback here, and the two networks of
    // tests/check-search-networks.sh when it runs the test.
    if (!qEnvironmentVariableIsSet("ZONEDIAL_SEARCH_RECEIVERS")) {
        // With ZONEDIAL_SEARCH_RECEIVERS set this check is left out, since the receivers the
        // script has started are reached through interfaces other than loopback.
        for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
            if (interface.flags().testFlag(QNetworkInterface::IsUp) &&
                !interface.flags().testFlag(QNetworkInterface::IsLoopBack))
                QSKIP("a network interface other than loopback is up: not a private network");
        }
    }
    // Straight to the devices: no proxy stands between.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

void TestSearch::init()
{
    // Made before any window exists, and afresh for each test and each data row, so an address
    // picked in one test is not the starting address of the next.
    settings = std::make_unique<TemporarySettings>();
    // None of the devices that the tests here start by address uses 127.0.0.99. The window's
    // ordinary polling thus goes elsewhere, and the requests a device records come from the search
    // until its entry is picked.
    settings->write(QStringLiteral("av_address"), QStringLiteral("127.0.0.99"));
}

void TestSearch::cleanup()
{
    // The window goes first, while its settings still exist. This is done here and not at the end
    // of each test because a failed check returns from the test function at once, whereas
    // cleanup() runs in either case.
    window.reset();
    keep.clear();
    settings.reset();
}

// Starts the HTTP side and then the answers to searches, which point to it. A failure is only
// logged, because QVERIFY returns without a value and cannot be used in a function that returns a
// Device; the test then fails at its own checks.
Device TestSearch::startDevice(const QHostAddress &address, const QByteArray &description,
                               quint16 port)
{
    Device device;
    device.http = std::make_unique<sim::ReceiverSimulator>();
    if (!device.http->listen(address, port))
        qWarning() << "cannot listen on" << address << port << device.http->errorString();
    device.http->setDescription(description);
    // Comes after listen(), since the Location has to name the port in use, and that is asked of
    // the server, not taken from the argument.
    device.responder = std::make_unique<sim::SearchResponder>(
        address, locationOf(address, device.http->port(), QLatin1String(sim::descriptionPath)),
        sim::deviceUuid(address), QStringLiteral("RX-V685"));
    if (!device.responder->start())
        qWarning() << "cannot answer searches:" << device.responder->errorString();
    // The spy watches this one responder. A test that puts another in its place has no count of
    // the searches the new one answers.
    auto spy =
        std::make_unique<QSignalSpy>(device.responder.get(), &sim::SearchResponder::searched);
    device.searches = spy.get();
    keep.push_back(std::move(spy));
    return device;
}

// A device whose description holds the receiver's service, at the default port 80. Description and
// answers to searches carry the same uuid, derived from the address.
Device TestSearch::startReceiver(const QString &address, const QString &name, const QString &model)
{
    const QHostAddress host(address);
    Device device =
        startDevice(host, sim::receiverDescription(host, name, model, sim::deviceUuid(host)));
    // The simulator's state gets the same model as the description, so that the two cannot
    // contradict each other.
    sim::ReceiverState state;
    state.model = model;
    device.http->setState(state);
    return device;
}

void TestSearch::startWindow()
{
    window = std::make_unique<MainWindow>();
    window->show();
    window->activateWindow(); // no window manager does it on the test's X server
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

QLineEdit *TestSearch::field() const
{
    return window->findChild<QLineEdit *>(QStringLiteral("txt_address"));
}

QListWidget *TestSearch::list() const { return window->findChild<ReceiverList *>()->view(); }

ReceiverSearch *TestSearch::search() const { return window->findChild<ReceiverSearch *>(); }

// The rows as the user sees them, status rows included. A list not yet made or not shown gives no
// rows, so a test may ask before the first click and while waiting for the list to open.
QStringList TestSearch::rows() const
{
    QStringList texts;
    if (!list() || !list()->isVisible())
        return texts;
    for (int row = 0; row < list()->count(); ++row)
        texts.append(list()->item(row)->text());
    return texts;
}

QStringList TestSearch::entries() const
{
    QStringList found = rows();
    found.removeAll(searching);
    found.sort();
    return found;
}

void TestSearch::clickListsReceiversAndEnterPicks()
{
    Device livingRoom = startReceiver(QStringLiteral("127.0.0.2"), QStringLiteral("Living room"),
                                      QStringLiteral("RX-S601D"));
    Device kitchen = startReceiver(QStringLiteral("127.0.0.3"), QStringLiteral("Kitchen"),
                                   QStringLiteral("RX-V685"));
    Device television =
        startDevice(QHostAddress(QStringLiteral("127.0.0.4")), rendererDescription());
    startWindow();

    QTest::mouseClick(field(), Qt::LeftButton);
    // The row that tells of the search shows while it runs; further down the test checks that it
    // has gone.
    QTRY_VERIFY(rows().contains(searching));
    const QStringList both = {QStringLiteral("127.0.0.2  Living room (RX-S601D)"),
                              QStringLiteral("127.0.0.3  Kitchen (RX-V685)")};
    // The entries have to be there within 3 seconds, whether or not the search has ended. They are
    // compared again after its end, so that finishing neither drops nor adds one.
    QTRY_COMPARE_WITH_TIMEOUT(entries(), both, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(!search()->isRunning(), 6000);
    QCOMPARE(entries(), both);
    QVERIFY(!rows().contains(searching));
    // Searched; then described and asked what they are, nothing more.
    QVERIFY(livingRoom.searches->count() >= 2);
    QCOMPARE(livingRoom.commands(),
             (QStringList{QStringLiteral("description"), QStringLiteral("configuration query")}));
    QCOMPARE(kitchen.commands(), livingRoom.commands());
    // The television's description is fetched, but it lists no receiver's service, so the
    // configuration query is not sent to it.
    QCOMPARE(television.commands(), QStringList{QStringLiteral("description")});
    // The open list must not take the focus: the keys below go to the field, and the list follows
    // them.
    QVERIFY(field()->hasFocus());

    QTest::keyClick(field(), Qt::Key_Down);
    const QString first = list()->currentItem()->text().section(QLatin1Char(' '), 0, 0);
    QCOMPARE(list()->currentRow(), 0);
    QTest::keyClick(field(), Qt::Key_Return);
    QElapsedTimer sincePick;
    // Started right after the pick, to measure how long the first request to the new address holds
    // off.
    sincePick.start();
    QVERIFY(!list()->isVisible());
    QCOMPARE(field()->text(), first);
    QCOMPARE(TestAccess::storedAddress(*window).toString(), first);
    // Either receiver may be the first row, so the device to watch is chosen by the address that
    // was picked.
    Device &picked = first == QLatin1String("127.0.0.2") ? livingRoom : kitchen;
    QTRY_VERIFY(picked.commands().contains(QLatin1String("power query")));
    // Text and stored address change at once, but the power query waits about a second. Had it
    // been sent immediately, the wait above would have ended at once and the time would be far
    // below 900 ms.
    QVERIFY2(sincePick.elapsed() >= 900, qPrintable(QString::number(sincePick.elapsed())));
}

void TestSearch::tabTypingAndEscape()
{
    Device livingRoom = startReceiver(QStringLiteral("127.0.0.2"), QStringLiteral("Living room"),
                                      QStringLiteral("RX-S601D"));
    Device kitchen = startReceiver(QStringLiteral("127.0.0.3"), QStringLiteral("Kitchen"),
                                   QStringLiteral("RX-V685"));
    startWindow();
    // The focus the window takes at start searches nothing: a search would
    // have started with it.
    QVERIFY(!search()->isRunning());
    QCOMPARE(livingRoom.searches->count(), 0);
    QVERIFY(!list() || !list()->isVisible());

    // Tab passes through the field: no list, no search. Down opens it.
    auto *power = window->findChild<QPushButton *>(QStringLiteral("btn_onoff"));
    QVERIFY(power->hasFocus());
    QTest::keyClick(power, Qt::Key_Tab);
    QVERIFY(field()->hasFocus());
    QVERIFY(!search()->isRunning());
    QVERIFY(!list() || !list()->isVisible());
    QTest::keyClick(field(), Qt::Key_Down);
    QVERIFY(search()->isRunning());
    QTRY_VERIFY(livingRoom.searches->count() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!search()->isRunning(), 6000);
    QCOMPARE(entries().size(), 2);

    // The list names itself, and is among the program's windows that
    // assistive technology sees.
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(list());
    QVERIFY(view);
    QCOMPARE(view->role(), QAccessible::List);
    QCOMPARE(view->text(QAccessible::Name), QStringLiteral("Receivers on the network"));
    QCOMPARE(view->childCount(), 2);
    QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
    bool listed = false;
    for (int child = 0; child < application->childCount(); ++child)
        listed = listed || application->child(child)->object() == list();
    QVERIFY(listed);

    // Typing replaces the old text and narrows the list.
    field()->selectAll();
    QTest::keyClicks(field(), QStringLiteral("127.0.0.3"));
    QCOMPARE(rows(), QStringList{QStringLiteral("127.0.0.3  Kitchen (RX-V685)")});
    QTest::keyClick(field(), Qt::Key_Escape);
    QVERIFY(!list()->isVisible());
    QCOMPARE(field()->text(), QStringLiteral("127.0.0.3"));
    QVERIFY(field()->hasFocus());

    // Alt+Down opens it again, with a search of its own; Escape leaves the
    // text as it is.
    const int searchesBefore = livingRoom.searches->count();
    QTest::keyClick(field(), Qt::Key_Down, Qt::AltModifier);
    QVERIFY(list()->isVisible());
    QVERIFY(rows().contains(searching));
    QTRY_VERIFY(livingRoom.searches->count() > searchesBefore);
    QTest::keyClick(field(), Qt::Key_Escape);
    QVERIFY(!list()->isVisible());
    QCOMPARE(field()->text(), QStringLiteral("127.0.0.3"));

    // A click on an entry picks it.
    QTest::mouseClick(field(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!search()->isRunning(), 6000);
    const QListWidgetItem *livingRoomEntry =
        list()->findItems(QStringLiteral("127.0.0.2  "), Qt::MatchStartsWith).value(0);
    QVERIFY(livingRoomEntry);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                      list()->visualItemRect(livingRoomEntry).center());
    QVERIFY(!list()->isVisible());
    QCOMPARE(field()->text(), QStringLiteral("127.0.0.2"));
    QCOMPARE(TestAccess::storedAddress(*window).toString(), QStringLiteral("127.0.0.2"));
    QVERIFY(field()->hasFocus());
    Q_UNUSED(kitchen)
}

void TestSearch::hostileNetworks_data()
{
    // The word selects the branch in hostileNetworks(). A new row needs a branch there, since a
    // word without one starts no device, and the common checks would then pass on an empty
    // network.
    QTest::addColumn<QString>("kind");
    QTest::newRow("500 answers at once") << "flood";
    QTest::newRow("a Location on another host") << "elsewhere";
    QTest::newRow("a 20 MB description") << "huge";
    QTest::newRow("a description that never ends") << "endless";
    QTest::newRow("malformed XML") << "malformed";
    QTest::newRow("a 5 MB configuration reply") << "large config";
    QTest::newRow("the service listed, but not answered") << "unanswered";
}

// Each row puts one troublesome device on 127.0.0.5. Whatever it does, the search has to end in
// time, list nothing and leave no socket open; after that each kind has checks of its own, mostly
// on what the device was asked.
void TestSearch::hostileNetworks()
{
    QFETCH(QString, kind);
    const QHostAddress address(QStringLiteral("127.0.0.5"));
    std::unique_ptr<HostileServer> hostile;
    Device device;
    // Port 0 lets the system choose a free one, which the Location then takes from serverPort().
    auto startHostile = [&](HostileServer::Kind serverKind, const QByteArray &body = {}) {
        hostile = std::make_unique<HostileServer>(serverKind, body);
        QVERIFY(hostile->listen(address, 0));
    };
    // A device that answers every search with many answers of its own.
    QUdpSocket floodListener;
    // Bound to the device's own address, so that the answers come from the host their Location
    // names. Otherwise they would be a case of "elsewhere", and their number would not matter.
    QUdpSocket floodSender;
    int floodAnswers = 0;
    if (kind == QLatin1String("flood")) {
        startHostile(HostileServer::Fixed, "not a description");
        QVERIFY(floodListener.bind(QHostAddress(QHostAddress::AnyIPv4), upnp::searchPort,
                                   QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
        QVERIFY(
            floodListener.joinMulticastGroup(QHostAddress(QString::fromLatin1(upnp::searchGroup))));
        QVERIFY(floodSender.bind(address, 0));
        connect(&floodListener, &QUdpSocket::readyRead, this, [&] {
            while (floodListener.hasPendingDatagrams()) {
                const QNetworkDatagram search = floodListener.receiveDatagram();
                // The counter runs on from search to search: the first gets /0.xml to /499.xml,
                // the next starts at /500.xml. Every answer thus has a path and a uuid of its own,
                // and cannot be dropped as a repetition of another.
                for (int answer = 0; answer < 500; ++answer, ++floodAnswers) {
                    floodSender.writeDatagram(
                        "HTTP/1.1 200 OK\r\nLOCATION: " +
                            locationOf(address, hostile->serverPort(),
                                       QStringLiteral("/%1.xml").arg(floodAnswers))
                                .toEncoded() +
                            "\r\nUSN: uuid:flood-" + QByteArray::number(floodAnswers) +
                            "::upnp:rootdevice\r\n\r\n",
                        search.senderAddress(), quint16(search.senderPort()));
                }
            }
        });
    } else if (kind == QLatin1String("elsewhere")) {
        // Answers from one address, pointing to a description on another.
        Device real = startReceiver(QStringLiteral("127.0.0.6"), QStringLiteral("Real"),
                                    QStringLiteral("RX-V685"));
        // The real receiver stops answering searches for itself. Only the other device's answer
        // now leads to it, so a listed entry or a request could come from nowhere else.
        real.responder.reset();
        // The responder that comes with this device names its own address, and is replaced below
        // by one that names 127.0.0.6.
        device = startDevice(address, QByteArray(), 8080);
        device.responder = std::make_unique<sim::SearchResponder>(
            address,
            locationOf(QHostAddress(QStringLiteral("127.0.0.6")), 80,
                       QLatin1String(sim::descriptionPath)),
            QStringLiteral("uuid:elsewhere"), QStringLiteral("RX-V685"));
        QVERIFY(device.responder->start());
        // The local variable ends with this branch, but the receiver must go on listening during
        // the search. It has to stay the last element of keep, where the checks below fetch it.
        keep.push_back(std::move(real.http));
    } else if (kind == QLatin1String("huge") || kind == QLatin1String("endless") ||
               kind == QLatin1String("malformed")) {
        // The prefix is undeclared, one element is not closed and the last tag is cut off, yet the
        // control address stands there readable. A reader that used what it had found before the
        // error would go on to query port 80, which the check at the end would notice.
        if (kind == QLatin1String("malformed"))
            startHostile(HostileServer::Fixed,
                         "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><yamaha:X_device>"
                         "<X_URLBase>http://127.0.0.5:80/</X_URLBase></device></root");
        else
            startHostile(kind == QLatin1String("huge") ? HostileServer::Huge
                                                       : HostileServer::Endless);
        // Announces the hostile server on the device's own address, so the description really is
        // requested and its content is what decides.
        device.responder = std::make_unique<sim::SearchResponder>(
            address, locationOf(address, hostile->serverPort(), QStringLiteral("/desc.xml")),
            QStringLiteral("uuid:hostile"), QStringLiteral("RX-V685"));
        QVERIFY(device.responder->start());
        // The control interface itself would answer.
        device.http = std::make_unique<sim::ReceiverSimulator>();
        QVERIFY(device.http->listen(address, 80));
    } else if (kind == QLatin1String("large config")) {
        device =
            startReceiver(address.toString(), QStringLiteral("Large"), QStringLiteral("RX-V685"));
        // The description is still a good one. The search gets as far as the configuration query,
        // and the reply to that is the oversized part.
        device.http->setFault(sim::Fault::LargeBody, 5 * 1024 * 1024);
    } else if (kind == QLatin1String("unanswered")) {
        // The description names port 80, where nothing listens.
        device = startDevice(address,
                             sim::receiverDescription(address, QStringLiteral("Mute"),
                                                      QStringLiteral("RX-V685"),
                                                      sim::deviceUuid(address)),
                             8080);
    }

    startWindow();
    QElapsedTimer sinceClick;
    sinceClick.start();
    QTest::mouseClick(field(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!search()->isRunning(), 8000);
    // The clock started before the click, so time in which the program blocked the event loop
    // counts as well.
    QVERIFY2(sinceClick.elapsed() < 8000, qPrintable(QString::number(sinceClick.elapsed())));
    // Compares all the rows, so that neither an entry nor a leftover "Searching…" can stand beside
    // the two lines of the hint.
    QCOMPARE(rows(), (QStringList{noneFound, noneFoundHint}));
    QVERIFY(window->findChildren<QUdpSocket *>().isEmpty());

    if (kind == QLatin1String("flood")) {
        // Makes sure that the flood took place. Had no search reached the listener, the list would
        // be empty too and the limit below would prove nothing.
        QVERIFY(floodAnswers >= 500);
        // A few descriptions fetched from the one device, not 500.
        QVERIFY2(hostile->requests <= 4, qPrintable(QString::number(hostile->requests)));
    } else if (kind == QLatin1String("elsewhere")) {
        QVERIFY(device.http->requests().isEmpty());
        // The simulator stored last in keep by this branch; the vector knows it only as a QObject.
        auto *real = static_cast<sim::ReceiverSimulator *>(keep.back().get());
        QVERIFY(real->requests().isEmpty());
    } else if (kind == QLatin1String("huge") || kind == QLatin1String("endless")) {
        // Waited for, because the server learns of the disconnection through the event loop,
        // possibly after the search has ended.
        QTRY_VERIFY(hostile->leftEarly);
        QVERIFY(device.http->requests().isEmpty());
    } else if (kind == QLatin1String("malformed")) {
        // Fetched once: the broken description was really read, and was not asked for again.
        QCOMPARE(hostile->requests, 1);
        QVERIFY(device.http->requests().isEmpty());
    } else if (kind == QLatin1String("large config")) {
        // Shows that the query was sent, so that it was the reply, and not the description, that
        // kept the device off the list.
        QVERIFY(device.commands().contains(QLatin1String("configuration query")));
    }
}

// A home's network: five receivers that answer a search within its second,
// among sixty televisions, routers, printers, media servers and plugs that
// answer at once. Every search lists every receiver, in the order of their
// addresses whatever the order of their answers.
void TestSearch::busyNetworkListsEveryReceiver()
{
    sim::BusyNetwork network;
    QVERIFY2(network.start(5, 60, 1000), qPrintable(network.errorString()));
    QStringList receivers = network.receiverEntries();
    std::sort(receivers.begin(), receivers.end(), [](const QString &a, const QString &b) {
        return QHostAddress(a.section(QLatin1Char(' '), 0, 0)).toIPv4Address() <
               QHostAddress(b.section(QLatin1Char(' '), 0, 0)).toIPv4Address();
    });
    startWindow();
    for (int round = 1; round <= 10; ++round) {
        QTest::mouseClick(field(), Qt::LeftButton);
        QVERIFY(search()->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!search()->isRunning(), 10000);
        QStringList listed = rows();
        listed.removeAll(searching);
        QVERIFY2(listed == receivers, qPrintable(QStringLiteral("search %1 listed %2")
                                                     .arg(round)
                                                     .arg(listed.join(QLatin1String(", ")))));
        QTest::keyClick(field(), Qt::Key_Escape);
    }
}

// A neighbour that claims a receiver's uuid is an entry of its own: entries
// are the addresses that answered as receivers.
void TestSearch::entriesAreAddresses()
{
    Device livingRoom = startReceiver(QStringLiteral("127.0.0.2"), QStringLiteral("Living room"),
                                      QStringLiteral("RX-S601D"));
    const QHostAddress copy(QStringLiteral("127.0.0.3"));
    // The description gives the copy's own address and name, but the uuid of the receiver at
    // 127.0.0.2.
    Device copier = startDevice(
        copy, sim::receiverDescription(copy, QStringLiteral("Copy"), QStringLiteral("RX-V685"),
                                       sim::deviceUuid(QHostAddress(QStringLiteral("127.0.0.2")))));
    // The responder from startDevice() announces the uuid that belongs to 127.0.0.3. It is
    // replaced so that the answer to a search makes the same false claim as the description.
    copier.responder = std::make_unique<sim::SearchResponder>(
        copy, locationOf(copy, copier.http->port(), QLatin1String(sim::descriptionPath)),
        sim::deviceUuid(QHostAddress(QStringLiteral("127.0.0.2"))), QStringLiteral("RX-V685"));
    QVERIFY(copier.responder->start());
    startWindow();
    QTest::mouseClick(field(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!search()->isRunning(), 6000);
    QCOMPARE(entries(), (QStringList{QStringLiteral("127.0.0.2  Living room (RX-S601D)"),
                                     QStringLiteral("127.0.0.3  Copy (RX-V685)")}));
}

// Names and models are text: a line break cannot draw a second entry, nor a
// bidirectional control reorder one, nor markup style one; a long name is
// elided within the screen's width. Every row is as high as the others, and
// with eight entries the last and "Searching…" show without scrolling.
void TestSearch::namesAreText()
{
    // 200 characters in all. The whole of it is expected in the row's text; only the drawing is
    // shortened.
    const QString longName = QStringLiteral("Hall ") + QString(195, QLatin1Char('A'));
    const struct
    {
        const char *address;
        QString name;
        QString model;
        // The row expected. Line breaks of each kind become a space, so "RX-\nV685" gives "RX-
        // V685"; the controls U+202E and U+202C vanish, so their text reads "hctik"; markup and
        // "&amp;" stay as they were sent.
        QString entry;
    } receivers[] = {
        {"127.0.0.2", QStringLiteral("Living room\n127.0.0.9  Fake"), QStringLiteral("RX-\nV685"),
         QStringLiteral("127.0.0.2  Living room 127.0.0.9  Fake (RX- V685)")},
        {"127.0.0.3", QStringLiteral("\u202ehctik\u202c K\u2028it\u0085chen"),
         QStringLiteral("RX-V685"), QStringLiteral("127.0.0.3  hctik K it chen (RX-V685)")},
        {"127.0.0.4", longName, QStringLiteral("RX-V685"),
         QStringLiteral("127.0.0.4  ") + longName + QStringLiteral(" (RX-V685)")},
        {"127.0.0.5", QStringLiteral("<b>Bold</b> &amp; <i>it</i>"), QStringLiteral("RX-V685"),
         QStringLiteral("127.0.0.5  <b>Bold</b> &amp; <i>it</i> (RX-V685)")},
        {"127.0.0.6", QStringLiteral("Den"), QStringLiteral("RX-V685"),
         QStringLiteral("127.0.0.6  Den (RX-V685)")},
        {"127.0.0.7", QStringLiteral("Office"), QStringLiteral("RX-V685"),
         QStringLiteral("127.0.0.7  Office (RX-V685)")},
        {"127.0.0.8", QStringLiteral("Porch"), QStringLiteral("RX-V685"),
         QStringLiteral("127.0.0.8  Porch (RX-V685)")},
        {"127.0.0.10", QStringLiteral("Garden"), QStringLiteral("RX-V685"),
         QStringLiteral("127.0.0.10  Garden (RX-V685)")},
    };
    // Keeps all eight devices running until the end of the test.
    std::vector<Device> devices;
    QStringList expected;
    for (const auto &receiver : receivers) {
        devices.push_back(
            startReceiver(QLatin1String(receiver.address), receiver.name, receiver.model));
        expected.append(receiver.entry);
    }
    expected.sort();
    startWindow();
    QTest::mouseClick(field(), Qt::LeftButton);
    // All eight, while it still searches.
    QTRY_COMPARE_WITH_TIMEOUT(entries(), expected, 2500);
    QVERIFY(search()->isRunning());
    QVERIFY(rows().contains(searching));

    const QRect screen = window->screen()->availableGeometry();
    // Never wider than the screen, in spite of the long name, and never narrower than the field it
    // belongs to.
    QVERIFY2(list()->width() <= screen.width() && list()->width() >= field()->width(),
             qPrintable(QString::number(list()->width())));
    QVERIFY(!list()->verticalScrollBar()->isVisible());
    // The first row is the measure for the others. A name drawn on two lines or as markup would
    // make its row differ in height.
    const int rowHeight = list()->visualItemRect(list()->item(0)).height();
    // Goes over nine rows, the eight entries and "Searching…", which is why the test checked
    // beforehand that the search still runs.
    for (int row = 0; row < list()->count(); ++row) {
        const QRect shown = list()->visualItemRect(list()->item(row));
        QCOMPARE(shown.height(), rowHeight);
        // Both rectangles are in the viewport's coordinates, so a row that is cut off at the top
        // or bottom fails here even if no scroll bar shows.
        QVERIFY2(shown.top() >= 0 && shown.bottom() <= list()->viewport()->rect().bottom(),
                 qPrintable(list()->item(row)->text()));
    }
    // The long name whole, to the pointer and to assistive technology.
    const QListWidgetItem *hall =
        list()->findItems(QStringLiteral("127.0.0.4  "), Qt::MatchStartsWith).value(0);
    QVERIFY(hall);
    QCOMPARE(hall->toolTip(), hall->text());
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(list());
    QStringList names;
    for (int child = 0; child < view->childCount(); ++child)
        names.append(view->child(child)->text(QAccessible::Name));
    QVERIFY(names.contains(hall->text()));
}

namespace {

// The address that begins each of the list's rows.
QStringList addressesOf(const QStringList &rows)
{
    QStringList addresses;
    for (const QString &row : rows)
        addresses.append(row.section(QLatin1Char(' '), 0, 0));
    return addresses;
}

// Which columns of a row, as drawn, hold anything but its background.
QVector<bool> inkColumns(const QImage &row)
{
    const QRgb background = row.pixel(0, 0);
    QVector<bool> ink(row.width());
    for (int x = 0; x < row.width(); ++x) {
        for (int y = 0; y < row.height() && !ink[x]; ++y)
            ink[x] = contrast(row.pixel(x, y), background) > 1.5;
    }
    return ink;
}

// Where the runs of ink of a row begin, left to right, runs closer than gap
// taken as one.
QVector<int> inkRunStarts(const QVector<bool> &ink, int gap)
{
    QVector<int> starts;
    int lastInk = -gap - 1;
    for (int x = 0; x < ink.size(); ++x) {
        if (!ink[x])
            continue;
        if (x - lastInk > gap)
            starts.append(x);
        lastInk = x;
    }
    return starts;
}

} // namespace

// Each entry in columns: a mark for the receiver at the address in the field,
// the address in a column as wide in every row, then the name. A name
// written right to left that ends in an address stays in the name's column.
void TestSearch::entriesInColumns()
{
    Device hebrew = startReceiver(QStringLiteral("127.0.0.3"),
                                  QStringLiteral("\u05e1\u05dc\u05d5\u05df 127.0.0.99"),
                                  QStringLiteral("RX-V685"));
    Device den = startReceiver(QStringLiteral("127.0.0.13"), QStringLiteral("Den"),
                               QStringLiteral("RX-V685"));
    Device current = startReceiver(QStringLiteral("127.0.0.99"), QStringLiteral("Kitchen"),
                                   QStringLiteral("RX-V685"));
    startWindow();
    QTest::mouseClick(field(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!search()->isRunning(), 6000);
    QCOMPARE(addressesOf(rows()),
             (QStringList{QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.13"),
                          QStringLiteral("127.0.0.99")}));

    // The row's text, and what assistive technology reads of it.
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(list());
    QCOMPARE(view->childCount(), 3);
    QCOMPARE(view->child(2)->text(QAccessible::Name),
             QStringLiteral("127.0.0.99  Kitchen (RX-V685), in the address field"));
    QCOMPARE(view->child(1)->text(QAccessible::Name), QStringLiteral("127.0.0.13  Den (RX-V685)"));

    // Drawn: the mark, the address and the name begin where they do in every
    // row; only the current one has a mark.
    const int space = list()->fontMetrics().horizontalAdvance(QLatin1Char(' '));
    QVector<QVector<int>> starts;
    for (int row = 0; row < 3; ++row) {
        const QImage image =
            list()->viewport()->grab(list()->visualItemRect(list()->item(row))).toImage();
        starts.append(inkRunStarts(inkColumns(image), space));
    }
    QVERIFY2(starts[0].size() >= 2 && starts[1].size() >= 2 && starts[2].size() >= 3,
             "each row: its address and its name, and the current one's mark");
    const QVector<int> marked = starts[2].mid(1);
    for (int column = 0; column < 2; ++column) {
        QVERIFY2(std::abs(starts[0][column] - starts[1][column]) <= 1 &&
                     std::abs(starts[1][column] - marked[column]) <= 1,
                 qPrintable(QStringLiteral("column %1 begins at %2, %3, %4")
                                .arg(column)
                                .arg(starts[0][column])
                                .arg(starts[1][column])
                                .arg(marked[column])));
    }
    QVERIFY(starts[2][0] < starts[1][0]);
    Q_UNUSED(hebrew)
    Q_UNUSED(den)
    Q_UNUSED(current)
}

void TestSearch::nothingGoesOutUnasked()
{
    // Whatever goes to the search group on loopback.
    QUdpSocket group;
    QVERIFY(group.bind(QHostAddress(QHostAddress::AnyIPv4), upnp::searchPort,
                       QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    QVERIFY(group.joinMulticastGroup(QHostAddress(QString::fromLatin1(upnp::searchGroup))));
    QList<qint64> sent; // ms since the window opened
    QElapsedTimer clock;
    clock.start();
    connect(&group, &QUdpSocket::readyRead, this, [&] {
        while (group.hasPendingDatagrams()) {
            group.receiveDatagram();
            sent.append(clock.elapsed());
        }
    });
    SimulatedReceiver receiver;
    settings->write(QStringLiteral("av_address"), SimulatedReceiver::receiverHost);
    startWindow();
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("btn_onoff")),
                      Qt::LeftButton);
    // Three polls, a second apart for the test rather than the program's ten.
    const int atStart = int(receiver.simulator.requests().size());
    TestAccess::setPollInterval(*window, 1000);
    QTRY_VERIFY_WITH_TIMEOUT(receiver.simulator.requests().size() >= atStart + 3 * 3, 20000);
    QCOMPARE(sent.size(), 0);

    const qint64 clicked = clock.elapsed();
    QTest::mouseClick(field(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!search()->isRunning(), 6000);
    // Both targets, twice, on the one interface; all within the first second.
    // The search has ended, and sends nothing more.
    QTRY_COMPARE(sent.size(), 4);
    QVERIFY2(sent.last() - clicked < 1000, qPrintable(QString::number(sent.last() - clicked)));
    QVERIFY(window->findChildren<QUdpSocket *>().isEmpty());
}

void TestSearch::receiversStartedAround()
{
    // tests/check-search-networks.sh runs this with a receiver on each of two
    // networks that this namespace reaches through two interfaces, and
    // windows/check-search.sh with receivers beside the Windows build.
    const QStringList expected = QString::fromLocal8Bit(qgetenv("ZONEDIAL_SEARCH_RECEIVERS"))
                                     .split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (expected.isEmpty())
        QSKIP("run by a script that starts the receivers");
    startWindow();
    QTest::mouseClick(field(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!search()->isRunning(), 8000);
    QCOMPARE(addressesOf(entries()), expected);

    // The first picked: stored, and polled a second later, which the
    // script sees too.
    QTest::keyClick(field(), Qt::Key_Down);
    const QString first = list()->currentItem()->text().section(QLatin1Char(' '), 0, 0);
    QTest::keyClick(field(), Qt::Key_Return);
    QCOMPARE(field()->text(), first);
    QCOMPARE(TestAccess::storedAddress(*window).toString(), first);
    // Its answer shows: the receivers are on their first input.
    QTRY_COMPARE_WITH_TIMEOUT(TestAccess::currentInput(*window), QStringLiteral("HDMI1"), 10000);
}

// As the program starts: the toolkit prepared before the application exists.
int main(int argc, char *argv[])
{
    // Has to come before the QApplication, which is why main() is written out: Qt's ready-made
    // test macros create the application themselves and leave no place before it.
    zonedial::prepareToolkit();
    QApplication app(argc, argv);
    TestSearch test;
    // The result becomes the exit code, and is zero when no test has failed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_search.moc"
