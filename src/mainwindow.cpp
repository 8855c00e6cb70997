#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "accessibility.h"
#include "boundedrequest.h"
#include "keyboardfocus.h"
#include "placement.h"
#include "platform.h"
#include "receiverlist.h"
#include "receiverprotocol.h"
#include "receiversearch.h"
#include "settingsstore.h"

#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmapCache>
#include <QScreen>
#include <QSignalBlocker>

namespace zonedial {

namespace {

const QString addressKey = QStringLiteral("av_address");
const QString geometryKey = QStringLiteral("geometry");
const QString positionKey = QStringLiteral("pos");

// Accents laid over the window's style sheet while the receiver is on, each
// for its own widget alone: not for the tooltips it shows.
const QString litButton =
    QStringLiteral("QPushButton { background-color: #24e895; color: #404040; }");
const QString litReadout = QStringLiteral("QLabel#lbl_volume { color: #24e895; }");
const QString litDial = QStringLiteral("QDial { background-color: #24e895; }");
const QString plain;
// The address field's frame while the receiver does not answer there: amber,
// 4.9:1 against the panel, apart from the blue and off-white it has otherwise.
const QString unansweredField = QStringLiteral("QLineEdit { border: 1px solid #f5a623; }");
// An empty field's placeholder, dimmer than an address typed there.
const QString emptyField = QStringLiteral("QLineEdit { color: #a9aeb0; }");

// Why a failed request went unanswered, in plain words.
QString failureReason(const QNetworkReply *reply, int lifeMs)
{
    if (outgrewItsSize(reply))
        return QStringLiteral("the reply is too large");
    if (outlivedItsTime(reply))
        return QStringLiteral("no reply within %1 s").arg(lifeMs / 1000);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300)
        return QStringLiteral("HTTP error %1").arg(status);
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("no such host");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("the connection was closed");
    default:
        return reply->errorString();
    }
}

// Whether Qt's HTTP layer sends a request's body apart from its headers.
constexpr bool httpWritesBodyApart = QT_VERSION < QT_VERSION_CHECK(6, 0, 0);

// The style caches what it draws in the application's pixmap cache, a new
// picture for each dial position and each palette a style sheet change makes,
// up to 10 MB by default. This panel's working set is a small part of that,
// and a remote that runs all day should not hold more.
constexpr int pixmapCacheKb = 512;

// Setting a style sheet re-polishes the widget even when the text is the same.
void setStyleSheetIfChanged(QWidget *widget, const QString &styleSheet)
{
    if (widget->styleSheet() != styleSheet)
        widget->setStyleSheet(styleSheet);
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), volumeDelayMs(400), pollIntervalMs(10000),
      addressDelayMs(1000), settings(nullptr), manager(nullptr),
      placementKnown(knowsWindowPositions(QGuiApplication::platformName()))
{
    accessibility::installPanelInterfaces();
    ui->setupUi(this);
    for (QObject *child : ui->groupBox->children()) {
        if (auto *button = qobject_cast<QPushButton *>(child))
            inputButtons.append({button, button->property("input").toString()});
    }
    QPixmapCache::setCacheLimit(pixmapCacheKb);
    setFixedSize(size());
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    // The panel in reading order; set after the window flags, which would
    // otherwise undo it.
    const QList<QWidget *> panelOrder = {ui->btn_onoff,   ui->txt_address, ui->btn_hdmi1,
                                         ui->btn_spotify, ui->btn_hdmi2,   ui->btn_airplay,
                                         ui->btn_hdmi3,   ui->btn_audioin, ui->dial};
    for (int next = 1; next < panelOrder.size(); ++next)
        setTabOrder(panelOrder[next - 1], panelOrder[next]);
    ui->btn_onoff->setFocus(); // where the order starts, once the window is active
    keyboardFocus = new KeyboardFocus(panelOrder, this);
    startLevel = ui->dial->value();
    showLevel(startLevel);
    const QIcon icon = platform::windowIcon();
    if (!icon.isNull())
        setWindowIcon(icon);

    settings = new SettingsStore(QStringLiteral("Kestrelworks"), QStringLiteral("zonedial"));
#if QT_CONFIG(sessionmanager)
    // When the session ends the session manager asks for the user's data. On
    // Windows the process may be ended soon after, before the event loop
    // returns and the destructor writes the settings. What the window system
    // has sent already, a last move or keystroke, is handled first.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, settings, [this] {
        QGuiApplication::sync();
        settings->sync();
    });
