// The receiver protocol's pure parts: documents, URL, volume rounding, reading
// replies, finding receivers, and where the window opens.
#include "placement.h"
#include "receiverlist.h"
#include "receiverprotocol.h"
#include "receiversearch.h"
#include "slowdocuments.h"
#include "upnpdiscovery.h"

#include <QHostAddress>

#include <QUrl>
#include <QtTest>

using namespace zonedial;

// Qt Test runs the private slots in declaration order. A slot named like a test plus "_data" is
// not a test itself: it runs first and fills a table, and the test slot then runs once per row,
// taking its values by column name through QFETCH. A column renamed in one of the two must be
// renamed in the other, or the fetch fails at run time, not when compiling.
class TestProtocol : public QObject
{
    Q_OBJECT

private slots:
    void documents_data();
    void documents();
    void controlUrl_data();
    void controlUrl();
    void roundVolume_data();
    void roundVolume();
    // This test, readersRefuseSlowDocuments and receiverEntryText have no table and run once each,
    // with their cases in the body.
    void utf8UpToNul();
    void readStatus_data();
    void readStatus();
    void replyLayouts_data();
    void replyLayouts();
    void readInputList_data();
    void readInputList();
    void inputNameToSend_data();
    void inputNameToSend();
    void inputLights_data();
    void inputLights();
    void readModelName_data();
    void readModelName();
    void readSearchAnswer_data();
    void readSearchAnswer();
    void readDeviceDescription_data();
    void readDeviceDescription();
    void documentLimits_data();
    void documentLimits();
    void readersRefuseSlowDocuments();
    void singleLineText_data();
    void singleLineText();
    void receiverEntryText();
    void visiblePosition_data();
    void visiblePosition();
    void knowsWindowPositions_data();
    void knowsWindowPositions();
};

// The documents are built here, while the table is filled, so the test body compares finished
// strings only. For the fixed documents the length is written out as a number, apart from the
// expected text, so an accidental edit to both strings still shows up as a wrong count.
void TestProtocol::documents_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("contentLength");

    QTest::newRow("power query")
        << protocol::powerQuery()
        << "<YAMAHA_AV cmd=\"GET\"><System><Power_Control><Power>GetParam</Power></Power_Control>"
           "</System></YAMAHA_AV>"
        << 104;
    QTest::newRow("volume query")
        << protocol::volumeQuery()
        << "<YAMAHA_AV cmd=\"GET\"><Main_Zone><Volume><Lvl>GetParam</Lvl></Volume></Main_Zone>"
           "</YAMAHA_AV>"
        << 92;
    QTest::newRow("input query")
        << protocol::inputQuery()
        << "<YAMAHA_AV cmd=\"GET\"><Main_Zone><Input><Input_Sel>GetParam</Input_Sel></Input>"
           "</Main_Zone></YAMAHA_AV>"
        << 102;
    QTest::newRow("configuration query")
        << protocol::configQuery()
        << "<YAMAHA_AV cmd=\"GET\"><System><Config>GetParam</Config></System></YAMAHA_AV>" << 75;
    QTest::newRow("input list query")
        << protocol::inputListQuery()
        << "<YAMAHA_AV cmd=\"GET\"><Main_Zone><Input><Input_Sel_Item>GetParam</Input_Sel_Item>"
           "</Input></Main_Zone></YAMAHA_AV>"
        << 112;
    // Power is asked for under System but set under Main_Zone, so the command is not the query
    // with another verb and value. Both happen to be 104 bytes long, so the length alone would not
    // tell them apart.
    QTest::newRow("power on")
        << protocol::powerCommand(true)
        << "<YAMAHA_AV cmd=\"PUT\"><Main_Zone><Power_Control><Power>On</Power></Power_Control>"
           "</Main_Zone></YAMAHA_AV>"
        << 104;
    QTest::newRow("standby")
        << protocol::powerCommand(false)
        << "<YAMAHA_AV cmd=\"PUT\"><Main_Zone><Power_Control><Power>Standby</Power>"
           "</Power_Control></Main_Zone></YAMAHA_AV>"
        << 109;
    // The expected length is taken from the expected text here instead of being written out. The
    // check in documents() then says only that the UTF-8 form has as many bytes as the text has
    // characters, which holds as the input names are plain ASCII.
    for (const char *input : {"HDMI1", "HDMI2", "HDMI3", "Spotify", "IPOD", "AUDIO"}) {
        const QString expected = QStringLiteral("<YAMAHA_AV cmd=\"PUT\"><Main_Zone><Input>"
                                                "<Input_Sel>%1</Input_Sel></Input></Main_Zone>"
                                                "</YAMAHA_AV>")
                                     .arg(QLatin1String(input));
        QTest::newRow(input) << protocol::inputCommand(QLatin1String(input)) << expected
                             << int(expected.size());
    }
    // The value goes out in tenths of a decibel together with an exponent of 1: -405 stands for
    // -40.5 dB. The builder takes the same tenths, so nothing is scaled on the way.
    QTest::newRow("volume -40.5 dB")
        << protocol::volumeCommand(-405)
        << "<YAMAHA_AV cmd=\"PUT\"><Main_Zone><Volume><Lvl><Val>-405</Val><Exp>1</Exp>"
           "<Unit>dB</Unit></Lvl></Volume></Main_Zone></YAMAHA_AV>"
        << 126;
    QTest::newRow("volume -80.5 dB")
        << protocol::volumeCommand(-805)
        << "<YAMAHA_AV cmd=\"PUT\"><Main_Zone><Volume><Lvl><Val>-805</Val><Exp>1</Exp>"
           "<Unit>dB</Unit></Lvl></Volume></Main_Zone></YAMAHA_AV>"
        << 126;
    QTest::newRow("volume -20.0 dB")
        << protocol::volumeCommand(-200)
        << "<YAMAHA_AV cmd=\"PUT\"><Main_Zone><Volume><Lvl><Val>-200</Val><Exp>1</Exp>"
           "<Unit>dB</Unit></Lvl></Volume></Main_Zone></YAMAHA_AV>"
        << 126;
    // Zero is the one volume here with a shorter number: "0" is one character where "-405" is
    // four, which takes the length from 126 to 123. A builder that padded the number or assumed a
    // sign would fail on this row.
    QTest::newRow("volume 0 dB: no sign, no leading zeros")
        << protocol::volumeCommand(0)
        << "<YAMAHA_AV cmd=\"PUT\"><Main_Zone><Volume><Lvl><Val>0</Val><Exp>1</Exp>"
           "<Unit>dB</Unit></Lvl></Volume></Main_Zone></YAMAHA_AV>"
        << 123;
}

void TestProtocol::documents()
{
    QFETCH(QString, document);
    QFETCH(QString, expected);
    QFETCH(int, contentLength);
    QCOMPARE(document, expected);
    // The size is that of the UTF-8 bytes, not of the QString, which counts UTF-16 units. A
    // Content-Length header counts bytes, so the two would part as soon as a document held a
    // character outside ASCII.
    QCOMPARE(document.toUtf8().size(), contentLength);
}

