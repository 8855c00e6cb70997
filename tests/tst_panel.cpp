// The panel following the receiver and driving it, against the simulator
// over real HTTP, with real widgets.
#include "receiverprotocol.h"
#include "testsupport.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QDial>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace zonedial;

namespace {

// litInputs() reports the lit buttons in this order, so a test that compares its result with a
// list must name several buttons in the same order.
const char *const inputButtons[] = {"btn_hdmi1",   "btn_hdmi2",   "btn_hdmi3",
                                    "btn_spotify", "btn_airplay", "btn_audioin"};

// The frame of the address field is judged against these three: notAnsweringIsShown() wants the
// warning frame to be neither blue nor offWhite, and to have a contrast of at least 3.0 against
// background.
const QRgb background = qRgb(0x40, 0x40, 0x40);
const QRgb offWhite = qRgb(0xed, 0xf2, 0xf4);
const QRgb blue = qRgb(0x00, 0x77, 0xfd);

// The colour of a widget's left edge, as it draws itself.
QRgb frameColour(QWidget *widget)
{
    // Reads one pixel at x = 0, halfway down, where a frame is met before anything inside it. The
    // alpha byte is forced to 0xff because qRgb() gives opaque colours, and the comparison with
    // the constants above is of all 32 bits.
    return widget->grab().toImage().pixel(0, widget->height() / 2) | 0xff000000;
}

} // namespace

// Drives a real MainWindow and looks at both ends: what the widgets show, and what the simulator
// recorded as received. Most checks come in pairs: a QTRY_ macro waits for an event, then a plain
// QCOMPARE or QVERIFY states what must hold at that moment.
class TestPanel : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each test function, and around each data row of
    // those with a _data() partner. Every row therefore gets its own settings, simulator and
    // window, and faults or delays left set at the end of a test reach no other.
    void init();
    void cleanup();

    void panelFollowsReceiver();
    void inputButtonSelects_data();
    void inputButtonSelects();
    void inputListOncePerAddress_data();
    void inputListOncePerAddress();
    void powerButtonToggles();
    void commandGoesOutOnAFreshConnection_data();
    void commandGoesOutOnAFreshConnection();
    void pressLeavesRequestsInFlight();
    void standbyFromElsewhereShowsOff();
    void dialDragSendsOneCommand();
    void dialRounding_data();
    void dialRounding();
    void noVolumeCommandWithoutATurn();
    void dialStaysUntilAVolumeIsRead();
    void turnDuringPollIsSentAsTurned();
    void staleVolumeAfterATurnIsNotShown();
    void typingAnAddress();
    void stateBelongsToTheAddress();
    void unreachableReceiver();
    void notAnsweringIsShown_data();
    void notAnsweringIsShown();
    void refusedCommandIsUndone_data();
    void refusedCommandIsUndone();
    void badReplies_data();
    void badReplies();
    void repliesInAnyOrder_data();
    void repliesInAnyOrder();
    void receiverStateForAssistiveTechnology();
    void disabledDialRefusesAssistiveTechnology();
    void returnAndEnterPressButtons_data();
    void returnAndEnterPressButtons();
    void focusStaysWhereTheUserPutIt_data();
    void focusStaysWhereTheUserPutIt();

