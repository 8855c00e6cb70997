// The look, as the window system shows it: screenshots of a real window,
// under Xvfb on X11 and under Wine on Windows, checked for the colours of the
// style sheet and the green accent.
#include "testsupport.h"
#include "toolkitsetup.h"

#include <QDial>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace zonedial;

namespace {

const QRgb background = qRgb(0x40, 0x40, 0x40);
const QRgb offWhite = qRgb(0xed, 0xf2, 0xf4);
const QRgb blue = qRgb(0x00, 0x77, 0xfd);
const QRgb green = qRgb(0x24, 0xe8, 0x95);

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QString hex(QRgb colour) { return QColor(colour).name(); }

// The screen's scale this run expects: QT_SCALE_FACTOR, or the density the
// X server's resources give (tests/with-xvfb.sh) against the standard 96.
qreal expectedScale()
{
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        return qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
    if (qEnvironmentVariableIsSet("ZONEDIAL_XFT_DPI"))
        return qEnvironmentVariableIntValue("ZONEDIAL_XFT_DPI") / 96.0;
    return 1.0;
}

} // namespace

class TestLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sameLayoutAtAnyScale();
    void scaledAsAWhole();
    void clicksLandWhereDrawn();
    void darkPanel();
    void hoverFrames_data();
    void hoverFrames();
    void litWhileOn();
    void plainWhileOff();
    void textInTheDialogFace();
    void keyboardFocusIsVisible_data();
    void keyboardFocusIsVisible();
    void panelStaysPut_data();
    void panelStaysPut();
    void offLooksOff();
    void unansweredFrame();
    void tooltipsReadable_data();
    void tooltipsReadable();
    void readoutCentred();

private:
    void start(bool on);
    // Starts the window against a receiver that refuses every connection,
    // and waits until the panel says so.
    void startUnanswered();
    // Where each control of the panel is, in the window.
    QHash<QString, QRect> controlPlaces() const;
    // What the X server shows of a widget.
    QImage shown(const QWidget *widget) const;
    // Puts the pointer on the middle of a widget, as a user's hand does.
    void pointAt(QWidget *widget);
    // The highest contrast any pixel inside the button's frame has with
    // the button's face (its most common colour).
    double captionContrast(const QWidget *button) const;
    static double textContrast(const QImage &image, int inset);
    // What the X server shows of the window.
    QImage screenshot() const;
    // What it shows once it has stopped changing, the last refresh drawn:
    // Wine paints a while after the change.
    QImage settled() const;
    QRgb pixel(const QWidget *widget, QPoint at) const;
    // Whether that logical pixel shows the colour: exactly at a whole scale;
    // at a fractional one an edge a logical pixel wide shares its device
    // pixels with its neighbours, and is only near it.
    bool shows(const QWidget *widget, QPoint at, QRgb colour) const;
    int pixelsNear(const QWidget *widget, QRgb colour, int tolerance) const;
    // The share of the widget's pixels near colour. The style shades button
    // faces and the dial's knob from their background colour, so a face is
    // only near it, not equal to it.
    double share(const QWidget *widget, QRgb colour, int tolerance) const
    {
        const qreal ratio = window->devicePixelRatioF();
        return pixelsNear(widget, colour, tolerance) /
               (widget->width() * widget->height() * ratio * ratio);
    }
    template <typename Widget = QWidget>
    Widget *find(const char *name) const
    {
        return window->findChild<Widget *>(QLatin1String(name));
    }

    std::unique_ptr<TemporarySettings> settings;
    std::unique_ptr<SimulatedReceiver> receiver;
    std::unique_ptr<MainWindow> window;
};

void TestLook::initTestCase()
{
    // A real window system: X11 (under tests/with-xvfb.sh, say) or Windows.
    const QString platform = QGuiApplication::platformName();
    QVERIFY2(platform == QLatin1String("xcb") || platform == QLatin1String("windows"),
             qPrintable(platform));
}

void TestLook::init()
{
    settings = std::make_unique<TemporarySettings>();
    settings->write(QStringLiteral("av_address"), SimulatedReceiver::receiverHost);
    settings->write(QStringLiteral("pos"), QPoint(40, 40));
    receiver = std::make_unique<SimulatedReceiver>();
    QVERIFY(receiver->isListening());
    // Park the pointer away from the window so that nothing is hovered.
    QCursor::setPos(1000, 700);
}