// The url column is compared only in rows marked valid. In the other rows its text has no effect
// on the result.
void TestProtocol::controlUrl_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("valid");

    QTest::newRow("IPv4") << "192.168.1.40"
                          << "http://192.168.1.40:80/YamahaRemoteControl/ctrl" << true;
    QTest::newRow("host name") << "rx-v685.local"
                               << "http://rx-v685.local:80/YamahaRemoteControl/ctrl" << true;
    QTest::newRow("empty: no host") << ""
                                    << "http://:80/YamahaRemoteControl/ctrl" << false;
    // The address is a host alone, as port 80 is added to whatever is given. An address that
    // brings its own port must give an unusable URL, not one that quietly goes to either port.
    QTest::newRow("a port of its own") << "192.168.1.40:8080"
                                       << "" << false;
}

void TestProtocol::controlUrl()
{
    QFETCH(QString, address);
    QFETCH(QString, url);
    QFETCH(bool, valid);

    const QUrl result = protocol::controlUrl(address);
    // A URL counts as usable only when QUrl accepts it and it also has a host, so a row marked
    // invalid passes whichever of the two is lacking. The caller needs both before sending
    // anything.
    QCOMPARE(result.isValid() && !result.host().isEmpty(), valid);
    if (valid) {
        QCOMPARE(result.toString(), url);
        // QUrl::port() returns -1 when a URL names no port, even though http implies 80. This
        // therefore holds only if the port is spelt out in the URL.
        QCOMPARE(result.port(), 80);
    }
}

// Volumes are tenths of a decibel, and the device steps are halves, so a kept value ends in 0 or
// 5. A last digit of 5 stays, and any other digit becomes 0 towards zero: -404 gives -400, -405
// stays, and -406 gives -400, not the nearer -405. Values that already end in 0 or 5, such as -410
// and -805, come back unchanged.
void TestProtocol::roundVolume_data()
{
    QTest::addColumn<int>("dial");
    QTest::addColumn<int>("kept");
    const QVector<QPair<int, int>> cases = {{-400, -400}, {-401, -400}, {-404, -400}, {-405, -405},
                                            {-406, -400}, {-409, -400}, {-410, -410}, {-805, -805},
                                            {-201, -200}, {-455, -455}, {-456, -450}, {-452, -450}};
    // The dial value doubles as the row's name, so a value listed twice would give two rows that
    // can't be told apart in the output.
    for (const auto &[dial, kept] : cases)
        QTest::addRow("%d", dial) << dial << kept;
}

void TestProtocol::roundVolume()
{
    QFETCH(int, dial);
    QFETCH(int, kept);
    QCOMPARE(protocol::roundVolume(dial), kept);
}

void TestProtocol::utf8UpToNul()
{
    QCOMPARE(protocol::utf8UpToNul(QByteArray("caf\xc3\xa9")), QStringLiteral("caf\u00e9"));
    // The length has to be given, since a QByteArray made from a bare literal would end at the
    // first NUL and the case would test nothing. It is 2 for "On", 1 for the NUL, 15 for the tag
    // and 1 for the literal's own closing NUL, 19 in all. Change the text and the number must
    // follow.
    QCOMPARE(protocol::utf8UpToNul(QByteArray("On\0<Power_Control>", 19)), QStringLiteral("On"));
    // A null and an empty QString compare equal, so this asks only for an empty text, not for a
    // null one.
    QCOMPARE(protocol::utf8UpToNul(QByteArray()), QString());
}

// Each row gives a reply and what is to be found in it. An invalid QVariant differs from one
// holding false or 0: the first means the reply says nothing about that item, the others are
// values that were read.
void TestProtocol::readStatus_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QVariant>("power"); // invalid: not found
    QTest::addColumn<QVariant>("volume");
    QTest::addColumn<QVariant>("input");
    const QVariant none;

    QTest::newRow("power On only")
        << "<YAMAHA_AV rsp=\"GET\" RC=\"0\"><System><Power_Control><Power>On</Power>"
           "</Power_Control></System></YAMAHA_AV>"
        << QVariant(true) << none << none;
    // Many rows are bare fragments without a root element or with elements left open. They must
    // still be read, so readStatus can't depend on the reply being a well-formed document.
    QTest::newRow("power Off") << "<Power_Control><Power>Off</Power></Power_Control>"
                               << QVariant(false) << none << none;
    QTest::newRow("power Standby is off")
        << "<Main_Zone><Power_Control><Power>Standby</Power></Power_Control></Main_Zone>"
        << QVariant(false) << none << none;
    // An unknown word must leave power unset instead of counting as off. Taking it for false would
    // report a receiver as switched off on the strength of a reply that wasn't understood.
    QTest::newRow("power in other words is ignored")
        << "<Power_Control><Power>on</Power></Power_Control>" << none << none << none;
    QTest::newRow("volume -455")
        << "<YAMAHA_AV rsp=\"GET\" RC=\"0\"><Main_Zone><Volume><Lvl><Val>-455</Val><Exp>1</Exp>"
           "<Unit>dB</Unit></Lvl></Volume></Main_Zone></YAMAHA_AV>"
        << none << QVariant(-455) << none;
    // A volume that is there but isn't a number counts as found, with the value 0. That differs
    // from the empty Val further down, which counts as not found.
    QTest::newRow("volume letters give 0")
        << "<Volume><Lvl><Val>loud</Val><Exp>1</Exp>" << none << QVariant(0) << none;
    // The number lies beyond 2147483647, the largest 32-bit int. It has to end as 0, not wrapped
    // round or cut to the limit.
    QTest::newRow("volume too large for an int gives 0")
        << "<Volume><Lvl><Val>99999999999</Val>" << none << QVariant(0) << none;
    QTest::newRow("input HDMI2")
        << "<YAMAHA_AV rsp=\"GET\" RC=\"0\"><Main_Zone><Input><Input_Sel>HDMI2</Input_Sel>"
           "</Input></Main_Zone></YAMAHA_AV>"
        << none << none << QVariant(QStringLiteral("HDMI2"));
    QTest::newRow("input kept as spelt") << "<Input><Input_Sel>NET RADIO</Input_Sel>" << none
                                         << none << QVariant(QStringLiteral("NET RADIO"));
    // An element with nothing between its tags is treated as missing, so neither an empty input
    // name nor a volume of 0 comes out of it.
    QTest::newRow("empty items are not found")
        << "<Power_Control><Power></Power></Power_Control><Volume><Lvl><Val></Val>"
           "<Input><Input_Sel></Input_Sel>"
        << none << none << none;
    QTest::newRow("a change's reply carries nothing")
        << "<YAMAHA_AV rsp=\"PUT\" RC=\"0\"><Main_Zone><Volume><Lvl></Lvl></Volume></Main_Zone>"
           "</YAMAHA_AV>"
        << none << none << none;
    // The line break lies inside the value, so the text is "O\nn" and matches none of the known
    // words. Line breaks between tags are another matter, covered by replyLayouts.
    QTest::newRow("a value split over lines is another value")
        << "<Power_Control><Power>O\nn</Power></Power_Control>" << none << none << none;
    QTest::newRow("the first match only")
        << "<Input><Input_Sel>HDMI1</Input_Sel></Input><Input><Input_Sel>HDMI2</Input_Sel>" << none
        << none << QVariant(QStringLiteral("HDMI1"));
    QTest::newRow("element names are case-sensitive")
        << "<power_control><power>On</power></power_control><Volume><LVL><Val>-300</Val>" << none
        << none << none;
    // The element name Input_Sel_Item begins with Input_Sel. A search that left out the closing
    // bracket of the tag would take the whole list for the current input.
    QTest::newRow("the input list changes nothing")
        << "<YAMAHA_AV rsp=\"GET\" RC=\"0\"><Main_Zone><Input><Input_Sel_Item><Item_1>"
           "<Param>HDMI1</Param><RW>RW</RW><Title>HDMI1</Title></Item_1></Input_Sel_Item>"
           "</Input></Main_Zone></YAMAHA_AV>"
        << none << none << none;
    QTest::newRow("empty") << "" << none << none << none;
    QTest::newRow("not XML") << "\x01\x02 garbage <<>>" << none << none << none;
    // The three items are found independently of each other, also when they share one reply and a
    // line break lies between them.
    QTest::newRow("all three in one")
        << "<Power_Control><Power>On</Power></Power_Control><Volume><Lvl><Val>-300</Val>"
           "</Lvl></Volume>\n<Input><Input_Sel>IPOD</Input_Sel>"
        << QVariant(true) << QVariant(-300) << QVariant(QStringLiteral("IPOD"));
}