private:
    // Looks a widget up by object name at any depth below the window. A missing name or a wrong
    // type ends the program through qFatal(), because QVERIFY expands to a plain return and cannot
    // be used in a function that returns a value. The window must exist already.
    template <typename Widget = QWidget>
    Widget *find(const char *name) const
    {
        auto *found = window->findChild<Widget *>(QLatin1String(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    // Starts the window against the simulator in state, and waits until the
    // panel shows it.
    void start(const sim::ReceiverState &state);
    // The recorded commands that start with prefix, in the order the simulator lists them. They
    // are in its short form, such as "set volume -450"; receivedDocuments() is what the tests use
    // to compare the XML itself. An empty list means that no such command has arrived so far.
    QStringList commands(const QString &prefix) const;
    // Types text over what the address field holds, as a user does.
    void typeAddress(const QString &text);
    // The object names of the input buttons that show the accent colour; empty if none does.
    QStringList litInputs() const;

    // Members are destroyed in reverse order of declaration, so the window goes before the
    // receiver and the settings it works with. cleanup() keeps the same order explicitly.
    std::unique_ptr<TemporarySettings> settings;
    std::unique_ptr<SimulatedReceiver> receiver;
    std::unique_ptr<MainWindow> window;
};

// The address is stored before any window exists, so that a MainWindow made later finds it at
// startup. A test that wants another beginning, as typingAnAddress() does, overwrites the setting
// before it makes its own window.
void TestPanel::init()
{
    settings = std::make_unique<TemporarySettings>();
    settings->write(QStringLiteral("av_address"), SimulatedReceiver::receiverHost);
    receiver = std::make_unique<SimulatedReceiver>();
    QVERIFY(receiver->isListening());
}

void TestPanel::cleanup()
{
    // The window goes first, while the simulator and the temporary settings are still there for
    // anything it does on closing.
    window.reset();
    receiver.reset();
    settings.reset();
}

// The checks in here return from start() alone: after a failure the calling test is marked as
// failed but still goes on. Faults, delays and the input list kind that are to hold for the first
// poll must be set before the call.
void TestPanel::start(const sim::ReceiverState &state)
{
    // The state is in place before the window is made, so the very first poll already reads it.
    receiver->simulator.setState(state);
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The first poll's status queries and the input list query that follows them. Tests that do
    // not clear the record count on from here, as in requestsAtStart + 3 after one more poll.
    QTRY_COMPARE(receiver->simulator.requests().size(), requestsAtStart);
    // The readout shows a volume just as the receiver gives it, so a state with an unrounded
    // volume such as -612 would pass here too.
    QTRY_COMPARE(find<QLabel>("lbl_volume")->text(), QString::number(state.volume));
    QTRY_COMPARE(TestAccess::currentInput(*window), state.input);
    QTRY_COMPARE(TestAccess::power(*window), state.on);
    // The input list's reply too.
    QTRY_COMPARE(TestAccess::requestsInFlight(*window), 0);
}

QStringList TestPanel::commands(const QString &prefix) const
{
    // Prefixes decide how wide the net is: "set volume" finds volume commands alone, while "set "
    // finds those for power and input as well.
    QStringList found;
    for (const sim::RequestRecord &request : receiver->simulator.requests()) {
        if (request.command.startsWith(prefix))
            found.append(request.command);
    }
    return found;
}

void TestPanel::typeAddress(const QString &text)
{
    auto *field = find<QLineEdit>("txt_address");
    // With everything selected the first key replaces the old address. An empty text has no first
    // key, so keyClicks() would leave the old address standing; Backspace deletes the selection
    // instead.
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
    // The window takes over the text with the keys themselves, so no waiting is needed here.
    QCOMPARE(TestAccess::avAddress(*window), text);
}

QStringList TestPanel::litInputs() const
{
    QStringList lit;
    for (const char *name : inputButtons) {
        if (showsAccent(find(name)))
            lit.append(QLatin1String(name));
    }
    return lit;
}

void TestPanel::panelFollowsReceiver()
{
    // Volumes are in tenths of a decibel: -455 is what the dial and the readout hold, and the
    // tooltip gives the same level as -45.5 dB.
    start({true, -455, QStringLiteral("HDMI2")});
    auto *power = find<QPushButton>("btn_onoff");
    QCOMPARE(power->text(), QStringLiteral("On"));
    QVERIFY(showsAccent(power));
    QCOMPARE(find<QDial>("dial")->value(), -455);
    QCOMPARE(find<QLabel>("lbl_volume")->text(), QStringLiteral("-455"));
    QCOMPARE(find("lbl_volume")->toolTip(), QStringLiteral("-45.5 dB"));
    QVERIFY(showsAccent(find("lbl_volume")));
    QVERIFY(showsAccent(find("dial")));
    // The comparison is with a whole list, so it also fails if a second button is lit beside the
    // right one.
    QCOMPARE(litInputs(), QStringList{QStringLiteral("btn_hdmi2")});
    for (const char *name : {"dial", "lbl_volume", "btn_hdmi1", "btn_hdmi2", "btn_hdmi3",
                             "btn_spotify", "btn_airplay", "btn_audioin"})
        QVERIFY2(find(name)->isEnabled(), name);
}

void TestPanel::inputButtonSelects_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("input");
    // One button can stand for different input names. Only a receiver of the Current kind is sent
    // "AirPlay" and "AUDIO1"; the Legacy and Unlisted kinds are sent "IPOD" and "AUDIO".
    const struct
    {
        const char *name;
        sim::InputList kind;
        const char *airplay, *audio;
    } kinds[] = {
        {"current", sim::InputList::Current, "AirPlay", "AUDIO1"},
        {"legacy", sim::InputList::Legacy, "IPOD", "AUDIO"},
        {"unlisted", sim::InputList::Unlisted, "IPOD", "AUDIO"},
    };
    // Three kinds with three buttons each make nine rows; the three rows after the loop bring the
    // total to twelve. The enum travels as an int and is cast back in the test, which spares it a
    // metatype of its own.
    for (const auto &receiverKind : kinds) {
        const int kind = int(receiverKind.kind);
        QTest::addRow("%s, HDMI 1", receiverKind.name) << kind << "btn_hdmi1"
                                                       << "HDMI1";
        QTest::addRow("%s, Airplay", receiverKind.name)
            << kind << "btn_airplay" << receiverKind.airplay;
        QTest::addRow("%s, Audio In", receiverKind.name)
            << kind << "btn_audioin" << receiverKind.audio;
    }
    QTest::newRow("current, HDMI 2") << int(sim::InputList::Current) << "btn_hdmi2"
                                     << "HDMI2";
    QTest::newRow("current, HDMI 3") << int(sim::InputList::Current) << "btn_hdmi3"
                                     << "HDMI3";
    QTest::newRow("current, Spotify") << int(sim::InputList::Current) << "btn_spotify"
                                      << "Spotify";
}

void TestPanel::inputButtonSelects()
{
    QFETCH(int, kind);
    QFETCH(QString, button);
    QFETCH(QString, input);

    // Start on an input no button is for, so that nothing is lit.
    receiver->simulator.setInputList(sim::InputList(kind));
    // The input list kind has to be set before this call, since the window asks for the list at
    // startup and names its buttons from the answer.
    start({true, -400, QStringLiteral("TUNER")});
    QCOMPARE(litInputs(), QStringList());
    auto *pressed = window->findChild<QPushButton *>(button);
    // The button's "input" property holds the name that a press will send, so the effect of the
    // input list can be seen before anything is pressed.
    QCOMPARE(pressed->property("input").toString(), input);
    receiver->simulator.clearRequests();

    QTest::mouseClick(pressed, Qt::LeftButton);
    // The click changes the believed input at once, while the light waits for the receiver's
    // reply. Both checks come before the event loop runs again, so no reply can have been handled
    // yet.
    QCOMPARE(TestAccess::currentInput(*window), input);
    QCOMPARE(litInputs(), QStringList()); // lit only once the reply is handled
    QTRY_COMPARE(receivedDocuments(receiver->simulator),
                 QStringList{protocol::inputCommand(input)});
    // Result code 0 means that the simulator accepted the command; a refused one is reported as RC
    // 3 in refusedCommandIsUndone().
    QCOMPARE(receiver->simulator.requests().constFirst().resultCode, 0);
    QTRY_COMPARE(litInputs(), QStringList{button});
    QCOMPARE(receiver->simulator.state().input, input);

    // The receiver says so too at the next poll.
    TestAccess::requestStatus(*window);
    // One command and the three queries of this poll make four. The record was cleared before the
    // click, so the startup requests are not among them.
    QTRY_COMPARE(receiver->simulator.requests().size(), 4);
    QTRY_VERIFY(TestAccess::idle(*window));
    QCOMPARE(litInputs(), QStringList{button});
    QCOMPARE(TestAccess::currentInput(*window), input);
}

void TestPanel::inputListOncePerAddress_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("airPlayLit"); // the receiver reports "AirPlay"
    // In all rows the receiver reports "AirPlay". On a Current receiver that is the name the
    // button sends. On an Unlisted one the button sends "IPOD" and is still expected to light up,
    // whereas on a Legacy one it stays dark.
    QTest::newRow("current") << int(sim::InputList::Current) << true;
    QTest::newRow("legacy: AirPlay is not what the button sends")
        << int(sim::InputList::Legacy) << false;
    QTest::newRow("unlisted") << int(sim::InputList::Unlisted) << true;
}

void TestPanel::inputListOncePerAddress()
{
    QFETCH(int, kind);
    QFETCH(bool, airPlayLit);
    receiver->simulator.setInputList(sim::InputList(kind));
    // Set by the receiver's own remote.
    start({true, -400, QStringLiteral("AirPlay")});
    // The three status queries travel over parallel connections and may arrive in any order, so
    // they are compared as a set. The input list query has a fixed place: it comes last.
    const QStringList atStart = receivedDocuments(receiver->simulator);
    QCOMPARE(
        QSet<QString>(atStart.cbegin(), atStart.cbegin() + 3),
        (QSet<QString>{protocol::powerQuery(), protocol::volumeQuery(), protocol::inputQuery()}));
    QCOMPARE(atStart.constLast(), protocol::inputListQuery());
    QTRY_COMPARE(litInputs(),
                 airPlayLit ? QStringList{QStringLiteral("btn_airplay")} : QStringList());

    // Polls do not ask again.
    receiver->simulator.clearRequests();
    for (int poll = 0; poll < 2; ++poll)
        TestAccess::requestStatus(*window);
    // Two polls of three queries each. The count is compared again once the window is idle, so
    // that a seventh request arriving a little later is noticed as well.
    QTRY_COMPARE(receiver->simulator.requests().size(), 6);
    QTRY_VERIFY(TestAccess::idle(*window));
    QCOMPARE(receiver->simulator.requests().size(), 6);
    QVERIFY(!receivedDocuments(receiver->simulator).contains(protocol::inputListQuery()));

    // Another address: its receiver is asked once, and until it answers the
    // buttons send the panel's own names.
    receiver->simulator.clearRequests();
    auto *address = find<QLineEdit>("txt_address");
    address->selectAll();
    QTest::keyClicks(address, QStringLiteral("other.test"));
    // Read straight after the last key, before any reply from the new address. On a Current
    // receiver the name was "AirPlay" until now, so this shows that names learnt at one address
    // are dropped when the address changes.
    QCOMPARE(find("btn_airplay")->property("input").toString(), QStringLiteral("IPOD"));
    QTRY_COMPARE(receiver->simulator.requests().size(), requestsAtStart);
    QTRY_VERIFY(TestAccess::idle(*window));
    QCOMPARE(receiver->simulator.requests().size(), requestsAtStart);
    const sim::RequestRecord last = receiver->simulator.requests().constLast();
    QCOMPARE(QString::fromUtf8(last.body), protocol::inputListQuery());
    // The request target is the full URL, as in a request to a proxy, so the record tells which
    // host was meant although one simulator answers for them all.
    QCOMPARE(last.target, QByteArray("http://other.test:80/YamahaRemoteControl/ctrl"));
    QTRY_COMPARE(TestAccess::requestsInFlight(*window), 0);
    // The list of the new address has been read by now. Only the Current kind turns the name back
    // into "AirPlay"; for the other two the panel's own "IPOD" stays.
    QCOMPARE(find("btn_airplay")->property("input").toString(), kind == int(sim::InputList::Current)
                                                                    ? QStringLiteral("AirPlay")
                                                                    : QStringLiteral("IPOD"));
}

