// The window as it starts: the panel's form, its fixed size, the settings it
// restores and records, and its compiled-in look.
#include "testsupport.h"

#include <QAccessible>
#include <QDial>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResource>
#include <QScreen>
#include <QtTest>

#include <memory>

using namespace zonedial;

namespace {

// Finds a child of the window by type and object name. A miss ends the whole test program through
// qFatal(), since QVERIFY only returns from a void function and this one has to return a pointer.
// Callers can therefore use the result unchecked.
template <typename Widget>
Widget *widget(const MainWindow &window, const char *name)
{
    // The search goes through all descendants, so the buttons inside the group box are found as
    // well. A widget with the right name but another type counts as not found.
    auto *found = window.findChild<Widget *>(QLatin1String(name));
    if (!found)
        qFatal("no widget %s", name);
    return found;
}

} // namespace

// Each test builds its own MainWindow over an empty settings store. Tests of stored values write
// them before they construct the window, and those that check what was saved let the window go out
// of scope before they read the store.
class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void initialPanel();
    void gridCells_data();
    void gridCells();
    void inputButtons_data();
    void inputButtons();
    void tabOrderFollowsThePanel();
    void sizeIsFixed();
    void timersAndPolling();
    void placementSurvivesRestart();
    void placement_data();
    void placement();
    void storedAddressIsRestored();
    void settingsAreUtf8_data();
    void settingsAreUtf8();
    void styleSheetIsCompiledIn();
    void windowIcon();
    void accessibleNames_data();
    void accessibleNames();

private:
    // Lives for one test function or one data row: made in init(), dropped in cleanup().
    std::unique_ptr<TemporarySettings> settings;
};

// QtTest calls this before every test function and again before every data row, so a position
// stored by one row of placement() can't reach the next. If the check fails, QtTest skips the test
// function itself.
void TestWindow::init()
{
    settings = std::make_unique<TemporarySettings>();
    QVERIFY(settings->isValid());
}

// Runs once the test function has returned. Its local windows are destroyed by then, so whatever
// they save on the way out still finds the store in place.
void TestWindow::cleanup() { settings.reset(); }

// Checks the panel as the constructor leaves it: the window is never shown and no address is
// stored.
void TestWindow::initialPanel()
{
    const MainWindow window;
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("zonedial"));
    QCOMPARE(window.contextMenuPolicy(), Qt::NoContextMenu);
    QVERIFY(!window.autoFillBackground());
    QVERIFY(!window.menuWidget());
    QCOMPARE(window.centralWidget()->objectName(), QStringLiteral("centralWidget"));

    const auto *power = widget<QPushButton>(window, "btn_onoff");
    QCOMPARE(power->text(), QStringLiteral("On"));
    // This is the button's own style sheet only. The general look is set on the window, as
    // styleSheetIsCompiledIn() checks, and doesn't show up here.
    QCOMPARE(power->styleSheet(), QString());
    QCOMPARE(widget<QLabel>(window, "label")->text(), QStringLiteral("Address:"));

    const auto *dial = widget<QDial>(window, "dial");
    // The range spans 605 units, which is 121 steps of 5. A page step equals a single step, so the
    // page keys move the dial no faster than the arrow keys.
    QCOMPARE(dial->minimum(), -805);
    QCOMPARE(dial->maximum(), -200);
    QCOMPARE(dial->singleStep(), 5);
    QCOMPARE(dial->pageStep(), 5);
    QCOMPARE(dial->value(), -400);
    QCOMPARE(dial->orientation(), Qt::Vertical);
    QVERIFY(dial->notchesVisible());
    QCOMPARE(dial->notchTarget(), 10.0);
    QVERIFY(!dial->wrapping());

    const auto *readout = widget<QLabel>(window, "lbl_volume");
    // The readout shows the dial's plain value, -400, with no unit or decimal point.
    QCOMPARE(readout->text(), QStringLiteral("-400"));
    // QFont::family() gives the family that was asked for, so this holds on a machine without that
    // font too.
    QCOMPARE(readout->font().family(), QStringLiteral("Source Code Pro Medium"));
    QCOMPARE(readout->font().pointSize(), 16);
    QCOMPARE(readout->frameShape(), QFrame::StyledPanel);
    QCOMPARE(readout->frameShadow(), QFrame::Sunken);
    QCOMPARE(readout->alignment(), Qt::AlignCenter);

    const auto *address = widget<QLineEdit>(window, "txt_address");
    QCOMPARE(address->alignment(), Qt::AlignCenter);
    QCOMPARE(address->text(), QString()); // nothing stored yet

    const auto *group = widget<QGroupBox>(window, "groupBox");
    QCOMPARE(group->title(), QStringLiteral("Input"));
    QCOMPARE(group->alignment(), Qt::AlignHCenter | Qt::AlignBottom);
    QVERIFY(!group->isFlat());

    // Before any reply every control is usable.
    for (const QWidget *child : window.centralWidget()->findChildren<QWidget *>())
        QVERIFY2(child->isEnabled(), qPrintable(child->objectName()));
}