void TestProtocol::readStatus()
{
    QFETCH(QString, reply);
    QFETCH(QVariant, power);
    QFETCH(QVariant, volume);
    QFETCH(QVariant, input);

    const protocol::StatusReport status = protocol::readStatus(reply);
    // Whether an item was found is compared before its value. QCOMPARE returns from the function
    // when it fails, so the optional is dereferenced only when it is known to hold something.
    QCOMPARE(status.power.has_value(), power.isValid());
    if (power.isValid())
        QCOMPARE(*status.power, power.toBool());
    QCOMPARE(status.volume.has_value(), volume.isValid());
    if (volume.isValid())
        QCOMPARE(*status.volume, volume.toInt());
    QCOMPARE(status.input.has_value(), input.isValid());
    if (input.isValid())
        QCOMPARE(*status.input, input.toString());
}

namespace {

// A receiver's basic status, as one line: more elements beside each item,
// and more Val elements after the volume's.
const QString basicStatus = QStringLiteral(
    "<YAMAHA_AV rsp=\"GET\" RC=\"0\"><Main_Zone><Basic_Status><Power_Control><Power>On</Power>"
    "<Sleep>Off</Sleep></Power_Control><Volume><Lvl><Val>-455</Val><Exp>1</Exp><Unit>dB</Unit>"
    "</Lvl><Mute>Off</Mute><Subwoofer_Trim><Val>-20</Val><Exp>1</Exp><Unit>dB</Unit>"
    "</Subwoofer_Trim></Volume><Input><Input_Sel>AirPlay</Input_Sel><Input_Sel_Item_Info>"
    "<Param>AirPlay</Param><RW>R</RW><Title>AirPlay</Title><Src_Name>AirPlay</Src_Name>"
    "<Src_Number>1</Src_Number></Input_Sel_Item_Info></Input><Surround><Program_Sel><Current>"
    "<Straight>Off</Straight><Enhancer>On</Enhancer><Sound_Program>Straight</Sound_Program>"
    "</Current></Program_Sel></Surround></Basic_Status></Main_Zone></YAMAHA_AV>");

// The document with a line break and indentation between every two tags, as
// saved replies are laid out. Values stay on the line of their element.
QString laidOut(const QString &oneLine, const QString &lineBreak, const QString &indent)
{
    // A break goes in only where a tag directly follows another, so a value keeps its line:
    // <a><b>x</b></a> becomes <a>, an indented <b>x</b>, then </a> at the margin. An empty element
    // does get a break between its two tags.
    QString result;
    int depth = 0;
    for (int at = 0; at < oneLine.size(); ++at) {
        const QChar c = oneLine[at];
        if (c == QLatin1Char('<') && at > 0 && oneLine[at - 1] == QLatin1Char('>')) {
            // The character after each '<' is read without a check, so the text must not end in
            // '<'. A closing tag is indented one level less than the depth reached so far, which
            // puts it under its opening tag. std::max keeps the repeat count from going below zero
            // when there are more closing tags than opening ones.
            const bool closing = oneLine[at + 1] == QLatin1Char('/');
            result += lineBreak + indent.repeated(std::max(0, closing ? depth - 1 : depth));
        }
        // The depth changes after the indent was added, so an opening tag stands at its parent's
        // inner level. Everything but "</" counts as an opening, so the input must not hold
        // self-closing tags, comments or an XML declaration: each would push the rest one level
        // further in.
        if (c == QLatin1Char('<'))
            depth += oneLine[at + 1] == QLatin1Char('/') ? -1 : 1;
        result += c;
    }
    return result;
}

} // namespace

// Crosses four replies with three layouts, twelve rows in all. The expected values belong to the
// reply alone, as the layout must not change what is read. The four columns carry the names and
// types of those in readStatus_data, because the test body is shared.
void TestProtocol::replyLayouts_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QVariant>("power");
    QTest::addColumn<QVariant>("volume");
    QTest::addColumn<QVariant>("input");
    const QVariant none;

    struct Reply
    {
        const char *name;
        QString text;
        QVariant power, volume, input;
    };
    // The basic status is the hard case. It has a second Val, -20 for the subwoofer trim, and the
    // volume must still come out as -455. Its Sleep and Mute elements hold "Off" while Power is
    // "On", so they must not be taken for the power state.
    const Reply replies[] = {
        {"power",
         QStringLiteral("<YAMAHA_AV rsp=\"GET\" RC=\"0\"><System><Power_Control><Power>On"
                        "</Power></Power_Control></System></YAMAHA_AV>"),
         true, none, none},
        {"volume",
         QStringLiteral("<YAMAHA_AV rsp=\"GET\" RC=\"0\"><Main_Zone><Volume><Lvl><Val>-355</Val>"
                        "<Exp>1</Exp><Unit>dB</Unit></Lvl></Volume></Main_Zone></YAMAHA_AV>"),
         none, -355, none},
        {"input",
         QStringLiteral("<YAMAHA_AV rsp=\"GET\" RC=\"0\"><Main_Zone><Input><Input_Sel>AUDIO1"
                        "</Input_Sel></Input></Main_Zone></YAMAHA_AV>"),
         none, none, QStringLiteral("AUDIO1")},
        {"basic status", basicStatus, true, -455, QStringLiteral("AirPlay")},
    };
    struct Layout
    {
        const char *name;
        QString lineBreak, indent;
    };
    const Layout layouts[] = {
        {"one line", QString(), QString()},
        {"indented, LF", QStringLiteral("\n"), QStringLiteral("  ")},
        {"CRLF and tabs", QStringLiteral("\r\n"), QStringLiteral("\t")},
    };
    // The layout is part of each row's name, so a failure tells which line ending broke which
    // reply.
    for (const Layout &layout : layouts) {
        for (const Reply &reply : replies) {
            QTest::addRow("%s, %s", reply.name, layout.name)
                << (layout.lineBreak.isEmpty()
                        ? reply.text
                        : laidOut(reply.text, layout.lineBreak, layout.indent))
                << reply.power << reply.volume << reply.input;
        }
    }
}

// QFETCH looks in the table of the test that is running, so calling readStatus() from here checks
// the rows of replyLayouts_data and not its own.
void TestProtocol::replyLayouts() { readStatus(); }