void TestPanel::powerButtonToggles()
{
    start({true, -455, QStringLiteral("HDMI2")});
    receiver->simulator.clearRequests();
    auto *power = find<QPushButton>("btn_onoff");

    QTest::mouseClick(power, Qt::LeftButton);
    // At once, before any reply.
    QCOMPARE(power->text(), QStringLiteral("Off"));
    // Without the event loop having run, all of this comes from the click alone. The accent goes
    // from every control, and the dial, readout and input buttons are disabled with it.
    for (const char *name : {"btn_onoff", "lbl_volume", "dial"})
        QVERIFY2(!showsAccent(find(name)), name);
    QCOMPARE(litInputs(), QStringList());
    for (const char *name : {"dial", "lbl_volume", "btn_hdmi1", "btn_audioin"})
        QVERIFY2(!find(name)->isEnabled(), name);
    // These two stay usable while the panel shows off: one is the way to switch the receiver on
    // again, the other the way to reach a different one.
    QVERIFY(power->isEnabled());
    QVERIFY(find("txt_address")->isEnabled());
    QTRY_COMPARE(receivedDocuments(receiver->simulator),
                 QStringList{protocol::powerCommand(false)});
    QTRY_VERIFY(!receiver->simulator.state().on);

    QTest::mouseClick(power, Qt::LeftButton);
    QCOMPARE(power->text(), QStringLiteral("On"));
    QVERIFY(showsAccent(power));
    QVERIFY(showsAccent(find("dial")));
    // No poll has been asked for since the click, yet HDMI 2 lights up again at once: the believed
    // input is kept while the power is off and merely not shown.
    QCOMPARE(litInputs(), QStringList{QStringLiteral("btn_hdmi2")});
    for (const char *name : {"dial", "lbl_volume", "btn_hdmi1", "btn_audioin"})
        QVERIFY2(find(name)->isEnabled(), name);
    // The label changes before the command has arrived. Waiting for the simulator's state makes
    // sure that the last recorded document is the one of this second click.
    QTRY_VERIFY(receiver->simulator.state().on);
    QCOMPARE(receivedDocuments(receiver->simulator).constLast(), protocol::powerCommand(true));
}

void TestPanel::commandGoesOutOnAFreshConnection_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("command");
    QTest::newRow("input") << "btn_hdmi1"
                           << "set input HDMI1";
    QTest::newRow("volume") << "dial"
                            << "set volume -350";
    // The receiver starts switched on, so a press on the power button asks for standby.
    QTest::newRow("power") << "btn_onoff"
                           << "set power Standby";
}

void TestPanel::commandGoesOutOnAFreshConnection()
{
    QFETCH(QString, control);
    QFETCH(QString, command);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // QSKIP returns from the test here, so under Qt 6 the rows count as skipped and nothing below
    // is run.
    QSKIP("Qt 6 sends a request in one write, on whichever connection is free");
#endif

    start({true, -455, QStringLiteral("HDMI2")});
    // A second poll is needed to make the test say anything: the check on earlierOnConnection
    // confirms that connections are being reused, so a command on a fresh one is a choice and not
    // the normal course.
    TestAccess::requestStatus(*window); // now every connection has carried a query
    QTRY_COMPARE(receiver->simulator.requests().size(), requestsAtStart + 3);
    QVERIFY(receiver->simulator.requests().constLast().earlierOnConnection > 0);
    QTRY_COMPARE(TestAccess::requestsInFlight(*window), 0);
    // Taken only when nothing is in flight, so that the one connection more, checked below, can be
    // put down to the command.
    const int connectionsBefore = receiver->simulator.connectionsAccepted();
    receiver->simulator.clearRequests();

    // The lookup by type yields null for the button rows, which chooses between turning the dial
    // and clicking. The value -350 is a multiple of five that rounding leaves alone.
    if (auto *dial = window->findChild<QDial *>(control))
        dial->setValue(-350);
    else
        QTest::mouseClick(window->findChild<QPushButton *>(control), Qt::LeftButton);
    QTRY_COMPARE(receiver->simulator.requests().size(), 1);
    QCOMPARE(receiver->simulator.requests().constFirst().command, command);
    // Zero earlier requests means that the command was the first on its connection. The count of
    // accepted connections, up by exactly one, shows that just one was opened for it.
    QCOMPARE(receiver->simulator.requests().constFirst().earlierOnConnection, 0);
    QCOMPARE(receiver->simulator.connectionsAccepted(), connectionsBefore + 1);

    // Opening the connection is not a request: it shows nothing, and the
    // polls carry on as before.
    QTRY_COMPARE(TestAccess::requestsInFlight(*window), 0);
    // All that differs from the earlier state is the volume and the input, so seeing both change
    // shows that the poll's replies are still read after the extra connection.
    receiver->simulator.setState({true, -300, QStringLiteral("AUDIO")});
    TestAccess::requestStatus(*window);
    QTRY_COMPARE(TestAccess::currentInput(*window), QStringLiteral("AUDIO"));
    QTRY_COMPARE(find<QDial>("dial")->value(), -300);
    QTRY_COMPARE(find<QPushButton>("btn_onoff")->text(), QStringLiteral("On"));
}

void TestPanel::pressLeavesRequestsInFlight()
{
    // A button goes down while a poll's volume reply is held back: that reply
    // still arrives and is shown, and the command goes out.
    start({true, -455, QStringLiteral("HDMI2")});
    // The new volume is set after the panel has shown -455, so the dial can reach -300 only
    // through a volume reply read after this point.
    receiver->simulator.setReplyDelay(sim::Query::Volume, 600);
    receiver->simulator.setState({true, -300, QStringLiteral("HDMI2")});
    TestAccess::requestStatus(*window);
    // power and input answered
    QTRY_COMPARE(receiver->simulator.requests().size(), requestsAtStart + 2);
    QTest::mouseClick(find<QPushButton>("btn_hdmi3"), Qt::LeftButton);
    QTRY_COMPARE(find<QDial>("dial")->value(), -300);
    QTRY_COMPARE(receiver->simulator.state().input, QStringLiteral("HDMI3"));

    QTRY_COMPARE(TestAccess::requestsInFlight(*window), 0);

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Once nothing is in flight, the next command has a connection of its own.
    receiver->simulator.clearRequests();
    // The counterpart of the press above: with no poll under way, the command must again be the
    // first request on its connection.
    QTest::mouseClick(find<QPushButton>("btn_hdmi1"), Qt::LeftButton);
    QTRY_COMPARE(receiver->simulator.requests().size(), 1);
    QCOMPARE(receiver->simulator.requests().constFirst().earlierOnConnection, 0);
#endif
}

void TestPanel::standbyFromElsewhereShowsOff()
{
    start({true, -455, QStringLiteral("HDMI2")});
    // Only the power differs from what the panel shows, so the disabled dial and the dark inputs
    // follow from that alone.
    receiver->simulator.setState({false, -455, QStringLiteral("HDMI2")});
    TestAccess::requestStatus(*window); // the next poll
    QTRY_COMPARE(find<QPushButton>("btn_onoff")->text(), QStringLiteral("Off"));
    QVERIFY(!find("dial")->isEnabled());
    QCOMPARE(litInputs(), QStringList());
}