void TestLook::cleanup()
{
    window.reset();
    receiver.reset();
    settings.reset();
}

void TestLook::start(bool on)
{
    receiver->simulator.setState({on, -455, QStringLiteral("HDMI2")});
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_COMPARE(receiver->simulator.requests().size(), requestsAtStart);
    QTRY_COMPARE(find<QLabel>("lbl_volume")->text(), QStringLiteral("-455"));
    QTRY_COMPARE(find<QPushButton>("btn_onoff")->text(),
                 on ? QStringLiteral("On") : QStringLiteral("Off"));
    QTRY_VERIFY(TestAccess::idle(*window));
    settled();
}

void TestLook::startUnanswered()
{
    QVERIFY(receiver->simulator.setRefusing(true));
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_VERIFY(find("txt_address")->toolTip().startsWith(QLatin1String("No answer from")));
    settled();
}

QHash<QString, QRect> TestLook::controlPlaces() const
{
    QHash<QString, QRect> places;
    for (const char *name :
         {"btn_onoff", "label", "txt_address", "groupBox", "btn_hdmi1", "btn_hdmi2", "btn_hdmi3",
          "btn_spotify", "btn_airplay", "btn_audioin", "dial", "lbl_volume"}) {
        const QWidget *control = find(name);
        places.insert(QLatin1String(name),
                      QRect(control->mapTo(window.get(), QPoint(0, 0)), control->size()));
    }
    return places;
}

QImage TestLook::shown(const QWidget *widget) const
{
    const qreal ratio = window->devicePixelRatioF();
    return screenshot().copy(
        QRect(widget->mapTo(window.get(), QPoint(0, 0)) * ratio, widget->size() * ratio));
}