// The group box, for example, starts at column 0, row 2 and spans three columns and two rows. It
// thus stands beside both the dial in row 2 and the readout in row 3, which share column 4.
void TestWindow::gridCells_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("cell"); // column, row, column span, row span
    QTest::newRow("groupBox") << "groupBox" << QRect(0, 2, 3, 2);
    QTest::newRow("label") << "label" << QRect(2, 1, 1, 1);
    QTest::newRow("dial") << "dial" << QRect(4, 2, 1, 1);
    QTest::newRow("btn_onoff") << "btn_onoff" << QRect(0, 1, 1, 1);
    QTest::newRow("txt_address") << "txt_address" << QRect(4, 1, 1, 1);
    QTest::newRow("lbl_volume") << "lbl_volume" << QRect(4, 3, 1, 1);
}

void TestWindow::gridCells()
{
    QFETCH(QString, name);
    QFETCH(QRect, cell);

    const MainWindow window;
    // A layout is a QObject, so it can be looked up by its object name just like a widget.
    auto *grid = window.findChild<QGridLayout *>(QStringLiteral("gridLayout"));
    QVERIFY(grid);
    QCOMPARE(grid->spacing(), 6);
    QCOMPARE(grid->contentsMargins(), QMargins(11, 11, 11, 11));
    const int index = grid->indexOf(window.findChild<QWidget *>(name));
    QVERIFY(index >= 0);
    int row, column, rowSpan, columnSpan;
    // getItemPosition() hands back the row before the column, while QRect takes x, here the
    // column, first. The order is therefore swapped in the comparison below, for the spans as
    // well.
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    QCOMPARE(QRect(column, row, columnSpan, rowSpan), cell);

    // The spacer stands between the power button and the address label.
    bool spacerFound = false;
    // A spacer item is no QObject and has no name to search for, so the grid's items are walked.
    // spacerItem() returns null for those that hold a widget. Every spacer found must meet the
    // checks, so a second one in another cell fails the test.
    for (int i = 0; i < grid->count(); ++i) {
        if (QSpacerItem *spacer = grid->itemAt(i)->spacerItem()) {
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            QCOMPARE(QPoint(column, row), QPoint(1, 1));
            QCOMPARE(spacer->sizeHint(), QSize(40, 20));
            QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
            spacerFound = true;
        }
    }
    // Without this a grid that has no spacer would pass, as the checks in the loop would not run
    // at all.
    QVERIFY(spacerFound);
}

// The buttons are 80 by 21, in two columns at x 10 and 110 and three rows 30 apart. The last
// column is the value the button carries in its "input" property, which can differ from the
// caption: "Airplay" carries "IPOD" and "Audio In" carries "AUDIO".
void TestWindow::inputButtons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("input");
    QTest::newRow("hdmi1") << "btn_hdmi1" << QRect(10, 30, 80, 21) << "HDMI 1"
                           << "HDMI1";
    QTest::newRow("hdmi2") << "btn_hdmi2" << QRect(10, 60, 80, 21) << "HDMI 2"
                           << "HDMI2";
    QTest::newRow("hdmi3") << "btn_hdmi3" << QRect(10, 90, 80, 21) << "HDMI 3"
                           << "HDMI3";
    QTest::newRow("spotify") << "btn_spotify" << QRect(110, 30, 80, 21) << "Spotify"
                             << "Spotify";
    QTest::newRow("airplay") << "btn_airplay" << QRect(110, 60, 80, 21) << "Airplay"
                             << "IPOD";
    QTest::newRow("audioin") << "btn_audioin" << QRect(110, 90, 80, 21) << "Audio In"
                             << "AUDIO";
}