// Covers which replies count as an input list. An empty names column means the reader must return
// nothing at all, which is not the same as returning a list without entries.
void TestProtocol::readInputList_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("names"); // empty: no list
    const auto list = [](const QString &items) {
        return QStringLiteral(
                   "<YAMAHA_AV rsp=\"GET\" RC=\"0\"><Main_Zone><Input><Input_Sel_Item>") +
               items + QStringLiteral("</Input_Sel_Item></Input></Main_Zone></YAMAHA_AV>");
    };
    // The single arg() for the number fills both places marked %1, the opening and the closing
    // tag. The two texts are then put in by one call, so a percent sign within the first is not
    // taken for a place for the second.
    const auto item = [](int number, const char *param, const char *title) {
        return QStringLiteral("<Item_%1><Param>%2</Param><RW>RW</RW><Title>%3</Title>"
                              "<Src_Name></Src_Name><Src_Number>1</Src_Number></Item_%1>")
            .arg(number)
            .arg(QLatin1String(param), QLatin1String(title));
    };
    // AUDIO1 is titled "Turntable", so a reader that took the title instead of the Param would
    // fail. "NET RADIO" has a space, which must not split or shorten the name.
    const QString current = list(item(1, "HDMI1", "HDMI1") + item(2, "AUDIO1", "Turntable") +
                                 item(3, "NET RADIO", "NET RADIO") + item(4, "AirPlay", "AirPlay"));
    const QStringList currentNames = {QStringLiteral("HDMI1"), QStringLiteral("AUDIO1"),
                                      QStringLiteral("NET RADIO"), QStringLiteral("AirPlay")};

    QTest::newRow("one line, names not titles") << current << currentNames;
    // The empty Src_Name elements get a line break between their tags in this layout, so the
    // reader also has to cope with an element that holds only white space.
    QTest::newRow("indented") << laidOut(current, QStringLiteral("\r\n"), QStringLiteral("\t"))
                              << currentNames;
    // The name is expected with its entity decoded, as "A&B". It can then be compared with input
    // names held as plain text.
    QTest::newRow("escaped") << list(item(1, "A&amp;B", "x")) << QStringList{QStringLiteral("A&B")};
    // replace() and remove() change the string they are called on, so this row and the next work
    // on a copy. The list itself is intact in both: only the missing or non-zero RC makes the
    // reply count as a failure.
    QTest::newRow("non-zero RC") << QString(current).replace(QLatin1String("RC=\"0\""),
                                                             QLatin1String("RC=\"2\""))
                                 << QStringList();
    QTest::newRow("no RC") << QString(current).remove(QLatin1String(" RC=\"0\"")) << QStringList();
    QTest::newRow("an error reply")
        << "<YAMAHA_AV rsp=\"GET\" RC=\"4\"></YAMAHA_AV>" << QStringList();
    // A reply that succeeds but names no inputs gives no list. Were an empty list returned, a
    // caller would take it as known that the receiver has none of the inputs.
    QTest::newRow("no items") << list(QString()) << QStringList();
    QTest::newRow("empty Param") << list(item(1, "", "")) << QStringList();
    QTest::newRow("a basic status is no list") << basicStatus << QStringList();
    // Half of the reply still holds complete items. They must not be returned, since a partial
    // list would look like one from a receiver with fewer inputs.
    QTest::newRow("cut off") << current.left(current.size() / 2) << QStringList();
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("not XML") << "\x01 <<>> garbage" << QStringList();
}

void TestProtocol::readInputList()
{
    QFETCH(QString, reply);
    QFETCH(QStringList, names);
    const std::optional<QStringList> listed = protocol::readInputList(reply);
    // This ties the two together: a returned list has at least one name, and an empty list inside
    // the optional fails here.
    QCOMPARE(listed.has_value(), !names.isEmpty());
    if (listed)
        QCOMPARE(*listed, names);
}

namespace {

// Input lists of receivers in the field, reduced to the names that matter.
std::optional<QStringList> listOf(const QString &names)
{
    // The test is for null, not for empty. An empty string that isn't null would go on to split()
    // and give a list with one empty name, which is a known list and not a missing one.
    if (names.isNull())
        return std::nullopt;
    return names.split(QLatin1Char(','));
}

// Has AirPlay but no IPOD, and AUDIO1 but no AUDIO, so both panel names have to be swapped for the
// other one.
const char *const currentModel = "HDMI1,HDMI2,HDMI3,HDMI4,AUDIO1,AUDIO2,Spotify,AirPlay";
// Names neither AUDIO nor AUDIO1, which leaves nothing to swap to for the analogue input.
const char *const noAnalogue = "HDMI1,HDMI2,HDMI3,HDMI4,Spotify,AirPlay"; // RX-V577
// Lists both of the panel's own names, IPOD and AUDIO, so nothing is swapped.
const char *const legacyModel = "HDMI1,HDMI2,HDMI3,AUDIO,IPOD,Spotify";
// Mixed: AUDIO1 is listed, but neither IPOD nor AirPlay is, so one panel name is swapped and the
// other is not.
const char *const oldestModel = "HDMI1,HDMI2,HDMI3,HDMI4,AUDIO1,AUDIO2,AUDIO3,TUNER"; // RX-V3900

} // namespace

// The rows settle an order of choice. The panel's own name is sent if the list has it; failing
// that its second name, AirPlay for IPOD and AUDIO1 for AUDIO, if the list has that; failing that
// the panel's own name again. With "IPOD,AirPlay,AUDIO1,AUDIO" the own names win although AUDIO1
// comes before AUDIO, so the order within the list doesn't count.
void TestProtocol::inputNameToSend_data()
{
    QTest::addColumn<QString>("panelInput");
    QTest::addColumn<QString>("list"); // null: no list known
    QTest::addColumn<QString>("sent");

    const struct
    {
        const char *name;
        const char *list;
        const char *airplay, *audio;
    } rows[] = {
        {"no list", nullptr, "IPOD", "AUDIO"},
        {"current model", currentModel, "AirPlay", "AUDIO1"},
        {"no analogue inputs", noAnalogue, "AirPlay", "AUDIO"},
        {"legacy model", legacyModel, "IPOD", "AUDIO"},
        {"oldest model", oldestModel, "IPOD", "AUDIO1"},
        {"both names: the panel's first", "IPOD,AirPlay,AUDIO1,AUDIO", "IPOD", "AUDIO"},
        {"names are case-sensitive", "airplay,Audio1", "IPOD", "AUDIO"},
    };
    for (const auto &row : rows) {
        // A null pointer must become a null QString here, since listOf tells "no list known" from
        // a known list by that alone.
        const QString list = row.list ? QLatin1String(row.list) : QString();
        // Each entry gives two rows, one for each panel input that has a second name. The word in
        // the row's name is the label, while the value passed on is the panel's own input name.
        QTest::addRow("Airplay, %s", row.name) << "IPOD" << list << row.airplay;
        QTest::addRow("Audio In, %s", row.name) << "AUDIO" << list << row.audio;
    }
    QTest::newRow("HDMI 1 is HDMI1 everywhere") << "HDMI1" << currentModel << "HDMI1";
    QTest::newRow("HDMI 1 on a list without it") << "HDMI1" << legacyModel << "HDMI1";
    QTest::newRow("Spotify") << "Spotify" << QString() << "Spotify";
}

void TestProtocol::inputNameToSend()
{
    QFETCH(QString, panelInput);
    QFETCH(QString, list);
    QFETCH(QString, sent);
    QCOMPARE(protocol::inputNameToSend(panelInput, listOf(list)), sent);
}