void TestLook::pointAt(QWidget *widget)
{
    const QPoint centre(widget->width() / 2, widget->height() / 2);
    const QPoint global = widget->mapToGlobal(centre);
    QCursor::setPos(global);
    QTRY_VERIFY_WITH_TIMEOUT(widget->underMouse(), settleMs);
    // A push button draws itself hovered once the pointer moves within it;
    // Wine reports no move for a pointer a program put there itself.
    QMouseEvent move(QEvent::MouseMove, centre, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

double TestLook::captionContrast(const QWidget *button) const
{
    return textContrast(shown(button), int(std::ceil(3 * window->devicePixelRatioF())));
}

double TestLook::textContrast(const QImage &image, int inset)
{
    const QRect inside = image.rect().adjusted(inset, inset, -inset, -inset);
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb face = 0;
    for (auto count = counts.cbegin(); count != counts.cend(); ++count) {
        if (count.value() > counts.value(face))
            face = count.key();
    }
    double highest = 1.0;
    for (auto count = counts.cbegin(); count != counts.cend(); ++count)
        highest = std::max(highest, contrast(count.key(), face));
    return highest;
}

QImage TestLook::screenshot() const
{
    return window->screen()
        ->grabWindow(window->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage TestLook::settled() const
{
    QImage last = screenshot();
    for (int look = 0; look < 30; ++look) {
        QTest::qWait(100);
        const QImage next = screenshot();
        if (next == last)
            break;
        last = next;
    }
    return last;
}

// Screenshots are in device pixels; widgets are placed in logical ones. At a
// fractional scale a logical pixel's edges share device pixels with its
// neighbours, so it is read at its centre.
QRgb TestLook::pixel(const QWidget *widget, QPoint at) const
{
    const QPointF centre = (QPointF(widget->mapTo(window.get(), at)) + QPointF(0.5, 0.5)) *
                           window->devicePixelRatioF();
    return screenshot().pixel(int(centre.x()), int(centre.y())) | 0xff000000;
}

bool TestLook::shows(const QWidget *widget, QPoint at, QRgb colour) const
{
    const qreal ratio = window->devicePixelRatioF();
    const QRgb shown = pixel(widget, at);
    const bool whole = ratio == std::floor(ratio);
    if (whole ? shown == colour : near(shown, colour, 64))
        return true;
    qWarning("%s at %d,%d shows %s (looking for %s)", qPrintable(widget->objectName()), at.x(),
             at.y(), qPrintable(hex(shown)), qPrintable(hex(colour)));
    return false;
}

int TestLook::pixelsNear(const QWidget *widget, QRgb colour, int tolerance) const
{
    const QImage image = screenshot();
    const qreal ratio = window->devicePixelRatioF();
    const QRect area(widget->mapTo(window.get(), QPoint(0, 0)) * ratio, widget->size() * ratio);
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += near(image.pixel(x, y), colour, tolerance) ? 1 : 0;
    }
    return count;
}

void TestLook::sameLayoutAtAnyScale()
{
    // Run as it is, at QT_SCALE_FACTOR=2, and at 120, 144 and 192 DPI.
    const qreal scale = expectedScale();
    start(false);
    QCOMPARE(window->devicePixelRatioF(), scale);
    QCOMPARE(window->size(), QSize(359, 170));
    const QSize shown = screenshot().size();
    const QSize wanted = QSizeF(QSizeF(359, 170) * scale).toSize();
    QVERIFY2(std::abs(shown.width() - wanted.width()) <= 1 &&
                 std::abs(shown.height() - wanted.height()) <= 1,
             qPrintable(QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height())));
    QCOMPARE(find("btn_airplay")->geometry(), QRect(110, 60, 80, 21));
    const QRect dial(find("dial")->mapTo(window.get(), QPoint(0, 0)), find("dial")->size());
    QVERIFY2(QRect(180, 30, 180, 120).contains(dial.center()),
             "the dial stands right of the inputs");
    // Text scales with the panel, not by itself: each caption still fits.
    for (const QPushButton *button : window->findChildren<QPushButton *>()) {
        const int width = QFontMetrics(button->font()).horizontalAdvance(button->text());
        QVERIFY2(width < button->width() - 4, qPrintable(button->objectName()));
    }
}

// The panel at any density is the standard one enlarged: the screenshot at
// 96 DPI (kept by that run in ZONEDIAL_LOOK_REFERENCE), scaled to this
// run's size, differs from this one only by the finer edges of text and
// curves.
void TestLook::scaledAsAWhole()
{
    const QString reference = qEnvironmentVariable("ZONEDIAL_LOOK_REFERENCE");
    if (reference.isEmpty())
        QSKIP("no reference look given");
    start(true);
    const QImage shown = screenshot();
    if (expectedScale() == 1.0) {
        QVERIFY(shown.save(reference, "PNG"));
        return;
    }
    const QImage standard(reference);
    QVERIFY2(!standard.isNull(), "the look at 96 DPI was not kept");
    const QImage enlarged =
        standard.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    qint64 difference = 0;
    int unlike = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb a = shown.pixel(x, y), b = enlarged.pixel(x, y);
            const int d = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                          std::abs(qBlue(a) - qBlue(b));
            difference += d;
            unlike += d > 3 * 64 ? 1 : 0;
        }
    }
    const double pixels = double(shown.width()) * shown.height();
    const QString found = QStringLiteral("mean difference %1 per pixel, %2 % far off")
                              .arg(difference / pixels, 0, 'f', 1)
                              .arg(100.0 * unlike / pixels, 0, 'f', 1);
    qInfo("%s", qPrintable(found));
    QVERIFY2(difference / pixels < 24 && unlike < pixels * 0.05, qPrintable(found));
}

// A real click of the X server's pointer, at the device pixel where the
// button is drawn, presses that button.
void TestLook::clicksLandWhereDrawn()
{
#ifdef Q_OS_WIN
    QSKIP("under Wine the packages' check clicks the installed remote at each density");
#endif
    start(true);
    const qreal scale = window->devicePixelRatioF();
    const QWidget *button = find("btn_hdmi1");
    const QPoint centre =
        button->mapToGlobal(QPoint(button->width() / 2, button->height() / 2)) * scale;
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("mousemove"), QString::number(centre.x()),
                                QString::number(centre.y()), QStringLiteral("click"),
                                QStringLiteral("1")}),
             0);
    QTRY_COMPARE(receiver->simulator.state().input, QStringLiteral("HDMI1"));
}