void TestPanel::dialDragSendsOneCommand()
{
    start({true, -400, QStringLiteral("HDMI1")});
    receiver->simulator.clearRequests();
    auto *dial = find<QDial>("dial");
    auto *readout = find<QLabel>("lbl_volume");

    // 52 steps with a pause of 5 ms each, so the drag takes at least 260 ms. The readout follows
    // at every step and already shows the rounded value that would be sent.
    for (int value = -401; value >= -452; --value) {
        dial->setValue(value);
        QCOMPARE(readout->text(), QString::number(protocol::roundVolume(value)));
        QTest::qWait(5);
    }
    // Started after the last step. A command timed from the first step would come at least 260 ms
    // sooner than one timed from the last, so the lower limit below shows that each step puts the
    // sending off again. The single command carries the last value, -452, rounded to -450.
    QElapsedTimer sinceLastStep;
    sinceLastStep.start();
    QTRY_COMPARE(commands(QStringLiteral("set volume")),
                 QStringList{QStringLiteral("set volume -450")});
    // Qt's coarse timers may fire up to 5% early.
    QVERIFY(sinceLastStep.elapsed() >= 350);
    QCOMPARE(TestAccess::volume(*window), -450);
    QCOMPARE(receiver->simulator.state().volume, -450);
    QTRY_VERIFY(TestAccess::idle(*window));
    // Asked again once the window is idle, since the wait above ends at the first match and a
    // second command could still have followed.
    QCOMPARE(commands(QStringLiteral("set volume")).size(), 1);
}

void TestPanel::dialRounding_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("sent");
    // A value on a half decibel, such as -455, is kept. One off the marks goes to a whole decibel
    // even when a half one is closer: -456 becomes -450, although -455 is just one tenth away.
    QTest::newRow("half mark stays") << -455 << "set volume -455";
    QTest::newRow("toward the whole decibel") << -456 << "set volume -450";
}

void TestPanel::dialRounding()
{
    QFETCH(int, value);
    QFETCH(QString, sent);
    // The dial starts at -400, which neither row uses: QDial reports a change only when the value
    // differs from the one it has.
    start({true, -400, QStringLiteral("HDMI1")});
    find<QDial>("dial")->setValue(value);
    QTRY_COMPARE(commands(QStringLiteral("set volume")), QStringList{sent});
}

void TestPanel::noVolumeCommandWithoutATurn()
{
    // The receiver's volume changes by itself; the dial follows every poll and
    // sends nothing back, also when the volume's reply comes late.
    start({true, -455, QStringLiteral("HDMI2")});
    auto *dial = find<QDial>("dial");
    auto *readout = find<QLabel>("lbl_volume");
    // -612 lies on no mark, so sending it back rounded would change the receiver. 100 lies beyond
    // the dial's end: the dial stops at its maximum of -200, while the readout and the believed
    // volume keep 100.
    for (const int volume : {-300, -612, -805, 100}) {
        receiver->simulator.setState({true, volume, QStringLiteral("HDMI2")});
        // The delay is not taken back, so the last volume, 100, arrives late as well.
        if (volume == -805)
            receiver->simulator.setReplyDelay(sim::Query::Volume, 700);
        TestAccess::requestStatus(*window);
        QTRY_COMPARE(readout->text(), QString::number(volume));
        QCOMPARE(dial->value(), std::clamp(volume, dial->minimum(), dial->maximum()));
        QCOMPARE(TestAccess::volume(*window), volume);
    }
    // Moving the dial to follow a poll must not start the timer that sends a turn; otherwise the
    // receiver would be sent its own volume back.
    QVERIFY(!TestAccess::volumeTimerActive(*window));
    QTRY_VERIFY(TestAccess::idle(*window));
    QCOMPARE(commands(QStringLiteral("set volume")), QStringList());
}

void TestPanel::dialStaysUntilAVolumeIsRead()
{
    // Power and input answer at once, the volume only much later: until then
    // the dial keeps the form's -400 rather than jumping to its maximum.
    receiver->simulator.setReplyDelay(sim::Query::Volume, 1500);
    // start() cannot be used here: it waits until the volume is shown, which is just the moment
    // this test has to look at beforehand.
    receiver->simulator.setState({true, -455, QStringLiteral("HDMI2")});
    window = std::make_unique<MainWindow>();
    window->show();
    // The accent and the lit input show that the other two replies have been read, so the values
    // checked next are those of a panel that lacks only the volume.
    QTRY_VERIFY(showsAccent(find("btn_onoff")));
    QTRY_COMPARE(litInputs(), QStringList{QStringLiteral("btn_hdmi2")});
    QCOMPARE(find<QDial>("dial")->value(), -400);
    QCOMPARE(find<QLabel>("lbl_volume")->text(), QStringLiteral("-400"));
    QVERIFY(!TestAccess::volumeTimerActive(*window));

    QTRY_COMPARE(find<QDial>("dial")->value(), -455);
    QTRY_VERIFY(TestAccess::idle(*window));
    QCOMPARE(commands(QStringLiteral("set volume")), QStringList());
}

void TestPanel::turnDuringPollIsSentAsTurned()
{
    start({true, -455, QStringLiteral("HDMI2")});
    auto *dial = find<QDial>("dial");
    // Starts the delayed sending. The poll that follows has to be answered before that delay ends,
    // or the count would already include the command and go past requestsAtStart + 3.
    dial->setValue(-300);
    TestAccess::requestStatus(*window); // its reply says -455 while the turn waits
    QTRY_COMPARE(receiver->simulator.requests().size(), requestsAtStart + 3);
    // The poll's reply has said -455 by now. A turn that is still waiting outranks it; if the dial
    // followed the reply, the wrong volume would be sent.
    QCOMPARE(dial->value(), -300);
    QCOMPARE(find<QLabel>("lbl_volume")->text(), QStringLiteral("-300"));
    QTRY_COMPARE(commands(QStringLiteral("set volume")),
                 QStringList{QStringLiteral("set volume -300")});
    QCOMPARE(receiver->simulator.state().volume, -300);

    TestAccess::requestStatus(*window);
    // Three queries of the first poll, the command, and three queries of this poll make seven.
    QTRY_COMPARE(receiver->simulator.requests().size(), requestsAtStart + 7);
    QCOMPARE(dial->value(), -300);
}

void TestPanel::staleVolumeAfterATurnIsNotShown()
{
    // A poll's volume reply is slow; the user turns the dial meanwhile, and the
    // turn is sent before that reply, which still speaks of the old volume.
    start({true, -455, QStringLiteral("HDMI2")});
    // 900 ms is long enough for the turn to be sent while the volume reply is still held back,
    // which is the order this test is about.
    receiver->simulator.setReplyDelay(sim::Query::Volume, 900);
    TestAccess::requestStatus(*window);
    // power and input answered
    QTRY_COMPARE(receiver->simulator.requests().size(), requestsAtStart + 2);
    auto *dial = find<QDial>("dial");
    dial->setValue(-300);
    QTRY_COMPARE(commands(QStringLiteral("set volume")),
                 QStringList{QStringLiteral("set volume -300")});
    // the slow reply, and the command's
    QTRY_COMPARE(receiver->simulator.requests().size(), requestsAtStart + 4);
    QTRY_VERIFY(TestAccess::idle(*window));
    // The late reply said -455. It belongs to a query from before the command, so it must not move
    // the dial back.
    QCOMPARE(dial->value(), -300);
    QCOMPARE(find<QLabel>("lbl_volume")->text(), QStringLiteral("-300"));

    // The next poll shows the receiver's volume again.
    receiver->simulator.setReplyDelay(sim::Query::Volume, 0);
    receiver->simulator.setState({true, -350, QStringLiteral("HDMI2")});
    TestAccess::requestStatus(*window);
    QTRY_COMPARE(dial->value(), -350);
    QCOMPARE(commands(QStringLiteral("set volume")).size(), 1);
}