#endif
    manager = new QNetworkAccessManager(this);
    connect(manager, &QNetworkAccessManager::finished, this, &MainWindow::replyFinished);

    if (placementKnown)
        restorePlacement();

    ui->txt_address->setText(settings->value(addressKey, QString()).toString());
    ui->txt_address->setCursorPosition(0); // a long address shows from its start
    avAddress = ui->txt_address->text();
    showAnswering();

    connect(&volumeTimer, &QTimer::timeout, this, &MainWindow::sendVolume);
    volumeTimer.setSingleShot(true);
    connect(&addressTimer, &QTimer::timeout, this, &MainWindow::requestStatus);
    addressTimer.setSingleShot(true);

    for (QPushButton *button : {ui->btn_onoff, ui->btn_hdmi1, ui->btn_hdmi2, ui->btn_hdmi3,
                                ui->btn_spotify, ui->btn_airplay, ui->btn_audioin})
        connect(button, &QPushButton::pressed, this, &MainWindow::prepareCommandConnection);

    requestStatus();
    connect(&pollTimer, &QTimer::timeout, this, &MainWindow::requestStatus);
    pollTimer.start(pollIntervalMs);

    QFile styleSheetFile(QStringLiteral(":style.css"));
    if (styleSheetFile.open(QIODevice::ReadOnly | QIODevice::Text))
        setStyleSheet(protocol::utf8UpToNul(styleSheetFile.readAll()));
    // The style sheet frames a hovered button, and a framed button's size is
    // its caption's alone. Asked for its size while the pointer is on it, as
    // when a click changes its caption and accent, the power button would
    // shrink under the pointer and the rows beside it move. It keeps the
    // size the panel gives it at start.
    ui->btn_onoff->setMinimumSize(ui->btn_onoff->sizeHint());

    // The receivers on the network, offered under the address field; searched
    // for only when the user goes there.
    auto *receiverList = new ReceiverList(ui->txt_address, new ReceiverSearch(this), this);
    connect(receiverList, &ReceiverList::picked, this, &MainWindow::receiverPicked);
}

MainWindow::~MainWindow()
{
    delete ui;
    delete settings; // writes what is still pending to the file, waiting a bounded time
    delete manager;  // abandons requests still in flight
}

void MainWindow::restorePlacement()
{
    restoreGeometry(settings->value(geometryKey, saveGeometry()).toByteArray());
    const QPoint storedPosition = settings->value(positionKey, pos()).toPoint();
    const QScreen *primary = QGuiApplication::primaryScreen();
    // With nothing stored the window opens where the toolkit puts it.
    if (!settings->contains(positionKey) || !primary) {
        move(storedPosition);
        return;
    }
    QVector<QRect> availableAreas;
    for (const QScreen *screen : QGuiApplication::screens())
        availableAreas.append(screen->availableGeometry());
    move(visiblePosition(storedPosition, frameGeometry().size(), availableAreas,
                         primary->availableGeometry()));
}

void MainWindow::moveEvent(QMoveEvent *)
{
    if (!placementKnown)
        return;
    settings->setValue(geometryKey, saveGeometry());
    settings->setValue(positionKey, pos());
}

// Receiver link

quint64 MainWindow::sendCommand(const QString &body, RequestKind kind, quint64 poll)
{
    const QUrl url = protocol::controlUrl(avAddress);
    const SentRequest sent{++requestsSent, kind, url, body, poll};
    if (url.isEmpty()) {
        // Nothing is sent to an address that names no receiver's URL. It
        // fails as a request would, once control is back in the event loop,
        // and says what was typed rather than a URL it does not make.
        QTimer::singleShot(0, this, [this, sent, address = avAddress] {
            const QString problem = protocol::addressProblem(address);
            qDebug() << address;
            qDebug() << problem;
            handleAnswer(sent, problem, QString());
        });
        return sent.number;
    }
    const qint64 maxBytes =
        kind == RequestKind::InputList ? protocol::maxInputListSize : protocol::maxReplySize;
    sentRequests.insert(postDocument(manager, url, body, requestLifeMs, maxBytes), sent);
    ++requestsInFlight;
    return sent.number;
}