// The rule depends on what is known. Without a list either name of an input lights it, as it can't
// be told which one the receiver uses. With a list only the name that inputNameToSend would choose
// does.
void TestProtocol::inputLights_data()
{
    QTest::addColumn<QString>("panelInput");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("reported");
    QTest::addColumn<bool>("lit");

    QTest::newRow("no list: IPOD") << "IPOD" << QString() << "IPOD" << true;
    QTest::newRow("no list: AirPlay") << "IPOD" << QString() << "AirPlay" << true;
    QTest::newRow("no list: AUDIO") << "AUDIO" << QString() << "AUDIO" << true;
    QTest::newRow("no list: AUDIO1") << "AUDIO" << QString() << "AUDIO1" << true;
    // Only AUDIO1 is the second name of AUDIO. A match on the beginning of the name would wrongly
    // light the panel for AUDIO2 as well.
    QTest::newRow("no list: AUDIO2") << "AUDIO" << QString() << "AUDIO2" << false;
    QTest::newRow("no list: airplay") << "IPOD" << QString() << "airplay" << false;
    QTest::newRow("no list: HDMI1") << "HDMI1" << QString() << "HDMI1" << true;
    // Before anything was reported the name is empty, and no input may light then.
    QTest::newRow("no list: nothing reported") << "HDMI1" << QString() << "" << false;
    QTest::newRow("current: AirPlay") << "IPOD" << currentModel << "AirPlay" << true;
    QTest::newRow("current: AUDIO1") << "AUDIO" << currentModel << "AUDIO1" << true;
    // This list has AirPlay and no IPOD, so AirPlay is what would be sent. A report of IPOD, which
    // lights the same input when no list is known, must not light it here.
    QTest::newRow("current: IPOD is not what it sends")
        << "IPOD" << currentModel << "IPOD" << false;
    QTest::newRow("legacy: IPOD") << "IPOD" << legacyModel << "IPOD" << true;
    QTest::newRow("legacy: AirPlay is not what it sends")
        << "IPOD" << legacyModel << "AirPlay" << false;
    QTest::newRow("HDMI 2 on another input") << "HDMI2" << currentModel << "HDMI1" << false;
}

void TestProtocol::inputLights()
{
    QFETCH(QString, panelInput);
    QFETCH(QString, list);
    QFETCH(QString, reported);
    QFETCH(bool, lit);
    QCOMPARE(protocol::inputLights(panelInput, listOf(list), reported), lit);
}

void TestProtocol::visiblePosition_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<QPoint>("placed");
    // Two screens side by side; the primary one has a 30 px panel at the top.
    const QPoint centred(780, 470);
    QTest::newRow("on the primary screen") << QPoint(100, 200) << QPoint(100, 200);
    QTest::newRow("on the second screen") << QPoint(2100, 300) << QPoint(2100, 300);
    QTest::newRow("at the second screen's top") << QPoint(2100, 0) << QPoint(2100, 0);
    QTest::newRow("right under the panel") << QPoint(0, 30) << QPoint(0, 30);
    QTest::newRow("partly left of a screen") << QPoint(-100, 500) << QPoint(-100, 500);
    QTest::newRow("partly below a screen") << QPoint(100, 1000) << QPoint(100, 1000);
    // The primary area starts at y 30 and is 1050 high, so its last row is 1079. One visible row
    // of the window is enough to keep the position, while 1080, tested below, is the first row
    // outside.
    QTest::newRow("title bar at the bottom row") << QPoint(100, 1079) << QPoint(100, 1079);
    // What decides is the window's top edge, where it can be grabbed: at y 0 it lies under the
    // panel, though most of the window would show. The fallback is the middle of the primary area
    // for a window of 359 by 170: (1920 - 359) / 2 is 780 in whole numbers, and 30 + (1050 - 170)
    // / 2 is 470.
    QTest::newRow("title bar behind the panel") << QPoint(0, 0) << centred;
    QTest::newRow("title bar above the screen") << QPoint(-3, -30) << centred;
    QTest::newRow("title bar above the second screen") << QPoint(2100, -1) << centred;
    QTest::newRow("below the screens") << QPoint(100, 1080) << centred;
    // The second screen starts at x 1920 and is 1280 wide, so its last column is 3199 and a window
    // at 3200 begins just outside.
    QTest::newRow("right of the screens") << QPoint(3200, 100) << centred;
    QTest::newRow("far away") << QPoint(5000, 5000) << centred;
    // From x -1500 a window 359 wide ends well left of 0, so no part of it reaches a screen. At
    // -100, tested above, its right part still does, and that position is kept.
    QTest::newRow("screen that was removed") << QPoint(-1500, 100) << centred;
}

void TestProtocol::visiblePosition()
{
    QFETCH(QPoint, stored);
    QFETCH(QPoint, placed);
    const QRect primaryAvailable(0, 30, 1920, 1050);
    // The second area has no panel and starts at y 0, so the same y can be fine on one screen and
    // hidden on the other: 0 is kept at x 2100 but not at x 0.
    const QVector<QRect> availableAreas = {primaryAvailable, QRect(1920, 0, 1280, 1024)};
    // The namespace has to be written out although there is a using directive. Inside the class
    // the plain name finds the test slot of the same name first, which takes no arguments. The
    // same goes for the other functions that share their name with a slot.
    QCOMPARE(zonedial::visiblePosition(stored, QSize(359, 170), availableAreas, primaryAvailable),
             placed);
}

void TestProtocol::knowsWindowPositions_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("knows");
    QTest::newRow("X11") << QStringLiteral("xcb") << true;
    QTest::newRow("Windows") << QStringLiteral("windows") << true;
    QTest::newRow("offscreen") << QStringLiteral("offscreen") << true;
    QTest::newRow("Wayland") << QStringLiteral("wayland") << false;
    // The platform name has variants, so comparing it with "wayland" alone would miss this one. On
    // Wayland a client can neither learn nor set the position of its top-level windows, so a
    // stored position is of no use there.
    QTest::newRow("Wayland with EGL") << QStringLiteral("wayland-egl") << false;
}

void TestProtocol::knowsWindowPositions()
{
    QFETCH(QString, platform);
    QFETCH(bool, knows);
    QCOMPARE(zonedial::knowsWindowPositions(platform), knows);
}

// A model name is accepted only from a reply that is complete, has RC 0 and holds the name under
// System and Config. The rows that expect none mostly break one of these conditions each and leave
// the rest in order.
void TestProtocol::readModelName_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("model"); // empty: none

    QTest::newRow("a receiver's reply")
        << QByteArray("<YAMAHA_AV rsp=\"GET\" RC=\"0\"><System><Config><Model_Name>RX-S601D"
                      "</Model_Name><System_ID>0A1B</System_ID></Config></System></YAMAHA_AV>")
        << "RX-S601D";
    // Line breaks and spaces around the name must be trimmed, while here the name itself has none
    // within.
    QTest::newRow("indented")
        << QByteArray("<?xml version=\"1.0\"?>\n<YAMAHA_AV rsp=\"GET\" RC=\"0\">\n <System>\n"
                      "  <Config>\n   <Model_Name>\n    RX-V685\n   </Model_Name>\n  </Config>\n"
                      " </System>\n</YAMAHA_AV>\n")
        << "RX-V685";
    QTest::newRow("an error") << QByteArray("<YAMAHA_AV rsp=\"GET\" RC=\"4\"></YAMAHA_AV>")
                              << QString();
    QTest::newRow("no RC")
        << QByteArray("<YAMAHA_AV rsp=\"GET\"><System><Config><Model_Name>RX</Model_Name>"
                      "</Config></System></YAMAHA_AV>")
        << QString();
    QTest::newRow("no model")
        << QByteArray("<YAMAHA_AV rsp=\"GET\" RC=\"0\"><System><Config><Model_Name></Model_Name>"
                      "</Config></System></YAMAHA_AV>")
        << QString();
    QTest::newRow("model elsewhere")
        << QByteArray("<YAMAHA_AV rsp=\"GET\" RC=\"0\"><Main_Zone><Config><Model_Name>RX"
                      "</Model_Name></Config></Main_Zone></YAMAHA_AV>")
        << QString();
    // The entity would expand to a plausible name, "RX". The row expects nothing all the same,
    // because a document type declaration is refused whatever it declares.
    QTest::newRow("a document type")
        << QByteArray("<!DOCTYPE YAMAHA_AV [<!ENTITY m \"RX\">]><YAMAHA_AV rsp=\"GET\" RC=\"0\">"
                      "<System><Config><Model_Name>&m;</Model_Name></Config></System></YAMAHA_AV>")
        << QString();
    // The name is complete by the time the text ends, so the reader may not return it as soon as
    // it is read. It has to reach the end of the document first.
    QTest::newRow("cut off")
        << QByteArray("<YAMAHA_AV rsp=\"GET\" RC=\"0\"><System><Config><Model_Name>RX</Model_Name>")
        << QString();
}