void TestPanel::typingAnAddress()
{
    // Replaces the address written by init(), and must come before the window is made.
    settings->write(QStringLiteral("av_address"), QString());
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // No host: nothing is sent, and the receiver is taken as off.
    QTRY_COMPARE(find<QPushButton>("btn_onoff")->text(), QStringLiteral("Off"));
    QCOMPARE(receiver->simulator.requests().size(), 0);

    auto *address = find<QLineEdit>("txt_address");
    QString typed;
    // The setting is written with every key, so an address that is only half typed is stored too.
    // Requests are held back instead: they wait until the typing has paused.
    for (const QChar key : SimulatedReceiver::receiverHost) {
        QTest::keyClick(address, key.toLatin1());
        typed += key;
        QCOMPARE(TestAccess::storedAddress(*window).toString(), typed);
        QCOMPARE(TestAccess::avAddress(*window), typed);
    }
    // Measured from the last key. Each key must put the first poll off again, or a shortened host
    // name would be asked.
    QElapsedTimer sinceLastKey;
    sinceLastKey.start();
    QTRY_VERIFY(receiver->simulator.requests().size() >= 3);
    QVERIFY(sinceLastKey.elapsed() >= 900); // 1 s, less what a coarse timer may take off
    // The first receiver to answer there is asked for its inputs.
    QTRY_COMPARE(receiver->simulator.requests().size(), requestsAtStart);
    // Every target has the full host name, which shows that nothing was sent to any of the shorter
    // texts the field held on the way.
    for (const sim::RequestRecord &request : receiver->simulator.requests())
        QCOMPARE(request.target, QByteArray("http://receiver.test:80/YamahaRemoteControl/ctrl"));
    QCOMPARE(receivedDocuments(receiver->simulator).constLast(), protocol::inputListQuery());
    QTRY_VERIFY(TestAccess::idle(*window));
    QCOMPARE(receiver->simulator.requests().size(), requestsAtStart);

    // With the window gone, the address is read from the settings themselves, as the next start of
    // the program would find it.
    window.reset();
    QCOMPARE(settings->read(QStringLiteral("av_address")).toString(),
             SimulatedReceiver::receiverHost);
}

// Another address starts afresh, and shows off until it answers as a
// receiver does, whatever else answers there.
void TestPanel::stateBelongsToTheAddress()
{
    start({true, -455, QStringLiteral("HDMI2")});
    auto *power = find<QPushButton>("btn_onoff");
    auto *field = find<QLineEdit>("txt_address");
    // The look of a panel that knows nothing yet: off, no input lit, and the form's own -400. A
    // failed check leaves only the lambda, so the test goes on after it.
    const auto showsAFreshStart = [&] {
        QCOMPARE(power->text(), QStringLiteral("Off"));
        QCOMPARE(litInputs(), QStringList());
        QCOMPARE(find<QLabel>("lbl_volume")->text(), QStringLiteral("-400"));
        QCOMPARE(find<QDial>("dial")->value(), -400);
        for (const char *name : {"dial", "btn_hdmi2", "btn_spotify"})
            QVERIFY2(!find(name)->isEnabled(), name);
    };

    // A router's login page.
    receiver->simulator.setFault(sim::Fault::CustomBody);
    receiver->simulator.setCustomBody("<html><body><form>Password</form></body></html>");
    typeAddress(QStringLiteral("router.test"));
    // Checked twice: directly after typing, when nothing can have been answered, and again when
    // all replies are in. The first shows that the old state was dropped, the second that a
    // foreign page does not bring any back.
    showsAFreshStart();
    QTRY_COMPARE(field->toolTip(),
                 QStringLiteral("No answer from router.test: the reply is not a receiver's"));
    QTRY_COMPARE(TestAccess::requestsInFlight(*window), 0);
    showsAFreshStart();
    // The button is disabled, so the click must neither start a request nor light anything.
    QTest::mouseClick(find("btn_spotify"), Qt::LeftButton);
    QCOMPARE(TestAccess::requestsInFlight(*window), 0);
    QCOMPARE(litInputs(), QStringList());

    // Nothing answers there.
    receiver->simulator.setFault(sim::Fault::None);
    QVERIFY(receiver->simulator.setRefusing(true));
    typeAddress(QStringLiteral("nothing.test"));
    QTRY_COMPARE(field->toolTip(),
                 QStringLiteral("No answer from nothing.test: connection refused"));
    showsAFreshStart();

    // Back to the receiver.
    QVERIFY(receiver->simulator.setRefusing(false));
    // The simulator's state was not touched in between, so the panel is expected to show the same
    // power, volume and input as at the beginning.
    typeAddress(SimulatedReceiver::receiverHost);
    QTRY_COMPARE(power->text(), QStringLiteral("On"));
    QTRY_COMPARE(find<QLabel>("lbl_volume")->text(), QStringLiteral("-455"));
    QTRY_COMPARE(litInputs(), QStringList{QStringLiteral("btn_hdmi2")});
}

void TestPanel::unreachableReceiver()
{
    start({true, -455, QStringLiteral("HDMI2")});
    QVERIFY(receiver->simulator.setRefusing(true));
    // Made after start(), so that it collects only the messages from here on.
    const DebugMessages debug;
    TestAccess::requestStatus(*window);
    // Each of the three failed queries gives two messages, hence six: the one at the even index
    // names the URL, the one after it holds some further text.
    QTRY_COMPARE(debug.count(), 6);
    const QStringList messages = debug.messages();
    for (int failure = 0; failure < 3; ++failure) {
        QVERIFY(messages[2 * failure].contains(
            QLatin1String("http://receiver.test:80/YamahaRemoteControl/ctrl")));
        QVERIFY(!messages[2 * failure + 1].isEmpty());
    }
    QCOMPARE(find<QPushButton>("btn_onoff")->text(), QStringLiteral("Off"));
    QVERIFY(!find("dial")->isEnabled());
    // A failure changes only the believed power. Volume and input keep their last values, and the
    // dial keeps its position although it is disabled.
    QCOMPARE(TestAccess::volume(*window), -455);
    QCOMPARE(TestAccess::currentInput(*window), QStringLiteral("HDMI2"));
    QCOMPARE(find<QDial>("dial")->value(), -455);

    // A command fails the same way, reported once, and the receiver is asked
    // at once what it is: three more failures.
    QTest::mouseClick(find<QPushButton>("btn_onoff"), Qt::LeftButton);
    // Eight more than before: two for the command itself and two for each of the three queries
    // after it, 6 + 2 + 6 = 14. The command's first message is therefore at index 6.
    QTRY_COMPARE(debug.count(), 14);
    QTRY_VERIFY(TestAccess::idle(*window));
    QCOMPARE(debug.count(), 14);
    QVERIFY(debug.messages()[6].contains(
        QLatin1String("http://receiver.test:80/YamahaRemoteControl/ctrl")));
    QCOMPARE(find<QPushButton>("btn_onoff")->text(), QStringLiteral("Off"));

    // Back on the network, the next poll brings the panel back.
    QVERIFY(receiver->simulator.setRefusing(false));
    TestAccess::requestStatus(*window);
    QTRY_COMPARE(find<QPushButton>("btn_onoff")->text(), QStringLiteral("On"));
}

