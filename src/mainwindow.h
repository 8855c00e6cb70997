// The remote's one window. It owns everything the program knows about the
// receiver and every behaviour: polling, commands, reading replies, showing
// them on the panel, and the user's actions on it.
#pragma once

#include "receiverstate.h"

#include <QHash>
#include <QMainWindow>
#include <QString>
#include <QTimer>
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

class KeyboardFocus;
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
    // Sends body; returns the request's place in the order of sending.
    quint64 sendCommand(const QString &body, RequestKind kind, quint64 poll = 0);
    void requestStatus();
    void sendVolume();
    void selectInput(const QPushButton *button);
    // A reply's text, or why there is none, taken into the state, and what
    // the state's rules ask done next. A failure has been said on the debug
    // channel already.
    void handleAnswer(const SentRequest &sent, const std::optional<QString> &failure,
                      const QString &text);
    void applyInputNames();

    // Panel refresh
    void refreshPanel();
    void applyPowerStyle();
    void showAnswering();
    void showVolume(int tenthsOfDb);
    void showLevel(int tenthsOfDb);
    bool volumeTurnPending() const;

    // Window placement
    void restorePlacement();

    Ui::MainWindow *ui;
    // What the remote believes of the receiver at the address.
    ReceiverState state;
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
    // No request lives longer than this from being sent.
    int requestLifeMs = 5000;
    // Requests sent whose replies have not yet been handled, by their reply;
    // and how many replies are awaited, the connection opened for a command
    // among them.
    QHash<QNetworkReply *, SentRequest> sentRequests;
    quint64 requestsSent = 0;
    int requestsInFlight = 0;
    struct InputButton
    {
        QPushButton *button;
        QString panelInput; // the form's name for the input
    };
    QVector<InputButton> inputButtons;
    // The level the form starts at, shown while no receiver has said its own.
    int startLevel = 0;
    KeyboardFocus *keyboardFocus = nullptr;

    friend class TestAccess;
};

} // namespace zonedial