void TestWindow::inputButtons()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(QString, input);

    const MainWindow window;
    const auto *button = window.findChild<QPushButton *>(name);
    QVERIFY(button);
    QCOMPARE(button->parentWidget()->objectName(), QStringLiteral("groupBox"));
    // The position is relative to the group box, the button's parent, not to the window.
    QCOMPARE(button->geometry(), geometry);
    QCOMPARE(button->text(), caption);
    // A property that was never set reads as an invalid QVariant, which doesn't equal the expected
    // string, so a missing property fails here too.
    QCOMPARE(button->property("input"), QVariant(input));
    QVERIFY(!button->isFlat());
}

void TestWindow::tabOrderFollowsThePanel()
{
    // Power, address, the inputs row by row, the dial; and round again.
    MainWindow window;
    window.show();
    // Keyboard focus needs an active window. Without one focusWidget() would return null, and the
    // loop below dereferences it.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // With the receiver on, so that every control takes the focus.
    TestAccess::setBelievedState(window, true, -400, QStringLiteral("HDMI1"));
    // Tab passes over disabled widgets, so a control left disabled would be absent from the
    // recorded order.
    TestAccess::refreshPanel(window);
    widget<QPushButton>(window, "btn_onoff")->setFocus();
    QStringList order;
    // The name is recorded before Tab is pressed. Nine controls take part, so the tenth entry
    // shows where Tab goes from the dial: back to the power button.
    for (int step = 0; step < 10; ++step) {
        order.append(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order, (QStringList{QStringLiteral("btn_onoff"), QStringLiteral("txt_address"),
                                 QStringLiteral("btn_hdmi1"), QStringLiteral("btn_spotify"),
                                 QStringLiteral("btn_hdmi2"), QStringLiteral("btn_airplay"),
                                 QStringLiteral("btn_hdmi3"), QStringLiteral("btn_audioin"),
                                 QStringLiteral("dial"), QStringLiteral("btn_onoff")}));
}

void TestWindow::sizeIsFixed()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(359, 170));
    QCOMPARE(window.minimumSize(), QSize(359, 170));
    QCOMPARE(window.maximumSize(), QSize(359, 170));
    QVERIFY(window.windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
    // resize() is held between the minimum and maximum size. As both are 359 by 170, the request
    // for 600 by 400 changes nothing.
    window.resize(600, 400);
    QCOMPARE(window.size(), QSize(359, 170));
}

// The window isn't shown here, so polling has to be running from construction on, at one poll
// every ten seconds. The volume timer has to be idle until then.
void TestWindow::timersAndPolling()
{
    const MainWindow window;
    QVERIFY(TestAccess::pollTimerActive(window));
    QCOMPARE(TestAccess::pollIntervalMs(window), 10000);
    QVERIFY(TestAccess::addressTimerSingleShot(window));
    QVERIFY(TestAccess::volumeTimerSingleShot(window));
    QVERIFY(!TestAccess::volumeTimerActive(window));
}

// Two windows stand for two runs of the program. The first is destroyed at the end of its block,
// so the store is read only after it has saved everything; the second then starts from that store.
void TestWindow::placementSurvivesRestart()
{
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.move(120, 90);
        // The window system may report a move late, so the position is polled for rather than
        // compared once.
        QTRY_COMPARE(window.pos(), QPoint(120, 90));
    }
    // The file holds a saved-geometry blob and a point.
    const QVariant geometry = settings->read(QStringLiteral("geometry"));
    QCOMPARE(geometry.userType(), int(QMetaType::QByteArray));
    // Only the first four bytes are compared, because the rest of the blob varies with the
    // window's place and the screen.
    QVERIFY(geometry.toByteArray().startsWith(QByteArray::fromHex("01d9d0cb")));
    const QVariant pos = settings->read(QStringLiteral("pos"));
    // The stored type is checked as well as the value, since toPoint() turns anything it can't
    // convert into (0, 0).
    QCOMPARE(pos.userType(), int(QMetaType::QPoint));
    QCOMPARE(pos.toPoint(), QPoint(120, 90));

    MainWindow restarted;
    // The position is already restored before the window is shown; the check after show() makes
    // sure that showing doesn't shift it.
    QCOMPARE(restarted.pos(), QPoint(120, 90));
    restarted.show();
    QVERIFY(QTest::qWaitForWindowExposed(&restarted));
    QCOMPARE(restarted.pos(), QPoint(120, 90));
}