void TestPanel::notAnsweringIsShown_data()
{
    QTest::addColumn<QString>("address"); // typed into the field; none: the receiver's
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("parameter");
    QTest::addColumn<bool>("refusing");
    QTest::addColumn<bool>("on");      // what the receiver is, answering
    QTest::addColumn<QString>("said"); // the field's tooltip and description

    // Inside this function receiver is the address text and hides the simulator member of the same
    // name.
    const QString receiver = SimulatedReceiver::receiverHost;
    const int none = int(sim::Fault::None);
    QTest::newRow("refused") << receiver << none << 0 << true << true
                             << "No answer from receiver.test: connection refused";
    QTest::newRow("black-holed") << receiver << int(sim::Fault::Silent) << 0 << false << true
                                 << "No answer from receiver.test: no reply within 5 s";
    QTest::newRow("HTTP 500") << receiver << int(sim::Fault::HttpError) << 500 << false << true
                              << "No answer from receiver.test: HTTP error 500";
    QTest::newRow("garbage") << receiver << int(sim::Fault::Garbage) << 0 << false << true
                             << "No answer from receiver.test: the reply is not a receiver's";
    QTest::newRow("user information")
        << "me@receiver.test" << none << 0 << false << true
        << "Nothing sent to me@receiver.test: receivers take no user name or password in the "
           "address";
    QTest::newRow("another port")
        << "receiver.test:8080" << none << 0 << false << true
        << "Nothing sent to receiver.test:8080: receivers answer on port 80, not 8080";
    QTest::newRow("another scheme")
        << "https://receiver.test" << none << 0 << false << true
        << "Nothing sent to https://receiver.test: receivers answer plain http, not https";
    // In this row and the three before it the simulator works normally. The address alone is the
    // reason that nothing is sent, and the text begins with "Nothing sent to" instead of "No
    // answer from".
    QTest::newRow("no host") << "http://" << none << 0 << false << true
                             << "Nothing sent to http://: the address names no host";
    // Answering, in standby: the field stays as it is.
    QTest::newRow("standby") << receiver << none << 0 << false << false << QString();
    // An empty field says what to type, and is not taken for a receiver.
    QTest::newRow("empty field")
        << QString() << none << 0 << false << true
        << "Type the receiver's address, or click here to find the receivers on the network.";
}

// While the receiver does not answer at the address in the field, the field
// has an amber frame and says why, and the power shows "Off"; once it
// answers, the field is as before.
void TestPanel::notAnsweringIsShown()
{
    QFETCH(QString, address);
    QFETCH(int, fault);
    QFETCH(int, parameter);
    QFETCH(bool, refusing);
    QFETCH(bool, on);
    QFETCH(QString, said);

    start({on, -455, QStringLiteral("HDMI2")});
    auto *field = find<QLineEdit>("txt_address");
    QCOMPARE(frameColour(field), blue);
    QCOMPARE(field->toolTip(), QString());

    // The fault is set before the address is typed, so that no good reply can come in between.
    receiver->simulator.setFault(sim::Fault(fault), parameter);
    QVERIFY(receiver->simulator.setRefusing(refusing));
    // Typing the address that is already there is left out. For those rows the poll asked for
    // below is what meets the fault.
    if (address != SimulatedReceiver::receiverHost)
        typeAddress(address);
    TestAccess::requestStatus(*window);
    // A receiver that says nothing is given up on after 5 s.
    QTRY_COMPARE_WITH_TIMEOUT(field->toolTip(), said, 8000);
    QCOMPARE(field->accessibleDescription(), said);
    // Two rows expect no warning: standby, where there is nothing to say, and the empty field,
    // which has a text but is only a hint. In all others the frame must change.
    const bool warned = !said.isEmpty() && !address.isEmpty();
    const QRgb frame = frameColour(field);
    if (warned) {
        QVERIFY2(frame != blue && frame != offWhite && contrast(frame, background) >= 3.0,
                 qPrintable(QColor(frame).name()));
        // The believed state is as a failure leaves it, and so after a whole
        // poll of replies that are not a receiver's, once all are in.
        QTRY_VERIFY_WITH_TIMEOUT(TestAccess::idle(*window), 15000);
        QCOMPARE(find<QPushButton>("btn_onoff")->text(), QStringLiteral("Off"));
    } else {
        // Standby and the empty field keep the usual frame, so the colour alone never suggests a
        // fault there.
        QCOMPARE(frame, blue);
    }
    if (address.isEmpty())
        QVERIFY(!field->placeholderText().isEmpty());

    // Answering again, the field is as it was.
    receiver->simulator.setFault(sim::Fault::None);
    QVERIFY(receiver->simulator.setRefusing(false));
    if (address != SimulatedReceiver::receiverHost)
        typeAddress(SimulatedReceiver::receiverHost);
    TestAccess::requestStatus(*window);
    // The standby row ends on "Off" as well, so for it the empty tooltip and the blue frame are
    // what show that the receiver is answering.
    QTRY_COMPARE(find<QPushButton>("btn_onoff")->text(),
                 on ? QStringLiteral("On") : QStringLiteral("Off"));
    QTRY_COMPARE(field->toolTip(), QString());
    QCOMPARE(field->accessibleDescription(), QString());
    QCOMPARE(frameColour(field), blue);
}

void TestPanel::refusedCommandIsUndone_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("input") << "btn_hdmi1";
    QTest::newRow("power") << "btn_onoff";
}

// A command the receiver refuses, as one whose zone is busy does, is
// followed at once by the three status queries, and the panel shows the
// receiver as it stayed; nothing else is sent.
void TestPanel::refusedCommandIsUndone()
{
    QFETCH(QString, control);
    start({true, -455, QStringLiteral("HDMI2")});
    // Set after start(), so the first poll is undisturbed. Under this fault a command is refused
    // while the status queries are still answered, which is how the panel can find its way back.
    receiver->simulator.setFault(sim::Fault::BusyZone);
    receiver->simulator.clearRequests();
    const DebugMessages debug;

    QTest::mouseClick(window->findChild<QPushButton *>(control), Qt::LeftButton);
    // The command and three status queries. The record was cleared just before the click.
    QTRY_COMPARE(receiver->simulator.requests().size(), 4);
    QTRY_COMPARE(TestAccess::requestsInFlight(*window), 0);
    QCOMPARE(find<QPushButton>("btn_onoff")->text(), QStringLiteral("On"));
    QCOMPARE(litInputs(), QStringList{QStringLiteral("btn_hdmi2")});
    const QStringList sent = receivedDocuments(receiver->simulator);
    // Everything after the command. Both lists are sorted so that the comparison covers which
    // queries came and how often, and not their order.
    QStringList queries = sent.mid(1); // in the order they came, over parallel connections
    queries.sort();
    QStringList statusQueries = {protocol::powerQuery(), protocol::volumeQuery(),
                                 protocol::inputQuery()};
    statusQueries.sort();
    QCOMPARE(queries, statusQueries);
    // A refusal is logged as one message, with the document sent and the result code; a network
    // failure gives two, as unreachableReceiver() shows.
    QCOMPARE(debug.count(), 1);
    QVERIFY2(debug.messages()[0].contains(sent[0]) &&
                 debug.messages()[0].contains(QLatin1String("RC 3")),
             qPrintable(debug.messages()[0]));
    // That is all: no second command, no more queries until the next poll.
    QTRY_VERIFY(TestAccess::idle(*window));
    QCOMPARE(receiver->simulator.requests().size(), 4);
}