void TestLook::darkPanel()
{
    start(false);
    // The margin around the grid is the window's own background.
    QCOMPARE(hex(pixel(window.get(), QPoint(3, 3))), hex(background));
    QCOMPARE(hex(pixel(window.get(), QPoint(355, 166))), hex(background));

    // Off-white texts.
    QVERIFY(pixelsNear(find("label"), offWhite, 40) >= 8);
    QVERIFY(pixelsNear(find("btn_onoff"), offWhite, 40) >= 8);
    QVERIFY(pixelsNear(find("groupBox"), offWhite, 40) >= 8);

    // Blue frames: the address field and the input group.
    const QWidget *address = find("txt_address");
    QVERIFY(shows(address, QPoint(0, address->height() / 2), blue));
    QVERIFY(shows(address, QPoint(address->width() / 2, address->height() - 1), blue));
    const QWidget *group = find("groupBox");
    QVERIFY(shows(group, QPoint(0, group->height() / 2), blue));
    QVERIFY(shows(group, QPoint(group->width() / 2, group->height() - 1), blue));
    // Field and buttons are dark inside.
    QCOMPARE(hex(pixel(address, QPoint(3, 3))), hex(background));
    QVERIFY(share(find("btn_hdmi1"), background, 40) > 0.6);
    QVERIFY(share(find("btn_onoff"), background, 40) > 0.6);
}

void TestLook::hoverFrames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRgb>("frame");
    QTest::newRow("push button") << "btn_onoff" << blue;
    QTest::newRow("address field") << "txt_address" << offWhite;
    QTest::newRow("volume readout") << "lbl_volume" << blue;
}

void TestLook::hoverFrames()
{
    QFETCH(QString, name);
    QFETCH(QRgb, frame);
    start(true);
    auto *widget = window->findChild<QWidget *>(name);
    const QPoint edge(0, widget->height() / 2);
    if (name != QLatin1String("txt_address")) // the field is framed all the time
        QVERIFY(!shows(widget, edge, frame));

    pointAt(widget);
    QTRY_VERIFY(shows(widget, edge, frame));
    QTRY_VERIFY(shows(widget, QPoint(widget->width() - 1, widget->height() / 2), frame));
}

void TestLook::litWhileOn()
{
    start(true);
    QVERIFY(share(find("btn_onoff"), green, 90) > 0.6);
    QVERIFY(share(find("btn_hdmi2"), green, 90) > 0.6);
    QCOMPARE(share(find("btn_hdmi1"), green, 90), 0.0);
    QVERIFY(share(find("btn_hdmi1"), background, 40) > 0.6);
    QVERIFY(share(find("dial"), green, 90) > 0.25);
    QVERIFY(pixelsNear(find("lbl_volume"), green, 40) >= 8);
    QCOMPARE(pixelsNear(find("lbl_volume"), offWhite, 40), 0);
}

void TestLook::plainWhileOff()
{
    start(false);
    const QImage image = screenshot();
    int greenPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            greenPixels += near(image.pixel(x, y), green, 90) ? 1 : 0;
    }
    QCOMPARE(greenPixels, 0);
    QVERIFY(share(find("btn_onoff"), background, 40) > 0.6);
}

void TestLook::textInTheDialogFace()
{
#ifdef Q_OS_WIN
    // Windows draws dialogs in "MS Shell Dlg 2", its name for Tahoma. Where
    // that is missing the toolkit takes the first face it finds, which can be
    // a serif or a math face with tall lines that push the panel's rows apart.
    start(false);
    const QFont font = find("btn_onoff")->font();
    QCOMPARE(font.family(), QStringLiteral("MS Shell Dlg 2"));
    QCOMPARE(QFontInfo(font).family(), font.family());
#else
    QSKIP("the dialog face is Windows'");
#endif
}

void TestLook::keyboardFocusIsVisible_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("grey button") << "btn_hdmi1";
    QTest::newRow("green button") << "btn_hdmi2";
    QTest::newRow("dial") << "dial";
    QTest::newRow("address field") << "txt_address";
}

