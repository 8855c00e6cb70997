// The rules by which answers change what the remote believes of the
// receiver, as tables: what was sent, how it ended, and the state after.
#include "receiverprotocol.h"
#include "receiverstate.h"

#include <QtTest>

#include <algorithm>

using namespace zonedial;

// Feeds made-up requests and reply texts to afterAnswer, forNewAddress and afterPowerPress, and
// compares the ReceiverState that comes back, with no network or window. Helpers build the
// replies, a known starting state and the sent request; each test starts from its own state, so
// the tests can run in any order. Tests of a sequence pass the returned state into the next call,
// since what an answer may change depends on the request numbers seen before. RequestKind is
// declared as a metatype because a data column holds it.
Q_DECLARE_METATYPE(RequestKind)

namespace {

const QUrl receiverUrl = protocol::controlUrl(QStringLiteral("receiver.test"));
const QUrl otherUrl = protocol::controlUrl(QStringLiteral("other.test"));

// Wraps items in the receiver's envelope; code becomes the RC attribute, "0" unless a test wants a
// refusal. Both values go to one arg call, so a percent sign inside items would not be taken for a
// placeholder.
QString reply(const QString &items, const QString &code = QStringLiteral("0"))
{
    return QStringLiteral("<YAMAHA_AV rsp=\"GET\" RC=\"%1\">%2</YAMAHA_AV>").arg(code, items);
}
const QString poweredOn =
    reply(QStringLiteral("<System><Power_Control><Power>On</Power></Power_Control></System>"));
const QString inStandby =
    reply(QStringLiteral("<System><Power_Control><Power>Standby</Power></Power_Control></System>"));
// A value of -300 with exponent 1 stands for -30.0 dB, and the state keeps the same tenths: -300.
const QString atVolume = reply(QStringLiteral("<Main_Zone><Volume><Lvl><Val>-300</Val><Exp>1</"
                                              "Exp><Unit>dB</Unit></Lvl></Volume></Main_Zone>"));
const QString onInput =
    reply(QStringLiteral("<Main_Zone><Input><Input_Sel>AUDIO</Input_Sel></Input></Main_Zone>"));
// Well-formed markup without the YAMAHA_AV root: it can be read but is not a receiver's, unlike
// the document with a DOCTYPE below, which is refused outright.
const QString loginPage = QStringLiteral("<html><body>Password</body></html>");

// A receiver that has answered at receiver.test: on, -45.5 dB, HDMI 2, its
// inputs asked; 20 requests sent so far.
ReceiverState answering()
{
    ReceiverState state;
    state.power = true;
    state.answered = true;
    state.volume = -455;
    state.volumeKnown = true;
    state.currentInput = QStringLiteral("HDMI2");
    // Already asked, so a reply from receiverUrl must not ask for the input list again.
    state.inputListAskedOf = receiverUrl;
    // Rows numbered 21 are newer than this outcome, and the row numbered 17 is older.
    state.lastStatusOutcome = 18;
    return state;
}

// The number fills the last field as well; aPollOfStrangersIsOff sets poll itself, to put several
// requests into one poll.
SentRequest sent(RequestKind kind, quint64 number, const QUrl &url = receiverUrl)
{
    return {number, kind, url, QStringLiteral("<YAMAHA_AV cmd=\"PUT\"/>"), number};
}

} // namespace

// Qt Test runs the private slots one by one and takes the rows of a test from the slot of the same
// name ending in _data.
class TestState : public QObject
{
    Q_OBJECT

private slots:
    void afterAnswer_data();
    void afterAnswer();
    void aPollOfStrangersIsOff();
    void repliesInAnyOrder();
    void inputListOncePerAddress();
    void newAddressStartsAfresh();
    void powerPress_data();
    void powerPress();
};

