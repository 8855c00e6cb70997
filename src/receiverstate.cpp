#include "receiverstate.h"

#include "receiverprotocol.h"

namespace zonedial {

AnswerUpdate afterAnswer(const ReceiverState &state, const SentRequest &sent,
                         const std::optional<QString> &failure, const QString &text,
                         const QUrl &address, bool turnPending)
{
    AnswerUpdate update{state, {}};
    ReceiverState &next = update.state;

    // A reply the readers refuse fails as the request would have.
    std::optional<QString> failed = failure;
    std::optional<QStringList> listed;
    std::optional<QString> resultCode;
    if (!failed) {
        QString refused;
        if (sent.kind == RequestKind::InputList)
            listed = protocol::readInputList(text, &refused);
        else
            resultCode = protocol::readResultCode(text, &refused);
        if (!refused.isEmpty()) {
            update.next.debugMessages << sent.url.toString() << refused;
            failed = refused;
        }
    }
    // What an address no longer in the field says is not of this receiver.
    if (sent.url != address)
        return update;
    if (failed)
        next.power = false;

    if (sent.kind == RequestKind::InputList) {
        if (sent.url == next.inputListAskedOf)
            next.receiverInputs = listed;
        next.answered = next.answered || listed.has_value();
        return update;
    }

    const protocol::StatusReport status =
        failed ? protocol::StatusReport() : protocol::readStatus(text);
    // A reply with none of the items, nor a receiver's result code, is not a
    // receiver's.
    const bool readable = status.power || status.volume || status.input || resultCode;
    next.answered = next.answered || readable;
    if (status.power)
        next.power = *status.power;
    // The user's own turn wins over what the receiver said before it was sent.
    if (status.volume && !turnPending && sent.number > next.lastVolumeCommand) {
        next.volume = *status.volume;
        next.volumeKnown = true;
    }
    if (status.input)
        next.currentInput = *status.input;
    // Receivers differ in what they call some inputs, so the receiver that
    // answers at an address is asked once for its list of inputs.
    if (readable && sent.url != next.inputListAskedOf) {
        next.inputListAskedOf = sent.url;
        update.next.askInputList = true;
    }

    if (sent.kind == RequestKind::Status) {
        if (sent.number > next.lastStatusOutcome) {
            next.lastStatusOutcome = sent.number;
            next.unanswered = failed     ? *failed
                              : readable ? QString()
                                         : QStringLiteral("the reply is not a receiver's");
        }
        // One reply that is not a receiver's changes nothing; a whole poll of
        // them is a receiver that does not answer.
        if (sent.poll > next.poll) {
            next.poll = sent.poll;
            next.pollRepliesIn = 0;
            next.pollHeardReceiver = false;
        }
        if (sent.poll == next.poll) {
            ++next.pollRepliesIn;
            next.pollHeardReceiver = next.pollHeardReceiver || readable;
            if (next.pollRepliesIn == statusQueriesPerPoll && !next.pollHeardReceiver)
                next.power = false;
        }
    }
    // A command the receiver did not take leaves it as it was: the panel asks
    // at once, rather than show the command's effect until the next poll.
    if (sent.kind == RequestKind::Command && (failed || resultCode != QLatin1String("0"))) {
        if (!failed)
            update.next.debugMessages
                << QStringLiteral("The receiver did not take %1 %2")
                       .arg(sent.body, resultCode ? QStringLiteral("(RC %1)").arg(*resultCode)
                                                  : QStringLiteral("(no result code)"));
        update.next.askStatus = true;
    }
    return update;
}

ReceiverState forNewAddress(const ReceiverState &state)
{
    ReceiverState fresh;
    fresh.lastStatusOutcome = state.lastStatusOutcome;
    fresh.lastVolumeCommand = state.lastVolumeCommand;
    fresh.poll = state.poll;
    return fresh;
}

ReceiverState afterPowerPress(const ReceiverState &state)
{
    ReceiverState next = state;
    next.power = !state.isOn();
    return next;
}

} // namespace zonedial
