// Fixtures shared by the tests: a settings folder of their own, a simulated
// receiver on loopback, and a look inside the main window.
#pragma once

#include "mainwindow.h"
#include "receiversimulator.h"
#include "settingsstore.h"

#include <QColor>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

QT_BEGIN_NAMESPACE
class QNetworkAccessManager;
QT_END_NAMESPACE

namespace zonedial {

// A real INI settings file in a temporary folder, where the window's settings
// store finds it. Values written before the window is built are what it reads.
class TemporarySettings
{
public:
    TemporarySettings();
    QString filePath() const;
    void write(const QString &key, const QVariant &value) const;
    QVariant read(const QString &key) const;
    bool isValid() const { return folder.isValid(); }

private:
    QTemporaryDir folder;
};

// The simulator on an ephemeral loopback port, serving as the application's
// HTTP proxy. The remote's URLs keep port 80 and name the reserved host
// receiverHost, which is never resolved: the proxy answers for it.
class SimulatedReceiver
{
public:
    SimulatedReceiver();
    ~SimulatedReceiver();
    bool isListening() const { return listening; }

    static const QString receiverHost;
    sim::ReceiverSimulator simulator;

private:
    bool listening = false;
};

// How long a test waits for what a window system shows: the pointer's
// arrival, a repaint. QTRY's 5 s ran out on a 2-core machine with other work
// (Wine there took 5.35 s to repaint a button); the wait ends as soon as the
// state is there.
inline constexpr int settleMs = 20000;

// At start the window sends its three status queries and, once the receiver
// has answered one, asks it once for its list of inputs.
inline constexpr int requestsAtStart = 4;

// Collects the debug messages written while it lives.
class DebugMessages
{
public:
    DebugMessages();
    ~DebugMessages();
    QStringList messages() const;
    int count() const { return int(messages().size()); }
};

// WCAG's contrast ratio of two colours, 1 to 21.
double contrast(QRgb a, QRgb b);

// Whether a widget, as it draws itself, shows the panel's green accent: the
// lit face of a button, the dial's lit ground, the readout's lit digits.
bool showsAccent(QWidget *widget);

// Documents (the bodies) of the requests the simulator has received so far.
QStringList receivedDocuments(const sim::ReceiverSimulator &simulator);

// The program's state, as the window believes it, and its private steps.
class TestAccess
{
public:
    static const ReceiverState &state(const MainWindow &window) { return window.state; }
    static bool power(const MainWindow &window) { return window.state.isOn(); }
    static int volume(const MainWindow &window) { return window.state.volume; }
    static QString currentInput(const MainWindow &window) { return window.state.currentInput; }
    static QString avAddress(const MainWindow &window) { return window.avAddress; }
    static bool volumeTimerActive(const MainWindow &window)
    {
        return window.volumeTimer.isActive();
    }
    static int pollIntervalMs(const MainWindow &window) { return window.pollTimer.interval(); }
    static bool pollTimerActive(const MainWindow &window) { return window.pollTimer.isActive(); }
    static bool addressTimerSingleShot(const MainWindow &window)
    {
        return window.addressTimer.isSingleShot();
    }
    static bool volumeTimerSingleShot(const MainWindow &window)
    {
        return window.volumeTimer.isSingleShot();
    }
    static QNetworkAccessManager *manager(const MainWindow &window) { return window.manager; }
    static int requestsInFlight(const MainWindow &window) { return window.requestsInFlight; }
    // Nothing awaited, nothing about to be sent: every reply handled, with
    // what it asked sent and handled too, and no turn of the dial or edit of
    // the address waiting. Until the next poll nothing more happens, so a
    // test that something did not happen waits for this rather than a time.
    static bool idle(const MainWindow &window)
    {
        return window.requestsInFlight == 0 && !window.volumeTimer.isActive() &&
               !window.addressTimer.isActive();
    }

    static QVariant storedAddress(const MainWindow &window)
    {
        return window.settings->value(QStringLiteral("av_address"));
    }

    static void requestStatus(MainWindow &window) { window.requestStatus(); }
    // Where time is what a test is about: shorter than the program's own.
    static void setRequestLife(MainWindow &window, int milliseconds)
    {
        window.requestLifeMs = milliseconds;
    }
    static void setPollInterval(MainWindow &window, int milliseconds)
    {
        window.pollTimer.start(milliseconds);
    }
    static void refreshPanel(MainWindow &window) { window.refreshPanel(); }
    static void setBelievedState(MainWindow &window, bool power, int volume, const QString &input)
    {
        window.state.power = power;
        window.state.answered = true;
        window.state.volume = volume;
        window.state.currentInput = input;
        window.state.volumeKnown = true;
    }
};

} // namespace zonedial
