#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "accessibility.h"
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
#include <QNetworkRequest>
#include <QPixmapCache>
#include <QScreen>
#include <QSignalBlocker>

namespace zonedial {

namespace {

const QString addressKey = QStringLiteral("av_address");
const QString geometryKey = QStringLiteral("geometry");
const QString positionKey = QStringLiteral("pos");

// Accents laid over the window's style sheet while the receiver is on.
const QString litButton = QStringLiteral("background-color: #24e895; color: #404040;");
const QString litReadout = QStringLiteral("color: #24e895");
const QString litDial = QStringLiteral("background-color: #24e895");
const QString plain;
// The address field's frame while the receiver does not answer there: amber,
// 4.9:1 against the panel, apart from the blue and off-white it has otherwise.
const QString unansweredField = QStringLiteral("border: 1px solid #f5a623;");
// An empty field's placeholder, dimmer than an address typed there.
const QString emptyField = QStringLiteral("color: #a9aeb0;");

// What each request is, carried with it to its reply.
const auto numberAttribute = QNetworkRequest::User;
const auto kindAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 1);
const auto bodyAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 2);
// Set on a reply the remote itself cut off for its size.
const char oversizedProperty[] = "oversized";

// A receiver that accepts a connection and then says nothing would otherwise
// keep each request in flight for ever.
constexpr int requestTimeoutMs = 5000;

// Why a failed request went unanswered, in plain words.
QString failureReason(const QNetworkReply *reply)
{
    if (reply->property(oversizedProperty).toBool())
        return QStringLiteral("the reply is too large");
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
    // The remote cancels a request only when its time is up.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("no reply within %1 s").arg(requestTimeoutMs / 1000);
    default:
        return reply->errorString();
    }
}

// Whether Qt's HTTP layer sends a request's body apart from its headers.
constexpr bool httpWritesBodyApart = QT_VERSION < QT_VERSION_CHECK(6, 0, 0);

// Replies to these commands are a few hundred bytes; anything far larger is
// not from a receiver and is not worth holding in memory.
constexpr qint64 maxReplyBytes = 1024 * 1024;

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
    : QMainWindow(parent), ui(new Ui::MainWindow), power(false), volume(0), volumeDelayMs(400),
      pollIntervalMs(10000), addressDelayMs(1000), settings(nullptr), manager(nullptr),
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
    new KeyboardFocus(panelOrder, this);
    showLevel(ui->dial->value());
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
#if QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
    manager->setTransferTimeout(requestTimeoutMs);
#endif

    if (placementKnown)
        restorePlacement();

    ui->txt_address->setText(settings->value(addressKey, QString()).toString());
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