// A string can't be converted to a point and reads as (0, 0), hence the origin in the first row.
// The other two are valid points out of sight: at x -3000 a window 359 wide ends at -2642. For
// them the exact place is left open.
void TestWindow::placement_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("atOrigin");
    QTest::newRow("not a point") << QVariant(QStringLiteral("banana")) << true;
    QTest::newRow("off every screen") << QVariant(QPoint(5000, 5000)) << false;
    QTest::newRow("left of every screen") << QVariant(QPoint(-3000, 40)) << false;
}

void TestWindow::placement()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, atOrigin);
    settings->write(QStringLiteral("pos"), stored);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (atOrigin)
        QCOMPARE(window.pos(), QPoint(0, 0));
    // contains() wants the whole rectangle inside. A window that is partly visible, or whose frame
    // reaches past the available area, fails.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(
        screen.contains(window.frameGeometry()),
        qPrintable(QStringLiteral("window at %1,%2").arg(window.pos().x()).arg(window.pos().y())));
}

void TestWindow::storedAddressIsRestored()
{
    // A loopback address: the window polls it at once.
    settings->write(QStringLiteral("av_address"), QStringLiteral("127.0.0.3"));
    const MainWindow window;
    QCOMPARE(widget<QLineEdit>(window, "txt_address")->text(), QStringLiteral("127.0.0.3"));
    QCOMPARE(TestAccess::avAddress(window), QStringLiteral("127.0.0.3"));

    // A name longer than the field shows from its start, where its cursor is.
    const QString longName = QStringLiteral("living-room-receiver.upstairs.home.example.test");
    settings->write(QStringLiteral("av_address"), longName);
    MainWindow kept;
    kept.show();
    QVERIFY(QTest::qWaitForWindowExposed(&kept));
    const auto *field = widget<QLineEdit>(kept, "txt_address");
    // Makes sure the name really is too long for the field; otherwise the cursor check would say
    // nothing about which part is in view.
    QVERIFY(field->fontMetrics().horizontalAdvance(longName) > field->width());
    // QLineEdit::setText() leaves the cursor at the end of the text, which would scroll a long
    // name to its tail.
    QCOMPARE(field->cursorPosition(), 0);
}

// Both lines stand for the same address. The first holds the two UTF-8 bytes c3 a4. In the second
// the backslash is doubled for C++, so the file gets the four characters \xe4, the escape
// QSettings uses for U+00E4.
void TestWindow::settingsAreUtf8_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("hand-written UTF-8") << QByteArray("av_address=Empf\xc3\xa4nger.test");
    QTest::newRow("escaped, as Qt 5 wrote it before")
        << QByteArray("av_address=Empf\\xe4nger.test");
}

void TestWindow::settingsAreUtf8()
{
    QFETCH(QByteArray, line);
    const SimulatedReceiver receiver; // the remote polls the address: no name is looked up
    const QString file = settings->filePath();
    // QFile creates the file but not its folder.
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    {
        // The block closes the file, and so flushes it, before the window reads it.
        QFile ini(file);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // QSettings keeps keys that belong to no group under [General].
        ini.write("[General]\n" + line + "\n");
    }
    const QString address = QStringLiteral("Empf\u00e4nger.test");
    {
        MainWindow window;
        QCOMPARE(widget<QLineEdit>(window, "txt_address")->text(), address);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Moving the window makes it save, which rewrites the file and the address line with it.
        // Without a write the escaped row would still hold its old form.
        window.move(40, 30); // a write
        QTRY_COMPARE(window.pos(), QPoint(40, 30));
    }
    QFile ini(file);
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray written = ini.readAll();
    // Either row has to end up as plain UTF-8, so the escape \xe4 must have become c3 a4.
    // QSettings ends lines with "\r\n" on Windows and "\n" elsewhere, and the leading "\n" ties
    // the match to the start of a line.
    QVERIFY2(written.contains("\nav_address=Empf\xc3\xa4nger.test\r\n") ||
                 written.contains("\nav_address=Empf\xc3\xa4nger.test\n"),
             written.constData());
    // A further start must read back what was just written. The temporary window lives until the
    // end of the whole expression, long enough for its field to be read.
    QCOMPARE(MainWindow().findChild<QLineEdit *>(QStringLiteral("txt_address"))->text(), address);
}