void TestProtocol::readModelName()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, model);
    // Nothing and an empty name both become an empty string here, so this test doesn't tell those
    // two results apart.
    QCOMPARE(protocol::readModelName(reply).value_or(QString()), model);
}

void TestProtocol::readSearchAnswer_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("location"); // empty: not an answer
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QByteArray>("target");

    const QString location = QStringLiteral("http://192.168.1.70:49154/MediaRenderer/desc.xml");
    const QString uuid = QStringLiteral("uuid:9ab0c000-f668-11de-9976-00a0de88e0c3");
    // The uuid column is the part of USN before the double colon. Location holds colons of its
    // own, so a header line has to be split at the first colon only.
    QTest::newRow("capitals")
        << QByteArray("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\n"
                      "LOCATION: http://192.168.1.70:49154/MediaRenderer/desc.xml\r\n"
                      "ST: upnp:rootdevice\r\n"
                      "USN: uuid:9ab0c000-f668-11de-9976-00a0de88e0c3::upnp:rootdevice\r\n\r\n")
        << location << uuid << QByteArray("upnp:rootdevice");
    // There is no ST header in this answer, yet a target is expected: it comes from the part of
    // USN after the double colon. Header names are matched without regard to case.
    QTest::newRow("mixed case, the model named")
        << QByteArray(
               "HTTP/1.1 200 OK\r\nLocation: http://192.168.1.70:49154/MediaRenderer/desc.xml"
               "\r\nUsn: uuid:9ab0c000-f668-11de-9976-00a0de88e0c3::urn:schemas-upnp-org:"
               "device:MediaRenderer:1\r\nX-ModelName: RX-S601D:00A0DE88E0C3:Living room"
               "\r\n\r\n")
        << location << uuid << QByteArray(upnp::mediaRendererTarget);
    // Lines may end in a bare line feed, and a value may follow its colon without a space. A USN
    // without a double colon is a uuid alone, and the target is then empty instead of the answer
    // being dropped.
    QTest::newRow("bare line feeds, a bare uuid")
        << QByteArray("HTTP/1.1 200 OK\nlocation:http://192.168.1.70:49154/MediaRenderer/desc.xml\n"
                      "usn:uuid:9ab0c000-f668-11de-9976-00a0de88e0c3\n\n")
        << location << uuid << QByteArray();
    // Searches and announcements travel over the same multicast group and have headers much like
    // an answer's. The first line tells them apart, and it has to be an HTTP status line.
    QTest::newRow("a search, not an answer")
        << QByteArray("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
                      "MAN: \"ssdp:discover\"\r\nST: upnp:rootdevice\r\n\r\n")
        << QString() << QString() << QByteArray();
    QTest::newRow("an announcement")
        << QByteArray("NOTIFY * HTTP/1.1\r\nLOCATION: http://192.168.1.70:49154/d.xml\r\n"
                      "USN: uuid:9ab0c000\r\n\r\n")
        << QString() << QString() << QByteArray();
    QTest::newRow("no Location")
        << QByteArray("HTTP/1.1 200 OK\r\nUSN: uuid:9ab0c000::upnp:rootdevice\r\n\r\n") << QString()
        << QString() << QByteArray();
    // The location is fetched later, so only an http address may pass. Every other part of this
    // answer is in order, which leaves the scheme as the reason to drop it.
    QTest::newRow("another scheme")
        << QByteArray("HTTP/1.1 200 OK\r\nLOCATION: file:///etc/passwd\r\n"
                      "USN: uuid:9ab0c000::upnp:rootdevice\r\n\r\n")
        << QString() << QString() << QByteArray();
    QTest::newRow("no uuid")
        << QByteArray("HTTP/1.1 200 OK\r\nLOCATION: http://192.168.1.70:49154/d.xml\r\n"
                      "USN: upnp:rootdevice\r\n\r\n")
        << QString() << QString() << QByteArray();
}

void TestProtocol::readSearchAnswer()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, location);
    QFETCH(QString, uuid);
    QFETCH(QByteArray, target);
    const std::optional<upnp::SearchAnswer> answer = upnp::readSearchAnswer(datagram);
    QCOMPARE(answer.has_value(), !location.isEmpty());
    // The rejected rows are done at this point. Going on would dereference an empty optional.
    if (!answer)
        return;
    QCOMPARE(answer->location, QUrl(location));
    QCOMPARE(answer->uuid, uuid);
    QCOMPARE(answer->target, target);

    // Only the host that sent it is followed.
    QVERIFY(upnp::urlNamesHost(answer->location, QHostAddress(QStringLiteral("192.168.1.70"))));
    // The answer's address is compared with the sender's, and one that differs in its last number
    // already fails.
    QVERIFY(!upnp::urlNamesHost(answer->location, QHostAddress(QStringLiteral("192.168.1.71"))));
    // A host name doesn't match even if it might resolve to the sender. Only an address written as
    // numbers can be compared without a lookup, whose result could change before the fetch.
    QVERIFY(!upnp::urlNamesHost(QUrl(QStringLiteral("http://receiver.test:49154/d.xml")),
                                QHostAddress(QStringLiteral("192.168.1.70"))));
}