// Each row gives seven inputs, then the seven values expected after the answer. The types streamed
// must match the columns, and the order must follow the addColumn calls.
void TestState::afterAnswer_data()
{
    QTest::addColumn<bool>("fresh"); // the address has not answered yet; else answering()
    QTest::addColumn<RequestKind>("kind");
    QTest::addColumn<int>("number");     // of the request; the last volume command was 10
    QTest::addColumn<bool>("elsewhere"); // sent to an address no longer in the field
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("turnPending");
    QTest::addColumn<bool>("on"); // as the panel shows it
    QTest::addColumn<int>("volume");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("unanswered");
    QTest::addColumn<bool>("askStatus");
    QTest::addColumn<bool>("askInputList");
    QTest::addColumn<int>("debugMessages");

    const auto status = RequestKind::Status;
    const auto command = RequestKind::Command;
    const QString none;
    const QString hdmi2 = QStringLiteral("HDMI2");
    const QString notAReceiver = QStringLiteral("the reply is not a receiver's");
    // clang-format off
    QTest::newRow("a fresh address answers on")
        << true << status << 21 << false << none << poweredOn << false
        << true << 0 << none << none << false << true << 0;
    // Only the power changes: volume and input keep their last known values while the panel shows
    // off.
    QTest::newRow("standby")
        << false << status << 21 << false << none << inStandby << false
        << false << -455 << hdmi2 << none << false << false << 0;
    QTest::newRow("the volume")
        << false << status << 21 << false << none << atVolume << false
        << true << -300 << hdmi2 << none << false << false << 0;
    QTest::newRow("the input")
        << false << status << 21 << false << none << onInput << false
        << true << -455 << "AUDIO" << none << false << false << 0;
    // Request 9 went out before volume command 10, so its -300 may predate the turn and -455
    // stays.
    QTest::newRow("a volume asked before the last turn was sent")
        << false << status << 9 << false << none << atVolume << false
        << true << -455 << hdmi2 << none << false << false << 0;
    // Request 21 is newer than command 10, but a turn still waiting to be sent outranks the reply.
    QTest::newRow("a volume while the dial turns")
        << false << status << 21 << false << none << atVolume << true
        << true << -455 << hdmi2 << none << false << false << 0;
    QTest::newRow("refused connection")
        << false << status << 21 << false << "connection refused" << none << false
        << false << -455 << hdmi2 << "connection refused" << false << false << 0;
    // The reason is noted in unanswered, yet one such reply does not switch the panel off.
    QTest::newRow("one reply that is not a receiver's")
        << false << status << 21 << false << none << loginPage << false
        << true << -455 << hdmi2 << notAReceiver << false << false << 0;
    // The panel is off because this address has never answered, and a stranger's reply must not
    // prompt a request for the input list.
    QTest::newRow("a fresh address answers with a login page")
        << true << status << 21 << false << none << loginPage << false
        << false << 0 << none << notAReceiver << false << false << 0;
    // 17 is below the last outcome, 18, so its reason is not stored, though the panel does show
    // off.
    QTest::newRow("an outcome older than the last known")
        << false << status << 17 << false << "connection refused" << none << false
        << false << -455 << hdmi2 << none << false << false << 0;
    QTest::newRow("a failure of an address no longer in the field")
        << false << status << 21 << true << "connection refused" << none << false
        << true << -455 << hdmi2 << none << false << false << 0;
    QTest::newRow("what an address no longer in the field says")
        << false << status << 21 << true << none << atVolume << false
        << true << -455 << hdmi2 << none << false << false << 0;
    // Unlike the login page, a refused document shows the receiver off after a single reply, gives
    // the reader's own reason and leaves two debug messages.
    QTest::newRow("a document the readers refuse")
        << false << status << 21 << false << none << "<!DOCTYPE x><x/>" << false
        << false << -455 << hdmi2 << "the document has a document type declaration"
        << false << false << 2;
    QTest::newRow("a command taken")
        << false << command << 21 << false << none << reply(none) << false
        << true << -455 << hdmi2 << none << false << false << 0;
    // A refusal still comes from a receiver, so the panel stays on; the status is asked again and
    // one debug message tells of it.
    QTest::newRow("a command refused, RC 3")
        << false << command << 21 << false << none << reply(none, QStringLiteral("3")) << false
        << true << -455 << hdmi2 << none << true << false << 1;
    // A failed command shows the receiver off as a failed status request does, but leaves
    // unanswered empty and asks for the status.
    QTest::newRow("a command failed")
        << false << command << 21 << false << "HTTP error 500" << none << false
        << false << -455 << hdmi2 << none << true << false << 0;
    QTest::newRow("a command answered with a login page")
        << false << command << 21 << false << none << loginPage << false
        << true << -455 << hdmi2 << none << true << false << 1;
    // clang-format on
}

void TestState::afterAnswer()
{
    QFETCH(bool, fresh);
    QFETCH(RequestKind, kind);
    QFETCH(int, number);
    QFETCH(bool, elsewhere);
    QFETCH(QString, failure);
    QFETCH(QString, text);
    QFETCH(bool, turnPending);

    ReceiverState before = fresh ? ReceiverState() : answering();
    before.lastVolumeCommand = 10;
    // The qualifier is needed: inside this class the plain name finds the test slot, not the
    // function under test. An empty failure column means that the request did not fail.
    const AnswerUpdate update = zonedial::afterAnswer(
        before, sent(kind, quint64(number), elsewhere ? otherUrl : receiverUrl),
        failure.isEmpty() ? std::nullopt : std::optional<QString>(failure), text, receiverUrl,
        turnPending);

    // QTEST compares with the named column of the current row and needs its exact type, hence the
    // int casts below.
    QTEST(update.state.isOn(), "on");
    QTEST(int(update.state.volume), "volume");
    QTEST(update.state.currentInput, "input");
    QTEST(update.state.unanswered, "unanswered");
    QTEST(update.next.askStatus, "askStatus");
    QTEST(update.next.askInputList, "askInputList");
    QTEST(int(update.next.debugMessages.size()), "debugMessages");
}