void MainWindow::requestStatus()
{
    const quint64 poll = requestsSent + 1;
    for (const QString &query :
         {protocol::powerQuery(), protocol::volumeQuery(), protocol::inputQuery()})
        sendCommand(query, RequestKind::Status, poll);
}

void MainWindow::sendVolume()
{
    prepareCommandConnection();
    state.lastVolumeCommand =
        sendCommand(protocol::volumeCommand(state.volume), RequestKind::Command);
}

void MainWindow::applyInputNames()
{
    for (const InputButton &input : qAsConst(inputButtons))
        input.button->setProperty(
            "input", protocol::inputNameToSend(input.panelInput, state.receiverInputs));
}

// With Qt 5, a command on a connection that has carried a request before can
// wait some 40 ms on the way out. Qt 5 writes a POST's headers and body
// separately, with Nagle's algorithm on, so the body waits until the receiver
// acknowledges the headers; a receiver that has answered on the connection
// delays that acknowledgement, while the first data on a new connection is
// acknowledged at once. (Qt 6 writes headers and body in one go.) So when a
// command button goes down, and before a volume command, the kept-alive
// connections are dropped and a fresh one is opened for the command. Dropping
// them ends Qt's HTTP thread, which would abandon requests in flight, so it is
// done only when there are none.
void MainWindow::prepareCommandConnection()
{
    if (!httpWritesBodyApart)
        return;
    const QUrl url = protocol::controlUrl(avAddress);
    if (requestsInFlight > 0 || url.isEmpty())
        return;
    manager->clearConnectionCache();
    manager->connectToHost(url.host(), quint16(url.port()));
    ++requestsInFlight;
}

void MainWindow::replyFinished(QNetworkReply *reply)
{
    --requestsInFlight;
    reply->deleteLater();
    const auto found = sentRequests.constFind(reply);
    // The connection opened for a command: nothing was asked, and a failure
    // shows in the command's own reply.
    if (found == sentRequests.cend())
        return;
    const SentRequest sent = *found;
    sentRequests.erase(found);
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << reply->url();
        qDebug() << reply->errorString();
        handleAnswer(sent, failureReason(reply, requestLifeMs), QString());
    } else {
        handleAnswer(sent, std::nullopt, protocol::utf8UpToNul(reply->readAll()));
    }
}

void MainWindow::handleAnswer(const SentRequest &sent, const std::optional<QString> &failure,
                              const QString &text)
{
    const AnswerUpdate update = afterAnswer(state, sent, failure, text,
                                            protocol::controlUrl(avAddress), volumeTurnPending());
    const bool namesChanged = update.state.receiverInputs != state.receiverInputs;
    state = update.state;
    for (const QString &message : update.next.debugMessages)
        qDebug().noquote() << message;
    if (namesChanged)
        applyInputNames();
    if (update.next.askInputList)
        sendCommand(protocol::inputListQuery(), RequestKind::InputList);
    if (update.next.askStatus)
        requestStatus();
    refreshPanel();
}

// Panel refresh

void MainWindow::refreshPanel()
{
    const bool on = state.isOn();
    if (state.volumeKnown && !volumeTurnPending())
        showVolume(state.volume);
    keyboardFocus->setEnabled({ui->dial, ui->lbl_volume, ui->btn_hdmi1, ui->btn_hdmi2,
                               ui->btn_hdmi3, ui->btn_spotify, ui->btn_airplay, ui->btn_audioin},
                              on);
    // Only a receiver that is on has its input lit.
    const auto lit = [&](const InputButton &input) {
        return on &&
               protocol::inputLights(input.panelInput, state.receiverInputs, state.currentInput);
    };
    for (const InputButton &input : qAsConst(inputButtons))
        setStyleSheetIfChanged(input.button, lit(input) ? litButton : plain);
    applyPowerStyle();
    showAnswering();
    // Told once the panel shows all of it.
    accessibility::setSelected(ui->btn_onoff, on);
    for (const InputButton &input : qAsConst(inputButtons))
        accessibility::setSelected(input.button, lit(input));
}

void MainWindow::applyPowerStyle()
{
    const bool on = state.isOn();
    ui->btn_onoff->setText(on ? tr("On") : tr("Off"));
    setStyleSheetIfChanged(ui->btn_onoff, on ? litButton : plain);
    setStyleSheetIfChanged(ui->lbl_volume, on ? litReadout : plain);
    setStyleSheetIfChanged(ui->dial, on ? litDial : plain);
}