void TestLook::keyboardFocusIsVisible()
{
    QFETCH(QString, name);
#ifdef Q_OS_WIN
    // Under Wine, with the other suites running, the window's focus and its
    // repaints come seconds late, or not at all within a minute. The ring is
    // the same code on every platform, and is measured on X11.
    QSKIP("focus and repaints under Wine on a busy machine are too late to measure");
#endif
    QApplication::setCursorFlashTime(0); // a steady text cursor, for comparing pictures
    start(true);
    window->activateWindow(); // no window manager does it here
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto *control = window->findChild<QWidget *>(name);
    auto *power = window->findChild<QWidget *>(QStringLiteral("btn_onoff"));
    const qreal ratio = window->devicePixelRatioF();
    const QRect area(control->mapTo(window.get(), QPoint(0, 0)) * ratio, control->size() * ratio);
    const auto focusBy = [&](Qt::FocusReason reason) {
        power->setFocus(Qt::MouseFocusReason);
        control->setFocus(reason);
        // Tabbed into, a field selects its text and puts its cursor at the
        // end; for comparing pictures it is put back where it was.
        if (auto *field = qobject_cast<QLineEdit *>(control))
            field->setCursorPosition(0);
        control->repaint();
        return control->hasFocus();
    };

    // Focused by a click, the control looks as it always has.
    QTRY_VERIFY(focusBy(Qt::MouseFocusReason));
    const QImage clicked = settled();

    // Focused by the keyboard, it has a ring within its own edges: at least
    // a whole ring of device pixels at 3:1 against the look before.
    QTRY_VERIFY(focusBy(Qt::TabFocusReason));
    const int perimeter = 2 * (area.width() + area.height()) - 4;
    QString found;
    const auto ringShown = [&] {
        const QImage tabbed = settled();
        int changed = 0;
        int strong = 0;
        for (int y = 0; y < clicked.height(); ++y) {
            for (int x = 0; x < clicked.width(); ++x) {
                const QRgb before = clicked.pixel(x, y);
                const QRgb after = tabbed.pixel(x, y);
                if (before == after)
                    continue;
                if (!area.contains(x, y)) {
                    found = QStringLiteral("a pixel outside the control changed at %1,%2")
                                .arg(x)
                                .arg(y);
                    return false;
                }
                ++changed;
                strong += contrast(before, after) >= 3.0 ? 1 : 0;
            }
        }
        found = QStringLiteral("%1 of %2 changed pixels at 3:1; the ring needs %3")
                    .arg(strong)
                    .arg(changed)
                    .arg(perimeter);
        return strong >= perimeter;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(ringShown(), qPrintable(found), 10000);

    // Focused by a click again, the ring is gone.
    QTRY_VERIFY(focusBy(Qt::MouseFocusReason));
    QTRY_VERIFY_WITH_TIMEOUT(settled() == clicked, 10000);
}

void TestLook::panelStaysPut_data()
{
    QTest::addColumn<bool>("on");        // the receiver, at start
    QTest::addColumn<bool>("answering"); // false: it refuses every connection
    QTest::addColumn<int>("clicks");     // on the power button, with the pointer on it
    QTest::newRow("fresh start, on") << true << true << 0;
    QTest::newRow("not answering") << false << false << 0;
    QTest::newRow("clicked on") << false << true << 1;
    QTest::newRow("clicked on, then to standby") << false << true << 2;
    QTest::newRow("clicked to standby") << true << true << 1;
    QTest::newRow("clicked while not answering") << false << false << 1;
}

// Every control keeps the place and size a fresh start in standby gives it,
// whatever the receiver is and however the power button was clicked; and
// in standby after clicks the power button looks as it did then.
void TestLook::panelStaysPut()
{
    QFETCH(bool, on);
    QFETCH(bool, answering);
    QFETCH(int, clicks);

    start(false);
    const QHash<QString, QRect> places = controlPlaces();
    const QImage standbyPower = shown(find("btn_onoff"));
    window.reset();
    receiver->simulator.clearRequests();

    if (answering)
        start(on);
    else
        startUnanswered();
    auto *power = find<QPushButton>("btn_onoff");
    const auto moved = [&] {
        const QHash<QString, QRect> now = controlPlaces();
        QStringList names;
        for (auto place = places.cbegin(); place != places.cend(); ++place) {
            if (now.value(place.key()) != place.value())
                names.append(place.key());
        }
        return names.join(QLatin1Char(' '));
    };
    for (int click = 0; click < clicks; ++click) {
        pointAt(power);
        const int sent = int(receiver->simulator.requests().size());
        QTest::mouseClick(power, Qt::LeftButton, Qt::NoModifier,
                          QPoint(power->width() / 2, power->height() / 2));
        if (answering)
            QTRY_VERIFY(receiver->simulator.requests().size() > sent);
        settled();
        QVERIFY2(moved().isEmpty(), qPrintable(moved()));
    }
    QCursor::setPos(1000, 700);
    QTRY_VERIFY_WITH_TIMEOUT(!power->underMouse(), settleMs);
    QVERIFY2(moved().isEmpty(), qPrintable(moved()));
    if (answering && power->text() == QLatin1String("Off"))
        QTRY_VERIFY_WITH_TIMEOUT(shown(power) == standbyPower, settleMs);
}

// While the receiver is off the inputs look it: their captions dimmed to at
// most 4.5:1 against their faces, where they are at least 6:1 while it is on.
void TestLook::offLooksOff()
{
    start(false);
    for (const char *name : {"btn_hdmi1", "btn_hdmi2", "btn_hdmi3", "btn_spotify", "btn_airplay",
                             "btn_audioin", "lbl_volume"})
        QVERIFY2(captionContrast(find(name)) <= 4.5,
                 qPrintable(QStringLiteral("%1: %2")
                                .arg(QLatin1String(name))
                                .arg(captionContrast(find(name)))));
    window.reset();
    receiver->simulator.clearRequests();
    start(true);
    for (const char *name :
         {"btn_hdmi1", "btn_hdmi3", "btn_spotify", "btn_airplay", "btn_audioin", "lbl_volume"})
        QVERIFY2(captionContrast(find(name)) >= 6.0,
                 qPrintable(QStringLiteral("%1: %2")
                                .arg(QLatin1String(name))
                                .arg(captionContrast(find(name)))));
}

// Where the receiver does not answer, the address field's frame is a warning
// colour, also under the pointer.
void TestLook::unansweredFrame()
{
    startUnanswered();
    auto *field = find("txt_address");
    const QPoint edge(0, field->height() / 2);
    const auto warned = [&] {
        const QRgb frame = pixel(field, edge);
        return !near(frame, blue, 40) && !near(frame, offWhite, 40) &&
               contrast(frame, background) >= 3.0;
    };
    QVERIFY2(warned(), qPrintable(hex(pixel(field, edge))));
    pointAt(field);
    settled();
    QVERIFY2(warned(), qPrintable(hex(pixel(field, edge))));
}

void TestLook::tooltipsReadable_data()
{
    QTest::addColumn<bool>("answering");
    QTest::addColumn<QString>("control");
    QTest::newRow("readout, lit") << true << "lbl_volume";
    QTest::newRow("address, not answering") << false << "txt_address";
}

// A tooltip as the user sees it, in its own window: its text against its
// face, whatever the widget that shows it.
void TestLook::tooltipsReadable()
{
    QFETCH(bool, answering);
    QFETCH(QString, control);
    if (answering)
        start(true);
    else
        startUnanswered();
    auto *widget = window->findChild<QWidget *>(control);
    QVERIFY(!widget->toolTip().isEmpty());
    // Shown as for a pointer that rests on the widget.
    const QPoint onWidget = widget->mapToGlobal(widget->rect().center());
    QCursor::setPos(onWidget);
    QToolTip::showText(onWidget, widget->toolTip(), widget);
    QWidget *tip = nullptr;
    QTRY_VERIFY((tip = [] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->inherits("QTipLabel") && top->isVisible())
                return top;
        }
        return static_cast<QWidget *>(nullptr);
    }()));
    // The tooltip as it paints itself, in its own style.
    const double shown =
        textContrast(tip->grab().toImage(), int(std::ceil(2 * tip->devicePixelRatioF())));
    QVERIFY2(shown >= 4.5, qPrintable(QString::number(shown)));
    QToolTip::hideText();
}

// The digits sit in the middle of the readout's frame: as much room above
// their ink as below, to a device pixel.
void TestLook::readoutCentred()
{
    start(true);
    auto *readout = find<QLabel>("lbl_volume");
    const qreal ratio = window->devicePixelRatioF();
    const QImage image = shown(readout);
    const int frame = int(std::ceil(readout->frameWidth() * ratio));
    const QRgb face = image.pixel(image.width() / 2, frame + 1);
    int top = -1;
    int bottom = -1;
    for (int y = frame; y < image.height() - frame; ++y) {
        for (int x = frame; x < image.width() - frame; ++x) {
            if (contrast(image.pixel(x, y), face) > 2.0) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    }
    QVERIFY(top >= 0);
    const int above = top - frame;
    const int below = image.height() - frame - 1 - bottom;
    QVERIFY2(std::abs(above - below) <= 1,
             qPrintable(QStringLiteral("%1 px above the digits, %2 below, at %3 device pixels "
                                       "a pixel")
                            .arg(above)
                            .arg(below)
                            .arg(ratio)));
}

// As the program starts: the toolkit prepared before the application exists.
int main(int argc, char *argv[])
{
    zonedial::prepareToolkit();
    QApplication app(argc, argv);
    TestLook test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_look.moc"