namespace {

// A receiver's description, laid out as recorded: vendor block where block
// says ("inside", "after", "first"), with its services.
QByteArray description(const QByteArray &block, const QByteArray &where = "inside")
{
    // The names and the model are fixed, because readDeviceDescription compares every accepted
    // document with the same three values. A row can vary the vendor block and its place, but not
    // these.
    const QByteArray device =
        "<device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
        "<friendlyName>Living room</friendlyName><manufacturer>Yamaha Corporation</manufacturer>"
        "<modelName>RX-S601D</modelName>" +
        (where == "inside" ? block : QByteArray()) + "</device>";
    // Both namespaces are declared on the root, so the vendor prefix is valid wherever the block
    // is put. The declaration is 38 characters long, and two rows below cut it off by that number:
    // change it and they must change too.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<root xmlns=\"urn:schemas-upnp-org:device-1-0\" "
           "xmlns:yamaha=\"urn:schemas-yamaha-com:device-1-0\">"
           "<specVersion><major>1</major><minor>0</minor></specVersion>" +
           (where == "first" ? block : QByteArray()) + device +
           (where == "after" ? block : QByteArray()) + "</root>";
}

QByteArray service(const QByteArray &specType, bool unitDescription = true)
{
    // The specType text goes in as it is, without escaping, which lets a row put white space
    // around it.
    return "<yamaha:X_service><yamaha:X_specType>" + specType +
           "</yamaha:X_specType><yamaha:X_controlURL>/YamahaRemoteControl/ctrl"
           "</yamaha:X_controlURL>" +
           (unitDescription ? "<yamaha:X_unitDescURL>/YamahaRemoteControl/desc.xml"
                              "</yamaha:X_unitDescURL>"
                            : QByteArray()) +
           "</yamaha:X_service>";
}

QByteArray block(const QByteArray &services)
{
    // The base URL stands in the vendor block, outside the service list, while the control URL in
    // each service is only a path.
    return "<yamaha:X_device><yamaha:X_URLBase>http://192.168.1.70:80/</yamaha:X_URLBase>"
           "<yamaha:X_serviceList>" +
           services + "</yamaha:X_serviceList></yamaha:X_device>";
}

// Being a QByteArray, it can be joined with string literals by +, as the rows below do.
const QByteArray remoteControl = upnp::remoteControlService;

} // namespace

void TestProtocol::readDeviceDescription_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("isReceiver");

    const QByteArray usual = block(service(remoteControl));
    QTest::newRow("block inside the device") << description(usual) << true;
    QTest::newRow("block after the device") << description(usual, "after") << true;
    QTest::newRow("block first in root") << description(usual, "first") << true;
    // White space around the type must be trimmed before it is compared, line feeds and carriage
    // returns included.
    QTest::newRow("line breaks around the type")
        << description(block(service("\r\n\t\t" + remoteControl + "\n  "))) << true;
    QTest::newRow("no unit description")
        << description(block(service(remoteControl, false))) << true;
    // The wanted service stands between two others, so a reader that looks at the first or the
    // last one only would miss it.
    QTest::newRow("other services beside it")
        << description(block(service("urn:schemas-yamaha-com:service:X_YamahaExtendedControl:1") +
                             service(remoteControl) +
                             service("urn:schemas-yamaha-com:service:X_Other:1")))
        << true;
    // Two replacements are needed. The first turns the prefix in the tags, where a colon follows
    // it, and the second its declaration, where an equals sign does. The namespace's own name
    // stays, and it alone decides.
    QTest::newRow("another prefix for the namespace")
        << QByteArray(
               description(usual).replace("yamaha:", "y:").replace("xmlns:yamaha", "xmlns:y"))
        << true;

    QTest::newRow("same maker, not this service")
        << description(block(service("urn:schemas-yamaha-com:service:X_YamahaExtendedControl:1")))
        << false;
    QTest::newRow("a media renderer of another maker") << description(QByteArray()) << false;
    // The reverse of the case above: the prefix stays and the namespace behind it changes, so the
    // same tag names no longer count.
    QTest::newRow("the block in another namespace")
        << QByteArray(description(usual).replace("urn:schemas-yamaha-com:device-1-0",
                                                 "urn:example:device-1-0"))
        << false;
    // The right type is there but as a child of the device block, not of a service. Finding the
    // text anywhere in the document isn't enough.
    QTest::newRow("the service type outside a service")
        << description("<yamaha:X_device><yamaha:X_URLBase>http://192.168.1.70:80/"
                       "</yamaha:X_URLBase><yamaha:X_specType>" +
                       remoteControl + "</yamaha:X_specType></yamaha:X_device>")
        << false;
    QTest::newRow("not a device description")
        << QByteArray("<YAMAHA_AV rsp=\"GET\" RC=\"0\">" + usual + "</YAMAHA_AV>") << false;
    // Cutting 38 characters removes the XML declaration, which may stand only at the very start,
    // so that a new one with a document type can go in front. Expanded, the entity would give
    // exactly the service type that is looked for.
    QTest::newRow("an internal entity")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY t \"" + remoteControl +
                      "\">]>" + description(usual).mid(38).replace(remoteControl, "&t;"))
        << false;
    // Here the entity stands in the friendly name and the service type is intact, so the document
    // is refused for its declaration and not for a missing service.
    QTest::newRow("an external entity")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY t SYSTEM "
                      "\"http://192.168.1.71/t\">]>" +
                      description(usual).mid(38).replace("Living room", "&t;"))
        << false;
    QByteArray cutOff = description(usual);
    // Seven characters are just the closing root tag. All that the reader looks for is still
    // there, and it must refuse the document nonetheless.
    cutOff.chop(7);
    QTest::newRow("cut off") << cutOff << false;
    QTest::newRow("malformed") << QByteArray(description(usual).replace("</device>", "</devce>"))
                               << false;
}

void TestProtocol::readDeviceDescription()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, isReceiver);
    const std::optional<upnp::DeviceDescription> read = upnp::readDeviceDescription(document);
    QCOMPARE(read.has_value(), isReceiver);
    if (!read)
        return;
    QCOMPARE(read->friendlyName, QStringLiteral("Living room"));
    QCOMPARE(read->modelName, QStringLiteral("RX-S601D"));
    // The base URL comes from the vendor block, so it is found wherever the block stood in the
    // document.
    QCOMPARE(read->urlBase, QUrl(QStringLiteral("http://192.168.1.70:80/")));
}

namespace {

// <e a0="" a1="" …> with count attributes, the first namespaces of them
// namespace declarations.
QByteArray element(int count, int namespaces = 0)
{
    QByteArray start = "<e";
    // The number runs on across both kinds, so names don't repeat within one element: element(2,
    // 1) gives <e xmlns:n0="u" a1="u">. Namespace declarations count towards the total, and the
    // element is left open.
    for (int n = 0; n < count; ++n)
        start += (n < namespaces ? " xmlns:n" : " a") + QByteArray::number(n) + "=\"u\"";
    return start + '>';
}

} // namespace