// The address field tells whether the receiver answers there: its frame and,
// in words, its tooltip and description. An empty field says what to type.
void MainWindow::showAnswering()
{
    QString description;
    if (avAddress.isEmpty()) {
        description = tr("Type the receiver's address, or click here to find the receivers on "
                         "the network.");
    } else if (!state.unanswered.isEmpty()) {
        const QUrl url = protocol::controlUrl(avAddress);
        description = url.isEmpty() ? tr("Nothing sent to %1: %2").arg(avAddress, state.unanswered)
                                    : tr("No answer from %1: %2").arg(url.host(), state.unanswered);
    }
    setStyleSheetIfChanged(ui->txt_address, avAddress.isEmpty()          ? emptyField
                                            : state.unanswered.isEmpty() ? plain
                                                                         : unansweredField);
    if (ui->txt_address->toolTip() != description) {
        ui->txt_address->setToolTip(description);
        ui->txt_address->setAccessibleDescription(description);
    }
}

// The receiver's volume on the dial and readout. Moving the dial here is not
// a turn by the user, so nothing is sent back to the receiver.
void MainWindow::showVolume(int tenthsOfDb)
{
    const QSignalBlocker blocker(ui->dial);
    ui->dial->setValue(tenthsOfDb);
    showLevel(tenthsOfDb);
}

// The readout shows the level as the receiver writes it, and tells assistive
// technology what it means, as the dial does.
void MainWindow::showLevel(int tenthsOfDb)
{
    ui->lbl_volume->setText(QString::number(tenthsOfDb));
    const QString level = protocol::decibelText(tenthsOfDb);
    ui->lbl_volume->setToolTip(level);
    ui->lbl_volume->setAccessibleDescription(tr("Volume level %1").arg(level));
    ui->dial->setAccessibleDescription(level);
}

bool MainWindow::volumeTurnPending() const
{
    return volumeTimer.isActive() || ui->dial->isSliderDown();
}

// Panel actions

void MainWindow::on_btn_onoff_clicked()
{
    sendCommand(protocol::powerCommand(!state.isOn()), RequestKind::Command);
    state = afterPowerPress(state);
    refreshPanel();
}

void MainWindow::selectInput(const QPushButton *button)
{
    const QString inputName = button->property("input").toString();
    sendCommand(protocol::inputCommand(inputName), RequestKind::Command);
    state.currentInput = inputName;
}

void MainWindow::on_btn_hdmi1_clicked() { selectInput(ui->btn_hdmi1); }
void MainWindow::on_btn_hdmi2_clicked() { selectInput(ui->btn_hdmi2); }
void MainWindow::on_btn_hdmi3_clicked() { selectInput(ui->btn_hdmi3); }
void MainWindow::on_btn_spotify_clicked() { selectInput(ui->btn_spotify); }
void MainWindow::on_btn_airplay_clicked() { selectInput(ui->btn_airplay); }
void MainWindow::on_btn_audioin_clicked() { selectInput(ui->btn_audioin); }

void MainWindow::on_dial_valueChanged(int value)
{
    const int kept = protocol::roundVolume(value);
    showLevel(kept);
    state.volume = kept;
    volumeTimer.start(volumeDelayMs);
}

// A receiver picked from the list is taken as if its address had been typed.
void MainWindow::receiverPicked(const QString &address)
{
    ui->txt_address->setText(address);
    on_txt_address_textEdited(address);
}

void MainWindow::on_txt_address_textEdited(const QString &arg1)
{
    const bool anotherReceiver = protocol::controlUrl(arg1) != protocol::controlUrl(avAddress);
    avAddress = arg1;
    settings->setValue(addressKey, avAddress);
    addressTimer.start(addressDelayMs);
    if (!anotherReceiver) {
        showAnswering();
        return;
    }
    // Nothing of the receiver before belongs to this address: the panel
    // shows what a start here shows, and a turn of the dial meant for the
    // other receiver is not sent to this one.
    state = forNewAddress(state);
    applyInputNames();
    volumeTimer.stop();
    showVolume(startLevel);
    refreshPanel();
}

} // namespace zonedial