void TestPanel::badReplies_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("parameter");
    QTest::addColumn<QByteArray>("body");
    // Separates the two ways a poll can go wrong. A failure is logged with two messages per query;
    // a reply that arrives whole but makes no sense is passed over without any.
    QTest::addColumn<bool>("failed"); // ends as a network failure
    QTest::addColumn<bool>("power");  // off after a poll of replies none of which is a receiver's
    QTest::addColumn<int>("volume");
    const int custom = int(sim::Fault::CustomBody);

    QTest::newRow("empty") << custom << 0 << QByteArray() << false << false << -300;
    QTest::newRow("not XML") << custom << 0 << QByteArray("\x01\xff{json: 1}") << false << false
                             << -300;
    // The only row in which the power stays on: the body has the form of a volume reply, and
    // letters read as the number 0 rather than being ignored.
    QTest::newRow("letters for the volume")
        << custom << 0 << QByteArray("<Volume><Lvl><Val>loud</Val>") << false << true << 0;
    QTest::newRow("empty input item")
        << custom << 0 << QByteArray("<Input><Input_Sel></Input_Sel>") << false << false << -300;
    // The length has to be given, because QByteArray would otherwise stop at the NUL: 49 bytes
    // before it, the NUL itself, and 35 after it make 85. The input HDMI1 behind the NUL must not
    // be taken over.
    QTest::newRow("text after a NUL is not read")
        << custom << 0
        << QByteArray("<Power_Control><Power>Off</Power></Power_Control>\0"
                      "<Input><Input_Sel>HDMI1</Input_Sel>",
                      85)
        << false << false << -300;
    QTest::newRow("garbage") << int(sim::Fault::Garbage) << 0 << QByteArray() << false << false
                             << -300;
    QTest::newRow("HTTP error") << int(sim::Fault::HttpError) << 500 << QByteArray() << true
                                << false << -300;
    QTest::newRow("cut off") << int(sim::Fault::CloseMidReply) << 0 << QByteArray() << true << false
                             << -300;
    QTest::newRow("huge") << int(sim::Fault::LargeBody) << 8 * 1024 * 1024 << QByteArray() << true
                          << false << -300;
    // Refused before any XML reader sees it, as a failure.
    QByteArray attributes;
    // Adds a0 to a64, each with an empty value. With rsp and RC the element then has 67
    // attributes.
    for (int n = 0; n < 65; ++n)
        attributes += " a" + QByteArray::number(n) + "=\"\"";
    // Apart from its attributes this is a well-formed volume reply. The believed -300 must stay,
    // so a -200 on the panel would show that the body had been read after all.
    QTest::newRow("an element of 65 attributes")
        << custom << 0
        << "<YAMAHA_AV rsp=\"GET\" RC=\"0\"" + attributes +
               "><Main_Zone><Volume><Lvl><Val>-200</Val></Lvl></Volume></Main_Zone></YAMAHA_AV>"
        << true << false << -300;
}

void TestPanel::badReplies()
{
    QFETCH(int, fault);
    QFETCH(int, parameter);
    QFETCH(QByteArray, body);
    QFETCH(bool, failed);
    QFETCH(bool, power);
    QFETCH(int, volume);

    start({true, -455, QStringLiteral("HDMI2")});
    // A state the panel does not show yet: the refresh after the bad replies
    // shows it, so the panel is seen to be refreshed.
    TestAccess::setBelievedState(*window, true, -300, QStringLiteral("HDMI3"));
    receiver->simulator.setFault(sim::Fault(fault), parameter);
    receiver->simulator.setCustomBody(body);
    receiver->simulator.clearRequests();
    {
        const DebugMessages debug;
        TestAccess::requestStatus(*window);
        QTRY_COMPARE(receiver->simulator.requests().size(), 3);
        QTRY_COMPARE(find<QLabel>("lbl_volume")->text(), QString::number(volume));
        QTRY_COMPARE(TestAccess::power(*window), power);
        QTRY_COMPARE(find<QPushButton>("btn_onoff")->text(),
                     power ? QStringLiteral("On") : QStringLiteral("Off"));
        // Six messages are two for each of the three queries. Where none are expected this passes
        // at once, so the count is taken again after the window has become idle.
        QTRY_COMPARE(debug.count(), failed ? 6 : 0);
        QTRY_VERIFY(TestAccess::idle(*window));
        QVERIFY2(debug.count() == (failed ? 6 : 0),
                 qPrintable(debug.messages().join(QLatin1Char('\n'))));
    }
    QCOMPARE(TestAccess::volume(*window), volume);
    QCOMPARE(TestAccess::currentInput(*window), QStringLiteral("HDMI3"));
    QCOMPARE(litInputs(), power ? QStringList{QStringLiteral("btn_hdmi3")} : QStringList());
    // The volume of 0 read from letters must stay on the panel's side and never go out as a
    // command.
    QCOMPARE(commands(QStringLiteral("set volume")), QStringList());
}

void TestPanel::repliesInAnyOrder_data()
{
    QTest::addColumn<int>("lastQuery");
    QTest::newRow("power last") << int(sim::Query::Power);
    QTest::newRow("volume last") << int(sim::Query::Volume);
    QTest::newRow("input last") << int(sim::Query::Input);
}

void TestPanel::repliesInAnyOrder()
{
    QFETCH(int, lastQuery);
    // Set before start(), so the first poll is answered in this order too. The delay of 300 ms
    // puts the chosen reply behind the other two.
    receiver->simulator.setReplyDelay(sim::Query(lastQuery), 300);
    start({true, -455, QStringLiteral("HDMI2")});
    // All three values differ from those shown, so each reply has to be read whatever its place.
    // Volume and input are taken over even though the receiver is now off.
    receiver->simulator.setState({false, -612, QStringLiteral("AUDIO")});
    TestAccess::requestStatus(*window);
    QTRY_COMPARE(receiver->simulator.requests().size(), requestsAtStart + 3);
    QTRY_COMPARE(TestAccess::power(*window), false);
    QTRY_COMPARE(TestAccess::volume(*window), -612);
    QTRY_COMPARE(TestAccess::currentInput(*window), QStringLiteral("AUDIO"));
    QCOMPARE(find<QLabel>("lbl_volume")->text(), QStringLiteral("-612"));
}