void TestWindow::styleSheetIsCompiledIn()
{
    const QResource resource(QStringLiteral(":/style.css"));
    QVERIFY(resource.isValid());
    // The exact size in bytes: any edit of the style sheet needs this number changed with it.
    QCOMPARE(resource.size(), qint64(1434));
#if QT_VERSION >= QT_VERSION_CHECK(5, 13, 0)
    // compressionAlgorithm() came with Qt 5.13; older versions only have isCompressed().
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
#else
    QVERIFY(!resource.isCompressed());
#endif
    QFile file(QStringLiteral(":/style.css"));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(file.readAll());
    const MainWindow window;
    QCOMPARE(window.styleSheet(), text);

    // The rules, in the order the look depends on.
    const QStringList selectors = {QStringLiteral("QMainWindow {"),
                                   QStringLiteral("QPushButton {"),
                                   QStringLiteral("QPushButton:hover {"),
                                   QStringLiteral("QLineEdit {"),
                                   QStringLiteral("QLineEdit:hover {"),
                                   QStringLiteral("QLabel {"),
                                   QStringLiteral("QGroupBox {"),
                                   QStringLiteral("QGroupBox::title {"),
                                   QStringLiteral("QLabel#lbl_volume:hover {"),
                                   QStringLiteral("QPushButton:disabled {"),
                                   QStringLiteral("QDial:disabled {"),
                                   QStringLiteral("QLabel#lbl_volume:disabled {"),
                                   QStringLiteral("QToolTip {")};
    // Each search starts one character past the previous match, so a rule that is present but out
    // of order isn't found, and the -1 from indexOf() fails the check. Order matters because of
    // two equally specific rules the later wins: QPushButton:disabled has to follow
    // QPushButton:hover to prevail on a disabled button under the mouse.
    int at = 0;
    for (const QString &selector : selectors) {
        const int found = text.indexOf(selector, at);
        QVERIFY2(found >= at, qPrintable(selector));
        at = found + 1;
    }
}

void TestWindow::windowIcon()
{
    const MainWindow window;
#ifdef Q_OS_WIN
    // Windows shows the executable's icon: the window sets none of its own.
    QVERIFY(!window.testAttribute(Qt::WA_SetWindowIcon));
#else
    // Other sizes may be present too; only these four are required.
    const QList<QSize> sizes = window.windowIcon().availableSizes();
    for (int side : {16, 32, 48, 64})
        QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
#endif
}

// The power button is announced by what it is for, not by its caption "On". The readout has its
// current number as its name, so a screen reader speaks the value.
void TestWindow::accessibleNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("announced");
    QTest::newRow("dial") << "dial"
                          << "Volume";
    QTest::newRow("readout: its number") << "lbl_volume"
                                         << "-400";
    QTest::newRow("address") << "txt_address"
                             << "Receiver address";
    QTest::newRow("power") << "btn_onoff"
                           << "Power";
    QTest::newRow("HDMI 1") << "btn_hdmi1"
                            << "HDMI 1";
    QTest::newRow("Airplay") << "btn_airplay"
                             << "Airplay";
    QTest::newRow("Audio In") << "btn_audioin"
                              << "Audio In";
}

void TestWindow::accessibleNames()
{
    QFETCH(QString, name);
    QFETCH(QString, announced);
    MainWindow window;
    window.show();
    // This local name hides the widget() helper for the rest of the function.
    QWidget *widget = window.findChild<QWidget *>(name);
    // Qt 6.4 can keep an interface made for a widget of an earlier test that
    // lived at the same address; start from a fresh one.
    QAccessible::deleteAccessibleInterface(
        QAccessible::uniqueId(QAccessible::queryAccessibleInterface(widget)));
    // With the old interface deleted, this query creates a new one for the widget.
    QAccessibleInterface *control = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(control);
    QCOMPARE(control->text(QAccessible::Name), announced);
}

// Widgets need a QApplication, which QTEST_MAIN creates before it runs the tests.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