// One reply that is not a receiver's changes nothing; a whole poll of them
// is a receiver that does not answer. Replies of an older poll do not count.
void TestState::aPollOfStrangersIsOff()
{
    ReceiverState state = answering();
    // Replaces state with the result each time, so the calls below form one history.
    const auto answer = [&](quint64 number, quint64 poll, const QString &text) {
        SentRequest request = sent(RequestKind::Status, number);
        request.poll = poll;
        state = zonedial::afterAnswer(state, request, std::nullopt, text, receiverUrl, false).state;
    };
    answer(21, 21, loginPage);
    answer(22, 21, loginPage);
    answer(24, 24, loginPage); // the next poll's first
    // A late reply of poll 21 arrives after poll 24 has begun. It must not clear the count of poll
    // 24, or request 26 would not complete three strangers.
    answer(23, 21, poweredOn);
    QVERIFY(state.isOn());
    answer(25, 24, loginPage);
    QVERIFY(state.isOn());
    answer(26, 24, loginPage);
    QVERIFY(!state.isOn());
    QVERIFY(state.answered); // it had: a reply of its own shows it again
    answer(27, 27, poweredOn);
    QVERIFY(state.isOn());
}

// The three replies of a poll, handled in any order, leave the same state.
void TestState::repliesInAnyOrder()
{
    // Must start sorted: next_permutation stops after the last order, so all six are tried only
    // from the first.
    QVector<int> order = {0, 1, 2};
    const QStringList replies = {inStandby, atVolume, onInput};
    do {
        ReceiverState state = answering();
        for (const int which : order) {
            // The number belongs to the reply, not to its turn: order 2, 0, 1 handles requests 23,
            // 21, 22. A reply older than the last outcome must therefore still deliver its own
            // part.
            state = zonedial::afterAnswer(state, sent(RequestKind::Status, quint64(21 + which)),
                                          std::nullopt, replies[which], receiverUrl, false)
                        .state;
        }
        QVERIFY(!state.isOn());
        QCOMPARE(state.volume, -300);
        QCOMPARE(state.currentInput, QStringLiteral("AUDIO"));
    } while (std::next_permutation(order.begin(), order.end()));
}

// The receiver at an address is asked for its inputs once: after its first
// reply, not after later ones, and its list is taken only from it.
void TestState::inputListOncePerAddress()
{
    ReceiverState state;
    AnswerUpdate update = zonedial::afterAnswer(state, sent(RequestKind::Status, 1), std::nullopt,
                                                poweredOn, receiverUrl, false);
    QVERIFY(update.next.askInputList);
    update = zonedial::afterAnswer(update.state, sent(RequestKind::Status, 2), std::nullopt,
                                   atVolume, receiverUrl, false);
    QVERIFY(!update.next.askInputList);

    const QString list = reply(
        QStringLiteral("<Main_Zone><Input><Input_Sel_Item><Item_1><Param>AirPlay</Param></Item_1>"
                       "</Input_Sel_Item></Input></Main_Zone>"));
    // Kept apart from update, so the list from the right address is then tried on the same state.
    const AnswerUpdate elsewhere =
        zonedial::afterAnswer(update.state, sent(RequestKind::InputList, 3, otherUrl), std::nullopt,
                              list, receiverUrl, false);
    QVERIFY(!elsewhere.state.receiverInputs);
    update = zonedial::afterAnswer(update.state, sent(RequestKind::InputList, 4), std::nullopt,
                                   list, receiverUrl, false);
    // value_or turns a missing list into an empty one, which fails the comparison instead of
    // reading an unset optional.
    QCOMPARE(update.state.receiverInputs.value_or(QStringList()),
             QStringList{QStringLiteral("AirPlay")});
}

void TestState::newAddressStartsAfresh()
{
    // The two fields set next are not filled by answering(); without them the checks on unanswered
    // and lastVolumeCommand would prove little.
    ReceiverState before = answering();
    before.unanswered = QStringLiteral("connection refused");
    before.lastVolumeCommand = 10;
    const ReceiverState fresh = forNewAddress(before);
    QVERIFY(!fresh.isOn());
    QVERIFY(!fresh.answered);
    QVERIFY(!fresh.volumeKnown);
    QCOMPARE(fresh.currentInput, QString());
    QVERIFY(fresh.inputListAskedOf.isEmpty());
    QCOMPARE(fresh.unanswered, QString());
    // The order of requests goes on.
    QCOMPARE(fresh.lastVolumeCommand, quint64(10));
    // Were the numbers reset, late answers to requests sent before the change could pass for new
    // ones.
    QCOMPARE(fresh.lastStatusOutcome, quint64(18));
}

void TestState::powerPress_data()
{
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("power");
    QTest::addColumn<bool>("on"); // shown after the press
    QTest::newRow("on, answering") << true << true << false;
    QTest::newRow("standby, answering") << true << false << true;
    // Asks the receiver to switch on, but shows it off until it answers.
    QTest::newRow("not answered yet") << false << false << false;
}

void TestState::powerPress()
{
    QFETCH(bool, answered);
    QFETCH(bool, power);
    ReceiverState before;
    before.answered = answered;
    before.power = power;
    const ReceiverState after = afterPowerPress(before);
    QTEST(after.isOn(), "on");
    // The press inverts what is shown, not the stored power. With no answer yet, isOn() is false,
    // so power becomes true while the panel still shows off.
    QCOMPARE(after.power, !before.isOn());
}

// No application object is created: the functions under test are called directly and need no event
// loop.
QTEST_APPLESS_MAIN(TestState)
#include "tst_state.moc"