namespace {

// Gives what a screen reader would be given for the object. Qt owns the interface, so the caller
// must not delete it.
QAccessibleInterface *interfaceOf(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

bool checked(QObject *object)
{
    const QAccessible::State state = interfaceOf(object)->state();
    // A control that cannot be checked counts as unchecked, so a true result also shows that the
    // button presents itself as one with two states.
    return state.checkable && state.checked;
}

} // namespace

// Events to assistive technology go out only with a bridge to it, which the
// offscreen platform has not: they are followed on the real bus, in
// tst_accessibility.
void TestPanel::receiverStateForAssistiveTechnology()
{
    start({true, -355, QStringLiteral("HDMI2")});

    // The power control: named Power, checked while the receiver is on; the
    // caption says the state as before.
    auto *power = find<QPushButton>("btn_onoff");
    QCOMPARE(interfaceOf(power)->text(QAccessible::Name), QStringLiteral("Power"));
    QCOMPARE(interfaceOf(power)->role(), QAccessible::Button);
    QVERIFY(checked(power));
    QCOMPARE(power->text(), QStringLiteral("On"));
    // The selected input alone is checked.
    for (const char *name : inputButtons)
        QCOMPARE(checked(find(name)), QByteArray(name) == "btn_hdmi2");
    // The readout's number, and the level in decibels.
    QAccessibleInterface *readout = interfaceOf(find("lbl_volume"));
    // The name is the raw number, the description the level to be read aloud: -355 tenths are
    // -35.5 dB.
    QCOMPARE(readout->text(QAccessible::Name), QStringLiteral("-355"));
    QCOMPARE(readout->text(QAccessible::Description), QStringLiteral("Volume level -35.5 dB"));
    // The dial: a value in tenths, read in decibels.
    QAccessibleInterface *dial = interfaceOf(find("dial"));
    QCOMPARE(dial->text(QAccessible::Name), QStringLiteral("Volume"));
    QCOMPARE(dial->text(QAccessible::Value), QStringLiteral("-35.5 dB"));
    QCOMPARE(dial->text(QAccessible::Description), QStringLiteral("-35.5 dB"));
    QAccessibleValueInterface *value = dial->valueInterface();
    QVERIFY(value);
    // The value interface works in the dial's own units, so its limits and step are in tenths as
    // well: from -80.5 dB to -20.0 dB in steps of half a decibel.
    QCOMPARE(value->currentValue().toInt(), -355);
    QCOMPARE(value->minimumValue().toInt(), -805);
    QCOMPARE(value->maximumValue().toInt(), -200);
    QCOMPARE(value->minimumStepSize().toInt(), 5);

    // Another remote changes the input, then puts the receiver in standby.
    receiver->simulator.setState({true, -355, QStringLiteral("HDMI3")});
    TestAccess::requestStatus(*window);
    // Waiting for the new input is enough: once it is checked, the old one must already be
    // unchecked, with no moment in which both are.
    QTRY_VERIFY(checked(find("btn_hdmi3")));
    QVERIFY(!checked(find("btn_hdmi2")));
    receiver->simulator.setState({false, -355, QStringLiteral("HDMI3")});
    TestAccess::requestStatus(*window);
    QTRY_VERIFY(!checked(power));
    QVERIFY(!checked(find("btn_hdmi3")));

    // Pressing through the interface is a click.
    receiver->simulator.clearRequests();
    // The receiver is in standby at this point, so the press has to ask for power on. A null
    // action interface is caught by the check before it is used.
    QAccessibleActionInterface *actions = interfaceOf(power)->actionInterface();
    QVERIFY(actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(commands(QStringLiteral("set power")),
                 QStringList{QStringLiteral("set power On")});
    QVERIFY(checked(power));
}

void TestPanel::disabledDialRefusesAssistiveTechnology()
{
    start({false, -455, QStringLiteral("HDMI2")});
    auto *dial = find<QDial>("dial");
    QVERIFY(!dial->isEnabled());
    // Goes past the mouse and keyboard, where Qt itself stops a disabled widget. The dial's
    // interface has to refuse the value, or a volume command would go to a receiver in standby.
    interfaceOf(dial)->valueInterface()->setCurrentValue(-300);
    QCOMPARE(dial->value(), -455);
    QTRY_VERIFY(TestAccess::idle(*window));
    QCOMPARE(commands(QStringLiteral("set volume")), QStringList());

    // Enabled, it takes the value as a turn.
    receiver->simulator.setState({true, -455, QStringLiteral("HDMI2")});
    TestAccess::requestStatus(*window);
    QTRY_VERIFY(dial->isEnabled());
    // Programmatic changes that follow a poll send nothing; a value set through this interface has
    // to count as the user's turn and be sent after the usual delay.
    interfaceOf(dial)->valueInterface()->setCurrentValue(-300);
    QTRY_COMPARE(commands(QStringLiteral("set volume")),
                 QStringList{QStringLiteral("set volume -300")});
}

void TestPanel::returnAndEnterPressButtons_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("command");
    QTest::newRow("Return on HDMI 3") << int(Qt::Key_Return) << "btn_hdmi3"
                                      << "set input HDMI3";
    QTest::newRow("keypad Enter on power") << int(Qt::Key_Enter) << "btn_onoff"
                                           << "set power Standby";
    QTest::newRow("Space, as before") << int(Qt::Key_Space) << "btn_spotify"
                                      << "set input Spotify";
}

void TestPanel::returnAndEnterPressButtons()
{
    QFETCH(int, key);
    QFETCH(QString, button);
    QFETCH(QString, command);
    start({true, -455, QStringLiteral("HDMI2")});
    receiver->simulator.clearRequests();
    auto *pressed = window->findChild<QPushButton *>(button);
    pressed->setFocus(Qt::TabFocusReason);
    // The Enter of the keypad arrives with KeypadModifier set, so that row sends it as a real
    // keyboard does.
    QTest::keyClick(pressed, Qt::Key(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    // The wide prefix "set " catches any command, so pressing a wrong button would show up here as
    // well. The second comparison, after idle, would notice a key that clicks twice.
    QTRY_COMPARE(commands(QStringLiteral("set ")), QStringList{command});
    QTRY_VERIFY(TestAccess::idle(*window));
    QCOMPARE(commands(QStringLiteral("set ")), QStringList{command}); // once
}

void TestPanel::focusStaysWhereTheUserPutIt_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("goesOff"); // for as long as the queries after it take
    // An HTTP error counts as a failure, so the panel shows off until the queries are answered. A
    // refusal does not, and the power stays on throughout.
    QTest::newRow("HTTP 500") << int(sim::Fault::HttpError) << true;
    QTest::newRow("refused, RC 3") << int(sim::Fault::BusyZone) << false;
}

// An input command fails, the queries that follow it are answered a second
// later: the focus stays on the input meanwhile, and the next Space presses
// it again rather than the power button.
void TestPanel::focusStaysWhereTheUserPutIt()
{
    QFETCH(int, fault);
    QFETCH(bool, goesOff);
    start({true, -455, QStringLiteral("HDMI2")});
    // 500 is the HTTP status for the first row. Only the first request meets this fault: the
    // handler connected below then switches to BusyZone, under which status queries are answered
    // and commands refused.
    receiver->simulator.setFault(sim::Fault(fault), 500);
    for (const sim::Query query : {sim::Query::Power, sim::Query::Volume, sim::Query::Input})
        receiver->simulator.setReplyDelay(query, 1000);
    // Only the command fails: the fault is off before the window has its reply.
    QObject::connect(&receiver->simulator, &sim::ReceiverSimulator::requestHandled,
                     &receiver->simulator,
                     [this] { receiver->simulator.setFault(sim::Fault::BusyZone); });
    receiver->simulator.clearRequests();

    auto *hdmi3 = find<QPushButton>("btn_hdmi3");
    auto *power = find<QPushButton>("btn_onoff");
    hdmi3->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(hdmi3, Qt::LeftButton);
    // While the panel shows off, the input button that had the focus is disabled. Focus passing to
    // the power button is what must not happen, since the next Space would then switch the
    // receiver.
    if (goesOff) {
        QTRY_COMPARE(power->text(), QStringLiteral("Off"));
        QVERIFY(window->focusWidget() != power);
    }
    QTRY_COMPARE(receiver->simulator.requests().size(), 4);
    QTRY_COMPARE(TestAccess::requestsInFlight(*window), 0);
    QCOMPARE(power->text(), QStringLiteral("On"));
    QCOMPARE(window->focusWidget(), hdmi3);

    // The key goes to whichever widget has the focus, as it would for a user, rather than to hdmi3
    // by name.
    QTest::keyClick(window->focusWidget(), Qt::Key_Space);
    QTRY_COMPARE(receivedDocuments(receiver->simulator)
                     .count(protocol::inputCommand(QStringLiteral("HDMI3"))),
                 2);
    // Two HDMI3 commands have arrived, one from the click and one from Space. The absence of both
    // power commands shows that neither reached the power button.
    const QStringList sent = receivedDocuments(receiver->simulator);
    QVERIFY(!sent.contains(protocol::powerCommand(false)) &&
            !sent.contains(protocol::powerCommand(true)));
}

// Supplies main() with the application object and runs the private slots. The include after it is
// needed because a class with Q_OBJECT is defined in this .cpp file, so moc's output has to be
// compiled along with it.
QTEST_MAIN(TestPanel)
#include "tst_panel.moc"