void TestProtocol::documentLimits_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<QString>("refusal"); // what it says; empty: read

    // The end tag for one <e> is added here, so what is passed in has to leave one open. That is
    // why the rows that hide attributes in a comment or a processing instruction add a plain <e>
    // after it.
    const auto inRoot = [](const QByteArray &inside) {
        return "<?xml version=\"1.0\"?><YAMAHA_AV RC=\"0\">" + inside + "</e></YAMAHA_AV>";
    };
    const int room = 64 * 1024;
    QTest::newRow("64 attributes") << inRoot(element(64)) << room << QString();
    QTest::newRow("65 attributes")
        << inRoot(element(65)) << room << "an element has more than 64 attributes";
    QTest::newRow("16 namespace declarations") << inRoot(element(16, 16)) << room << QString();
    // With 17 attributes in all the limit of 64 is far off, and so is that of 32 declarations for
    // the whole document. Only the limit for one element can give this refusal.
    QTest::newRow("17 namespace declarations")
        << inRoot(element(17, 17)) << room << "an element has more than 16 namespace declarations";
    // A plain xmlns counts like one with a prefix: 16 declarations are allowed, and the one added
    // here makes 17.
    QTest::newRow("a default namespace among 17")
        << inRoot(element(16, 16).replace("<e", "<e xmlns=\"d\"")) << room
        << "an element has more than 16 namespace declarations";
    QTest::newRow("spaces around =")
        << inRoot(element(65).replace("=", " = ")) << room << "more than 64 attributes";
    // Each value becomes '>"', in single quotes. A scan that took the first > for the end of the
    // tag, or lost track of which quote is open, would count too few attributes.
    QTest::newRow("> and quotes in values")
        << inRoot(element(65).replace("\"u\"", "'>\"'")) << room << "more than 64 attributes";
    // In this row and the next two the 65 attributes are text, not markup. Counting them would
    // refuse harmless documents, so the scan has to skip over these sections whole.
    QTest::newRow("in a comment") << inRoot("<!-- " + element(65) + " --><e>") << room << QString();
    QTest::newRow("in character data")
        << inRoot("<e><![CDATA[" + element(65) + "]]>") << room << QString();
    QTest::newRow("in a processing instruction")
        << inRoot("<?pi " + element(65) + "?><e>") << room << QString();
    QTest::newRow("a document type declaration")
        << QByteArray("<!DOCTYPE r [<!ENTITY a \"aaaa\">]><r>&a;</r>") << room
        << "the document has a document type declaration";
    // Spread over the document: two elements of 16 each, then one more.
    QTest::newRow("32 namespace declarations in the document")
        << inRoot(element(16, 16) + "</e>" + element(16, 16)) << room << QString();
    // 16, 16 and 1 make 33, while no single element exceeds its own limit. The names n0 to n15
    // come back in the second element and count again, so the total is of declarations, not of
    // different names.
    QTest::newRow("33 namespace declarations in the document")
        << inRoot(element(16, 16) + "</e>" + element(16, 16) + "</e>" + element(1, 1)) << room
        << "the document has more than 32 namespace declarations";
    // The root, 30 nested elements and the empty one within make 32 levels, so a self-closing
    // element counts as a level too.
    QTest::newRow("32 deep") << inRoot(QByteArray("<e>").repeated(30) + "<e/>" +
                                       QByteArray("</e>").repeated(30))
                             << room << QString();
    // The root and 32 nested elements make 33. The last of the 32 end tags comes from inRoot.
    QTest::newRow("33 deep") << inRoot(QByteArray("<e>").repeated(32) +
                                       QByteArray("</e>").repeated(31))
                             << room << "the document nests elements more than 32 deep";
    // A document of nothing but spaces isn't XML, yet it isn't refused. This check looks at the
    // limits only, and whether the text can be parsed is left to the reader that follows.
    QTest::newRow("as large as its kind") << QByteArray(room, ' ') << room << QString();
    QTest::newRow("larger than its kind")
        << QByteArray(room + 1, ' ') << room << "the document is larger than 64 KiB";
}

// Documents that would hold Qt's XML reader for long are refused before it
// sees them.
void TestProtocol::documentLimits()
{
    QFETCH(QByteArray, document);
    QFETCH(int, maxSize);
    QFETCH(QString, refusal);
    QString said;
    // The maximum size is passed in, as each kind of document has its own.
    QCOMPARE(protocol::isRefused(QString::fromUtf8(document), maxSize, &said), !refusal.isEmpty());
    // Any string contains the empty one, so for documents that are to be accepted this line holds
    // in any case and the check above does the work.
    QVERIFY2(said.contains(refusal), qPrintable(said));
}

// Each reader refuses the documents that exceed the limits at the largest
// size of its kind, and every one of them larger than that; it reads the
// others, those in another encoding than UTF-8 as the UTF-8 they are not.
void TestProtocol::readersRefuseSlowDocuments()
{
    // documentLimits tests the check itself; this loop tests that every listed reader makes use of
    // it, with its own root element and its own size limit.
    for (const sim::DocumentReader &reader : sim::documentReaders()) {
        // The text as the window reads a reply.
        const auto refusal = [&](const QByteArray &document) {
            return reader.read(document, protocol::utf8UpToNul(document));
        };
        for (const sim::SlowDocument &slow :
             sim::slowDocuments(reader.rootStart, reader.rootEnd, reader.maxSize)) {
            // An empty text means the document was read. The two sides must differ: a document
            // over the limits needs a refusal, and one within them must not get one, so a reader
            // that refused everything would fail as well.
            QVERIFY2(refusal(slow.document).isEmpty() != slow.overLimits,
                     qPrintable(reader.name + QLatin1String(": ") + slow.kind +
                                QLatin1String(": ") + refusal(slow.document)));
        }
        const QByteArray larger =
            reader.rootStart + QByteArray(reader.maxSize, ' ') + reader.rootEnd;
        // The filling is plain spaces, which break no other limit, and the root tags push the
        // total past the maximum. The wording is checked too, so a refusal on other grounds
        // doesn't pass.
        QVERIFY2(refusal(larger).contains(QLatin1String("larger than")), qPrintable(reader.name));
    }
}

// Two kinds of characters are handled differently. Controls and line or paragraph separators each
// become a space, so the words around them stay apart. Direction controls are dropped without a
// trace, as they have no width of their own. Everything else stays.
void TestProtocol::singleLineText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain") << QStringLiteral("Living room") << QStringLiteral("Living room");
    // Nothing is escaped or stripped, so the result is plain text and has to be shown as such.
    QTest::newRow("markup is text")
        << QStringLiteral("<b>Bold</b> &amp;") << QStringLiteral("<b>Bold</b> &amp;");
    QTest::newRow("right to left")
        << QStringLiteral("\u05e1\u05dc\u05d5\u05df") << QStringLiteral("\u05e1\u05dc\u05d5\u05df");
    // Each character is replaced on its own: the line feed gives one space, the carriage return
    // and line feed give two. Runs of spaces are not joined.
    QTest::newRow("line breaks") << QStringLiteral("Living\nroom\r\n127.0.0.9")
                                 << QStringLiteral("Living room  127.0.0.9");
    QTest::newRow("C0 and C1") << QStringLiteral("a\tb\x01"
                                                 "c\x7f"
                                                 "d\u0085e\u009bf")
                               << QStringLiteral("a b c d e f");
    QTest::newRow("line and paragraph separators")
        << QStringLiteral("a\u2028b\u2029c") << QStringLiteral("a b c");
    // The override would make the text after it show from right to left, so a name could pass for
    // another. It goes together with the character that ends it, and the letters keep their stored
    // order.
    QTest::newRow("an override") << QStringLiteral("\u202eevil\u202c (RX-V685)")
                                 << QStringLiteral("evil (RX-V685)");
    QTest::newRow("marks, embeddings and isolates")
        << QStringLiteral("\u200ea\u200fb\u061cc\u202ad\u202be\u202df\u2066g\u2067h\u2068i\u2069")
        << QStringLiteral("abcdefghi");
}

void TestProtocol::singleLineText()
{
    QFETCH(QString, text);
    QFETCH(QString, line);
    QCOMPARE(zonedial::singleLineText(text), line);
}

void TestProtocol::receiverEntryText()
{
    FoundReceiver receiver{QStringLiteral("192.168.1.70"), QStringLiteral("Living room"),
                           QStringLiteral("RX-S601D")};
    QCOMPARE(zonedial::receiverEntryText(receiver),
             QStringLiteral("192.168.1.70  Living room (RX-S601D)"));
    // Without a name the model takes its place and loses its brackets, so the entry has no gap and
    // no empty part.
    receiver.name.clear();
    QCOMPARE(zonedial::receiverEntryText(receiver), QStringLiteral("192.168.1.70  RX-S601D"));
}

// No application object is created, so what is tested here must not need one, nor an event loop.
// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_APPLESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
