// The receiver protocol's pure parts: documents, URL, volume rounding, reading
// replies, and where the window opens.
#include "placement.h"
#include "receiverprotocol.h"

#include <QUrl>
#include <QtTest>

using namespace zonedial;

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
    void utf8UpToNul();
    void readStatus_data();
    void readStatus();
    void visiblePosition_data();
    void visiblePosition();
    void knowsWindowPositions_data();
    void knowsWindowPositions();
};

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
    for (const char *input : {"HDMI1", "HDMI2", "HDMI3", "Spotify", "IPOD", "AUDIO"}) {
        const QString expected = QStringLiteral("<YAMAHA_AV cmd=\"PUT\"><Main_Zone><Input>"
                                                "<Input_Sel>%1</Input_Sel></Input></Main_Zone>"
                                                "</YAMAHA_AV>")
                                     .arg(QLatin1String(input));
        QTest::newRow(input) << protocol::inputCommand(QLatin1String(input)) << expected
                             << int(expected.size());
    }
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
    QCOMPARE(document.toUtf8().size(), contentLength);
}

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
    QTest::newRow("a port of its own") << "192.168.1.40:8080"
                                       << "" << false;
}

void TestProtocol::controlUrl()
{
    QFETCH(QString, address);
    QFETCH(QString, url);
    QFETCH(bool, valid);

    const QUrl result = protocol::controlUrl(address);
    QCOMPARE(result.isValid() && !result.host().isEmpty(), valid);
    if (valid) {
        QCOMPARE(result.toString(), url);
        QCOMPARE(result.port(), 80);
    }
}

void TestProtocol::roundVolume_data()
{
    QTest::addColumn<int>("dial");
    QTest::addColumn<int>("kept");
    const QVector<QPair<int, int>> cases = {{-400, -400}, {-401, -400}, {-404, -400}, {-405, -405},
                                            {-406, -400}, {-409, -400}, {-410, -410}, {-805, -805},
                                            {-201, -200}, {-455, -455}, {-456, -450}, {-452, -450}};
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
    QCOMPARE(protocol::utf8UpToNul(QByteArray("On\0<Power_Control>", 19)), QStringLiteral("On"));
    QCOMPARE(protocol::utf8UpToNul(QByteArray()), QString());
}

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
    QTest::newRow("power Off") << "<Power_Control><Power>Off</Power></Power_Control>"
                               << QVariant(false) << none << none;
    QTest::newRow("power Standby is off")
        << "<Main_Zone><Power_Control><Power>Standby</Power></Power_Control></Main_Zone>"
        << QVariant(false) << none << none;
    QTest::newRow("power in other words is ignored")
        << "<Power_Control><Power>on</Power></Power_Control>" << none << none << none;
    QTest::newRow("volume -455")
        << "<YAMAHA_AV rsp=\"GET\" RC=\"0\"><Main_Zone><Volume><Lvl><Val>-455</Val><Exp>1</Exp>"
           "<Unit>dB</Unit></Lvl></Volume></Main_Zone></YAMAHA_AV>"
        << none << QVariant(-455) << none;
    QTest::newRow("volume letters give 0")
        << "<Volume><Lvl><Val>loud</Val><Exp>1</Exp>" << none << QVariant(0) << none;
    QTest::newRow("volume too large for an int gives 0")
        << "<Volume><Lvl><Val>99999999999</Val>" << none << QVariant(0) << none;
    QTest::newRow("input HDMI2")
        << "<YAMAHA_AV rsp=\"GET\" RC=\"0\"><Main_Zone><Input><Input_Sel>HDMI2</Input_Sel>"
           "</Input></Main_Zone></YAMAHA_AV>"
        << none << none << QVariant(QStringLiteral("HDMI2"));
    QTest::newRow("input kept as spelt") << "<Input><Input_Sel>NET RADIO</Input_Sel>" << none
                                         << none << QVariant(QStringLiteral("NET RADIO"));
    QTest::newRow("empty items are not found")
        << "<Power_Control><Power></Power></Power_Control><Volume><Lvl><Val></Val>"
           "<Input><Input_Sel></Input_Sel>"
        << none << none << none;
    QTest::newRow("a change's reply carries nothing")
        << "<YAMAHA_AV rsp=\"PUT\" RC=\"0\"><Main_Zone><Volume><Lvl></Lvl></Volume></Main_Zone>"
           "</YAMAHA_AV>"
        << none << none << none;
    QTest::newRow("items split over lines are not found")
        << "<Power_Control><Power>O\nn</Power></Power_Control>" << none << none << none;
    QTest::newRow("empty") << "" << none << none << none;
    QTest::newRow("not XML") << "\x01\x02 garbage <<>>" << none << none << none;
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
    QTest::newRow("title bar at the bottom row") << QPoint(100, 1079) << QPoint(100, 1079);
    QTest::newRow("title bar behind the panel") << QPoint(0, 0) << centred;
    QTest::newRow("title bar above the screen") << QPoint(-3, -30) << centred;
    QTest::newRow("title bar above the second screen") << QPoint(2100, -1) << centred;
    QTest::newRow("below the screens") << QPoint(100, 1080) << centred;
    QTest::newRow("right of the screens") << QPoint(3200, 100) << centred;
    QTest::newRow("far away") << QPoint(5000, 5000) << centred;
    QTest::newRow("screen that was removed") << QPoint(-1500, 100) << centred;
}

void TestProtocol::visiblePosition()
{
    QFETCH(QPoint, stored);
    QFETCH(QPoint, placed);
    const QRect primaryAvailable(0, 30, 1920, 1050);
    const QVector<QRect> availableAreas = {primaryAvailable, QRect(1920, 0, 1280, 1024)};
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
    QTest::newRow("Wayland with EGL") << QStringLiteral("wayland-egl") << false;
}

void TestProtocol::knowsWindowPositions()
{
    QFETCH(QString, platform);
    QFETCH(bool, knows);
    QCOMPARE(zonedial::knowsWindowPositions(platform), knows);
}

QTEST_APPLESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
