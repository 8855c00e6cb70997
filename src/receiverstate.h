// What the remote believes of the receiver at the address in the field, and
// the rules by which each answer changes it. Values and pure functions: the
// window sends the requests, holds the state and shows it.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace zonedial {

enum class RequestKind { Status, Command, InputList };

// A request as it was sent: what its reply answers.
struct SentRequest
{
    quint64 number = 0; // its place in the order of sending
    RequestKind kind = RequestKind::Status;
    QUrl url;         // empty when the address names no receiver's URL
    QString body;     // the document sent
    quint64 poll = 0; // a status query's poll: the number of its first query
};

// Every poll asks these many status queries.
inline constexpr int statusQueriesPerPoll = 3;

struct ReceiverState
{
    bool power = false;
    qint32 volume = 0; // tenths of a decibel
    // Until the receiver has reported a volume, the dial stays where the
    // form put it rather than showing the placeholder 0.
    bool volumeKnown = false;
    QString currentInput;
    // The receiver's own input names, asked once for each address it
    // answers on, and the URL they were asked of.
    std::optional<QStringList> receiverInputs;
    QUrl inputListAskedOf;
    // Whether the address has answered as a receiver does since it was put
    // in the field. Until it has, the panel shows it off, whatever else
    // answers there.
    bool answered = false;
    // Why the newest status query to the address, of those whose outcome is
    // known, went unanswered; empty while the receiver answers. A receiver
    // in standby answers.
    QString unanswered;
    quint64 lastStatusOutcome = 0;
    // A reply to a request sent before the last volume command speaks of the
    // volume before it, and is not shown.
    quint64 lastVolumeCommand = 0;
    // The newest poll heard from: how many of its replies are in, and
    // whether any was a receiver's.
    quint64 poll = 0;
    int pollRepliesIn = 0;
    bool pollHeardReceiver = false;

    // What the panel shows: on only for a receiver that has answered.
    bool isOn() const { return power && answered; }
};

// What the window does after an answer, besides showing the new state.
struct NextSteps
{
    bool askInputList = false; // of the address in the field
    bool askStatus = false;
    QStringList debugMessages; // each one message on the debug channel
};

struct AnswerUpdate
{
    ReceiverState state;
    NextSteps next;
};

// The state after sent ended: failure says why it went unanswered, or text
// is the reply's. address is the URL of the address in the field now, and
// turnPending whether the user is turning the dial or has just turned it.
AnswerUpdate afterAnswer(const ReceiverState &state, const SentRequest &sent,
                         const std::optional<QString> &failure, const QString &text,
                         const QUrl &address, bool turnPending);

// What a fresh start at another address believes: nothing of the receiver
// before it. The order of requests is kept.
ReceiverState forNewAddress(const ReceiverState &state);

// The power button pressed: the state the command asks for, shown at once.
ReceiverState afterPowerPress(const ReceiverState &state);

} // namespace zonedial