quint64 MainWindow::sendCommand(const QString &body, RequestKind kind)
{
    const QUrl url = protocol::controlUrl(avAddress);
    const SentRequest sent{++requestsSent, kind, url, body};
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
    QNetworkRequest request(url);
    request.setAttribute(numberAttribute, sent.number);
    request.setAttribute(kindAttribute, int(kind));
    request.setAttribute(bodyAttribute, body);
    request.setRawHeader("Content-Type", "text/xml; charset=UTF-8");
    request.setRawHeader("Content-Length", QByteArray::number(body.size()));
    QNetworkReply *reply = manager->post(request, body.toUtf8());
    ++requestsInFlight;
#if QT_VERSION < QT_VERSION_CHECK(5, 15, 0)
    QTimer::singleShot(requestTimeoutMs, reply, &QNetworkReply::abort);
#endif
    // A body announced or found too large is not read: the reply ends as an
    // aborted transfer, like any other failure.
    const auto abortIfOversized = [reply](qint64 size) {
        if (size > maxReplyBytes) {
            reply->setProperty(oversizedProperty, true);
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, abortIfOversized] {
        abortIfOversized(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [abortIfOversized](qint64 received, qint64) { abortIfOversized(received); });
    return sent.number;
}

void MainWindow::requestStatus()
{
    sendCommand(protocol::powerQuery(), RequestKind::Status);
    sendCommand(protocol::volumeQuery(), RequestKind::Status);
    sendCommand(protocol::inputQuery(), RequestKind::Status);
}

void MainWindow::sendVolume()
{
    prepareCommandConnection();
    lastVolumeCommand = sendCommand(protocol::volumeCommand(volume), RequestKind::Command);
}

// Receivers differ in what they call some inputs, so the first receiver that
// answers at an address is asked once for its list of inputs.
void MainWindow::askInputListOnce(const QUrl &url)
{
    if (url != protocol::controlUrl(avAddress) || url == inputListAskedOf)
        return;
    inputListAskedOf = url;
    sendCommand(protocol::inputListQuery(), RequestKind::InputList);
}

void MainWindow::applyInputNames()
{
    for (const InputButton &input : qAsConst(inputButtons))
        input.button->setProperty("input",
                                  protocol::inputNameToSend(input.panelInput, receiverInputs));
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
    const QNetworkRequest request = reply->request();
    const QVariant number = request.attribute(numberAttribute);
    // The connection opened for a command: nothing was asked, and a failure
    // shows in the command's own reply.
    if (!number.isValid())
        return;
    const SentRequest sent{number.toULongLong(),
                           RequestKind(request.attribute(kindAttribute).toInt()), request.url(),
                           request.attribute(bodyAttribute).toString()};
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << reply->url();
        qDebug() << reply->errorString();
        handleAnswer(sent, failureReason(reply), QString());
    } else {
        handleAnswer(sent, std::nullopt, protocol::utf8UpToNul(reply->readAll()));
    }
}

void MainWindow::handleAnswer(const SentRequest &sent, std::optional<QString> failure,
                              const QString &text)
{
    // A reply the readers refuse fails as the request would have.
    std::optional<QStringList> listed;
    std::optional<QString> resultCode;
    if (!failure) {
        QString refused;
        if (sent.kind == RequestKind::InputList)
            listed = protocol::readInputList(text, &refused);
        else
            resultCode = protocol::readResultCode(text, &refused);
        if (!refused.isEmpty()) {
            qDebug() << sent.url;
            qDebug() << refused;
            failure = refused;
        }
    }
    if (failure)
        power = false;

    if (sent.kind == RequestKind::InputList) {
        // A list from an address no longer in the field is not this receiver's.
        if (sent.url == inputListAskedOf) {
            receiverInputs = listed;
            applyInputNames();
        }
    } else {
        const protocol::StatusReport status =
            failure ? protocol::StatusReport() : protocol::readStatus(text);
        if (status.power)
            power = *status.power;
        // The user's own turn wins over what the receiver said before it was sent.
        if (status.volume && !volumeTurnPending() && sent.number > lastVolumeCommand) {
            volume = *status.volume;
            volumeKnown = true;
        }
        if (status.input)
            currentInput = *status.input;
        if (!failure)
            askInputListOnce(sent.url);

        if (sent.kind == RequestKind::Status && sent.url == protocol::controlUrl(avAddress) &&
            sent.number > lastStatusOutcome) {
            // A reply with none of the items, nor a receiver's result code, is
            // not a receiver's.
            const bool readable = status.power || status.volume || status.input || resultCode;
            lastStatusOutcome = sent.number;
            unanswered = failure    ? *failure
                         : readable ? QString()
                                    : QStringLiteral("the reply is not a receiver's");
        }
        // A command the receiver did not take leaves it as it was: the panel
        // asks at once, rather than show the command's effect until the next
        // poll.
        if (sent.kind == RequestKind::Command && (failure || resultCode != QLatin1String("0"))) {
            if (!failure)
                qDebug().noquote() << "The receiver did not take" << sent.body
                                   << (resultCode ? QStringLiteral("(RC %1)").arg(*resultCode)
                                                  : QStringLiteral("(no result code)"));
            requestStatus();
        }
    }
    refreshPanel();
}

// Panel refresh

void MainWindow::refreshPanel()
{
    ui->dial->setEnabled(power);
    if (volumeKnown && !volumeTurnPending())
        showVolume();
    const std::initializer_list<QWidget *> controls = {
        ui->lbl_volume,  ui->btn_hdmi1,   ui->btn_hdmi2,  ui->btn_hdmi3,
        ui->btn_spotify, ui->btn_airplay, ui->btn_audioin};
    for (QWidget *control : controls)
        control->setEnabled(power);
    highlightInput(currentInput);
    applyPowerStyle();
    showAnswering();
    // What the panel shows in the end, so that a refresh while the receiver
    // is off, which lights the input and then puts it out, tells nothing.
    accessibility::setSelected(ui->btn_onoff, power);
    for (const InputButton &input : qAsConst(inputButtons))
        accessibility::setSelected(input.button, input.button->styleSheet() == litButton);
}

void MainWindow::highlightInput(const QString &name)
{
    for (const InputButton &input : qAsConst(inputButtons)) {
        const bool lit = protocol::inputLights(input.panelInput, receiverInputs, name);
        setStyleSheetIfChanged(input.button, lit ? litButton : plain);
    }
}

void MainWindow::applyPowerStyle()
{
    ui->btn_onoff->setText(power ? tr("On") : tr("Off"));
    setStyleSheetIfChanged(ui->btn_onoff, power ? litButton : plain);
    setStyleSheetIfChanged(ui->lbl_volume, power ? litReadout : plain);
    setStyleSheetIfChanged(ui->dial, power ? litDial : plain);
    if (!power)
        highlightInput(QString());
}

// The address field tells whether the receiver answers there: its frame and,
// in words, its tooltip and description. An empty field says what to type.
void MainWindow::showAnswering()
{
    QString description;
    if (avAddress.isEmpty()) {
        description = tr("Type the receiver's address, or click here to find the receivers on "
                         "the network.");
    } else if (!unanswered.isEmpty()) {
        const QUrl url = protocol::controlUrl(avAddress);
        description = url.isEmpty() ? tr("Nothing sent to %1: %2").arg(avAddress, unanswered)
                                    : tr("No answer from %1: %2").arg(url.host(), unanswered);
    }
    setStyleSheetIfChanged(ui->txt_address, avAddress.isEmpty()    ? emptyField
                                            : unanswered.isEmpty() ? plain
                                                                   : unansweredField);
    if (ui->txt_address->toolTip() != description) {
        ui->txt_address->setToolTip(description);
        ui->txt_address->setAccessibleDescription(description);
    }
}

// The receiver's volume on the dial and readout. Moving the dial here is not
// a turn by the user, so nothing is sent back to the receiver.
void MainWindow::showVolume()
{
    const QSignalBlocker blocker(ui->dial);
    ui->dial->setValue(volume);
    showLevel(volume);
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
    sendCommand(protocol::powerCommand(!power), RequestKind::Command);
    power = !power;
    refreshPanel();
}

void MainWindow::selectInput(const QPushButton *button)
{
    const QString inputName = button->property("input").toString();
    sendCommand(protocol::inputCommand(inputName), RequestKind::Command);
    currentInput = inputName;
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
    volume = kept;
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
    // Another receiver may name its inputs otherwise, and has not been asked.
    if (protocol::controlUrl(arg1) != protocol::controlUrl(avAddress)) {
        receiverInputs.reset();
        inputListAskedOf.clear();
        applyInputNames();
        unanswered.clear();
    }
    avAddress = arg1;
    showAnswering();
    settings->setValue(addressKey, avAddress);
    addressTimer.start(addressDelayMs);
}

} // namespace zonedial
