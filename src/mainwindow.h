// The remote's one window. It owns everything the program knows about the
// receiver and every behaviour: polling, commands, reading replies, showing
// them on the panel, and the user's actions on it.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVector>

#include <optional>

QT_BEGIN_NAMESPACE
class QMoveEvent;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
QT_END_NAMESPACE

namespace Ui {
class MainWindow;
}

namespace zonedial {

class SettingsStore;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

protected:
    void moveEvent(QMoveEvent *event) override;

private slots:
    void on_btn_onoff_clicked();
    void replyFinished(QNetworkReply *reply);
    void on_txt_address_textEdited(const QString &arg1);
    void on_dial_valueChanged(int value);
    void on_btn_hdmi1_clicked();
    void on_btn_hdmi2_clicked();
    void on_btn_hdmi3_clicked();
    void on_btn_spotify_clicked();
    void on_btn_airplay_clicked();
    void on_btn_audioin_clicked();
    void prepareCommandConnection();
    void receiverPicked(const QString &address);

private:
    // Receiver link
    enum class RequestKind { Status, Command, InputList };
    // What a reply answers.
    struct SentRequest
    {
        quint64 number; // its place in the order of sending
        RequestKind kind;
        QUrl url;     // empty when the address names no receiver's URL
        QString body; // the document sent
    };
    // Sends body; returns the request's place in the order of sending.
    quint64 sendCommand(const QString &body, RequestKind kind);
    void requestStatus();
    void sendVolume();
    void selectInput(const QPushButton *button);
    // A reply's text, or why there is none, read into the believed state. A
    // failure has been said on the debug channel already.
    void handleAnswer(const SentRequest &sent, std::optional<QString> failure, const QString &text);
    void askInputListOnce(const QUrl &url);
    void applyInputNames();

    // Panel refresh
    void refreshPanel();
    void highlightInput(const QString &name);
    void applyPowerStyle();
    void showAnswering();
    void showVolume();
    void showLevel(int tenthsOfDb);
    bool volumeTurnPending() const;

    // Window placement
    void restorePlacement();

    Ui::MainWindow *ui;
    bool power;
    qint32 volume;
    QString currentInput;
    int volumeDelayMs;
    int pollIntervalMs;
    int addressDelayMs;
    QString avAddress;
    QTimer volumeTimer;
    QTimer pollTimer;
    QTimer addressTimer;
    SettingsStore *settings;
    QNetworkAccessManager *manager;

    // Where the platform tells nothing of where the window is (Wayland), the
    // stored placement is neither applied nor overwritten: the file keeps it
    // for the next session that can use it.
    const bool placementKnown;
    // Until the receiver has reported a volume, the dial stays where the form
    // put it rather than showing the placeholder 0.
    bool volumeKnown = false;
    // Requests are numbered as they are sent. A reply to a request sent before
    // the last volume command speaks of the volume before it, and is not shown.
    quint64 requestsSent = 0;
    quint64 lastVolumeCommand = 0;
    // The receiver's own input names, asked once for each address it answers
    // on; the Airplay and Audio In buttons send the names it knows.
    struct InputButton
    {
        QPushButton *button;
        QString panelInput; // the form's name for the input
    };
    QVector<InputButton> inputButtons;
    std::optional<QStringList> receiverInputs;
    QUrl inputListAskedOf;
    // Requests sent whose replies have not yet been handled, with the
    // connection opened for a command.
    int requestsInFlight = 0;
    // Why the last status request to the address in the field, of those
    // whose outcome is known, went unanswered; empty while the receiver
    // answers. A receiver in standby answers.
    QString unanswered;
    quint64 lastStatusOutcome = 0;

    friend class TestAccess;
};

} // namespace zonedial
