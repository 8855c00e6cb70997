// zonedial-sim: a stand-in receiver for trying and testing the remote.
#include "busynetwork.h"
#include "receiversimulator.h"
#include "searchresponder.h"
#include "upnpdiscovery.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <iterator>

using zonedial::sim::ReceiverSimulator;
using zonedial::sim::ReceiverState;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zonedial-sim"));
    // ZONEDIAL_VERSION comes from the build and must be a quoted string, because QStringLiteral
    // takes only a literal.
    QCoreApplication::setApplicationVersion(QStringLiteral(ZONEDIAL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A receiver simulator that answers the remote's XML control interface over HTTP.\n"
        "It also accepts requests in proxy form, so it can stand in for a receiver on\n"
        "port 80 as the remote's HTTP proxy. Change its state from elsewhere by sending\n"
        "it the same commands, for example with curl."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption addressOption(QStringLiteral("address"),
                                           QStringLiteral("Listen on <address>."),
                                           QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    // Defaults are given as text and go through the same checks as typed values, so they have to
    // be valid too.
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Listen on <port>; 0 picks a free one."),
                                        QStringLiteral("port"), QStringLiteral("80"));
    const QCommandLineOption powerOption(QStringLiteral("power"),
                                         QStringLiteral("Initial power: On or Standby."),
                                         QStringLiteral("power"), QStringLiteral("Standby"));
    const QCommandLineOption volumeOption(QStringLiteral("volume"),
                                          QStringLiteral("Initial volume in tenths of a decibel."),
                                          QStringLiteral("tenths"), QStringLiteral("-400"));
    const QCommandLineOption inputOption(QStringLiteral("input"),
                                         QStringLiteral("Initial input, e.g. HDMI1 or AirPlay."),
                                         QStringLiteral("name"), QStringLiteral("HDMI1"));
    const QCommandLineOption inputsOption(
        QStringLiteral("inputs"),
        QStringLiteral("The inputs the receiver has, and what it answers when asked for their "
                       "list, by <kind>: current (the default: newer models' names, AirPlay, "
                       "AUDIO1 to AUDIO3, HDMI1 to HDMI4, Spotify, ...), legacy (IPOD and AUDIO "
                       "instead of AirPlay and AUDIO1..3), or unlisted (the legacy inputs, but "
                       "the list query is answered with an error). An input not in the list is "
                       "refused with a non-zero RC."),
        QStringLiteral("kind"), QStringLiteral("current"));
    // An option without a value name is a plain switch: it is read with isSet() and never with
    // value().
    const QCommandLineOption indentOption(
        QStringLiteral("indent"),
        QStringLiteral("Write replies on lines of their own, indented, as some models do."));
    const QCommandLineOption announceOption(
        QStringLiteral("announce"),
        QStringLiteral("Be found on the network as receivers are: answer SSDP searches "
                       "(M-SEARCH on 239.255.255.250:1900, on every interface that can "
                       "multicast) from <address>, and serve a device description at "
                       "/MediaRenderer/desc.xml. The remote lists the receiver only when its "
                       "control interface answers on port 80 of <address>, directly or "
                       "through the remote's proxy."));
    const QCommandLineOption searchDelayOption(
        QStringLiteral("search-delay"),
        QStringLiteral("With --announce, answer each search after a random delay of up to "
                       "<milliseconds>, as devices spread their answers over the second a "
                       "search gives them."),
        QStringLiteral("milliseconds"), QStringLiteral("0"));
    // The counts and addresses in this text repeat the arguments of network.start() below and the
    // ranges BusyNetwork uses, so they have to be changed together.
    const QCommandLineOption busyNetworkOption(
        QStringLiteral("busy-network"),
        QStringLiteral("Instead, stand in for a busy home network on loopback addresses, for "
                       "benchmarks: 5 receivers on port 80 of 127.0.1.1 to 127.0.1.5 that answer "
                       "searches within --search-delay, among 60 other devices on 127.0.2.1 to "
                       "127.0.2.60 (televisions, routers, printers, media servers, plugs) that "
                       "answer at once."));
    const QCommandLineOption nameOption(
        QStringLiteral("name"), QStringLiteral("The receiver's own name in its description."),
        QStringLiteral("name"), QStringLiteral("Simulated receiver"));
    const QCommandLineOption modelOption(
        QStringLiteral("model"),
        QStringLiteral("The model it names in its description and configuration."),
        QStringLiteral("model"), QStringLiteral("RX-V685"));
    const QCommandLineOption connectionsOption(
        QStringLiteral("log-connections"),
        QStringLiteral("Also log one line per accepted TCP connection."));
    const QCommandLineOption scheduleOption(
        QStringLiteral("schedule"),
        QStringLiteral("Misbehave by turns, for soak tests: a comma-separated list of "
                       "PHASE=SECONDS, each PHASE one of healthy, refusing, silent, garbage, "
                       "http-error, cut-off; run through once, or --repeat times."),
        QStringLiteral("phases"));
    const QCommandLineOption repeatOption(QStringLiteral("repeat"),
                                          QStringLiteral("Run the --schedule <count> times."),
                                          QStringLiteral("count"), QStringLiteral("1"));
    // Every option has to be registered before process(), which treats an unregistered one as an
    // error.
    parser.addOptions({addressOption, portOption, powerOption, volumeOption, inputOption,
                       inputsOption, indentOption, announceOption, searchDelayOption,
                       busyNetworkOption, nameOption, modelOption, connectionsOption,
                       scheduleOption, repeatOption});
    // Ends the program itself for --help, --version and unknown options, so the code below sees
    // only arguments that parsed.
    parser.process(app);

    QTextStream err(stderr);
    // Reports on stderr and returns the exit code 2, so that a check can leave main with "return
    // fail(...)". Standard output stays free for the log.
    const auto fail = [&](const QString &message) {
        err << "zonedial-sim: " << message << '\n';
        err.flush();
        return 2;
    };

    // Takes numeric addresses only and looks no name up, so a host name gives a null address and
    // is refused.
    const QHostAddress address(parser.value(addressOption));
    if (address.isNull())
        return fail(QStringLiteral("--address wants an IP address, not \"%1\".")
                        .arg(parser.value(addressOption)));
    bool portIsNumber = false;
    const uint port = parser.value(portOption).toUInt(&portIsNumber);
    // The bound matters because the port is later cast to quint16, where 65536 would turn into 0
    // and quietly mean "any free port". A negative number already fails in toUInt.
    if (!portIsNumber || port > 65535)
        return fail(QStringLiteral("--port wants a number from 0 to 65535."));
    ReceiverState state;
    const QString power = parser.value(powerOption);
    // The comparison is exact, so "on" in lower case is refused.
    if (power != QLatin1String("On") && power != QLatin1String("Standby"))
        return fail(QStringLiteral("--power is On or Standby."));
    state.on = power == QLatin1String("On");
    bool volumeIsNumber = false;
    state.volume = parser.value(volumeOption).toInt(&volumeIsNumber);
    // toInt gives 0 for text that is no number, so the flag is checked as well as the range.
    if (!volumeIsNumber || state.volume < zonedial::sim::minimumVolume ||
        state.volume > zonedial::sim::maximumVolume)
        return fail(QStringLiteral("--volume wants tenths of a decibel from %1 to %2.")
                        .arg(zonedial::sim::minimumVolume)
                        .arg(zonedial::sim::maximumVolume));
    // Taken as typed: nothing here compares it with the inputs of the chosen list.
    state.input = parser.value(inputOption);
    state.model = parser.value(modelOption);
    // Empty for a kind it does not know, which is refused before the value is used below.
    const std::optional<zonedial::sim::InputList> inputs =
        zonedial::sim::inputListNamed(parser.value(inputsOption));
    if (!inputs)
        return fail(QStringLiteral("--inputs is current, legacy or unlisted."));

    // What each phase of a --schedule does.
    using zonedial::sim::Fault;
    // One row for each word --schedule accepts. Refusing is kept apart from the fault because the
    // simulator has a separate switch for it.
    struct Behaviour
    {
        QLatin1String name;
        bool refusing;
        Fault fault;
    };
    // Static, so the pointers that the phases keep into this table stay valid. The error message
    // for a bad schedule lists its names from here, so a new row shows up there by itself.
    static const Behaviour behaviours[] = {
        {QLatin1String("healthy"), false, Fault::None},
        {QLatin1String("refusing"), true, Fault::None},
        {QLatin1String("silent"), false, Fault::Silent},
        {QLatin1String("garbage"), false, Fault::Garbage},
        {QLatin1String("http-error"), false, Fault::HttpError},
        {QLatin1String("cut-off"), false, Fault::CloseMidReply},
    };
    struct Phase
    {
        // Points into the table above and owns nothing.
        const Behaviour *behaviour;
        int seconds;
    };
    QList<Phase> schedule;
    // Without --schedule the value is empty and splits into a single empty entry, which is
    // skipped, so the schedule stays empty. Stray commas are passed over in the same way.
    for (const QString &entry : parser.value(scheduleOption).split(QLatin1Char(','))) {
        if (entry.isEmpty())
            continue;
        // "silent=30" splits into "silent" and "30". There is always a first part, even without an
        // equals sign, so parts[0] exists.
        const QStringList parts = entry.split(QLatin1Char('='));
        const auto named =
            std::find_if(std::cbegin(behaviours), std::cend(behaviours),
                         [&](const Behaviour &candidate) { return candidate.name == parts[0]; });
        // Anything but exactly two parts counts as 0 seconds, and so does a number toInt cannot
        // read, such as "30s". The check below then refuses zero, negative and unreadable times
        // alike.
        const int seconds = parts.size() == 2 ? parts[1].toInt() : 0;
        if (named == std::cend(behaviours) || seconds <= 0) {
            QStringList names;
            for (const Behaviour &behaviour : behaviours)
                names.append(behaviour.name);
            return fail(
                QStringLiteral("--schedule: \"%1\" is not PHASE=SECONDS with PHASE one of %2.")
                    .arg(entry, names.join(QLatin1String(", "))));
        }
        // named is an iterator over a plain array, so it is already the pointer that Phase stores.
        schedule.append({named, seconds});
    }
    const int repeat = parser.value(repeatOption).toInt();
    bool searchDelayIsNumber = false;
    const int searchDelay = parser.value(searchDelayOption).toInt(&searchDelayIsNumber);
    // The flag tells a typed 0, which is allowed and means no delay, from text that is no number.
    if (!searchDelayIsNumber || searchDelay < 0 || searchDelay > 60000)
        return fail(QStringLiteral("--search-delay wants milliseconds from 0 to 60000."));

    QTextStream out(stdout);
    // This mode replaces the single simulator altogether. Of the options checked above it uses
    // only the search delay, but a bad value in another one has still ended the program by now.
    if (parser.isSet(busyNetworkOption)) {
        // A local that lives until exec() returns, so the devices answer for as long as the event
        // loop runs.
        zonedial::sim::BusyNetwork network;
        if (!network.start(5, 60, searchDelay))
            return fail(QStringLiteral("cannot stand in for a busy network: %1")
                            .arg(network.errorString()));
        out << "zonedial-sim: a busy network of 5 receivers and 60 other devices answering "
               "searches\n";
        // Flushed because exec() does not return while the program serves; a script waiting for
        // this line on a pipe would otherwise not see it.
        out.flush();
        return app.exec();
    }

    ReceiverSimulator simulator;
    // State, inputs and layout are set before listening, so that even the first request is
    // answered with them.
    simulator.setState(state);
    simulator.setInputList(*inputs);
    simulator.setIndented(parser.isSet(indentOption));
    if (!simulator.listen(address, quint16(port))) {
        // Ports below 1024 are often refused for lack of privilege, so the hint for them names the
        // remedy; for others the likely way out is another address or port.
        const QString hint =
            port < 1024 ? QStringLiteral(" Ports below 1024 need root or the cap_net_bind_service "
                                         "capability (sudo setcap cap_net_bind_service=+ep "
                                         "zonedial-sim); or choose another with --port.")
                        : QStringLiteral(" Choose another address or port.");
        return fail(QStringLiteral("cannot listen on %1:%2: %3.%4")
                        .arg(address.toString())
                        .arg(port)
                        .arg(simulator.errorString(), hint));
    }

    // Prints the port in use and not the one asked for, so that with --port 0 the user learns
    // which was picked.
    out << "zonedial-sim: listening on " << address.toString() << ':' << simulator.port() << '\n';
    out.flush();
    // A line for something that happened now, in the requests' log format.
    const auto logEvent = [&out](const QString &event) {
        out << zonedial::sim::formatMicroseconds(zonedial::sim::microsecondsNow()) << ' ' << event
            << '\n';
        out.flush();
    };

    if (parser.isSet(announceOption)) {
        // The same identifier goes into the description and the search answers, so that a remote
        // can see that both belong to one device.
        const QString uuid = zonedial::sim::deviceUuid(address);
        simulator.setDescription(zonedial::sim::receiverDescription(
            address, parser.value(nameOption), state.model, uuid));
        // Assembled from parts so that QUrl takes care of the details, such as the brackets an
        // IPv6 host needs. The port is the real one, which is known only after listen().
        QUrl location;
        location.setScheme(QStringLiteral("http"));
        location.setHost(address.toString());
        location.setPort(simulator.port());
        location.setPath(QLatin1String(zonedial::sim::descriptionPath));
        // Owned by the application object, because this block ends before the event loop starts
        // and a local would be destroyed with it.
        auto *responder =
            new zonedial::sim::SearchResponder(address, location, uuid, state.model, &app);
        responder->setAnswerDelay(searchDelay);
        // Without the search port, as where another program holds it, the
        // receiver is still there to be typed in.
        if (!responder->start())
            err << "zonedial-sim: cannot answer searches on port " << zonedial::upnp::searchPort
                << ": " << responder->errorString() << "; going on without.\n";
        err.flush();
        // The lambda refers to logEvent, which is declared outside this block and so still exists
        // when searches arrive.
        QObject::connect(responder, &zonedial::sim::SearchResponder::searched, &app,
                         [&logEvent](const QString &sender, quint16 senderPort,
                                     const QByteArray &target, bool answered) {
                             logEvent(QStringLiteral("search from %1:%2 for %3 -> %4")
                                          .arg(sender)
                                          .arg(senderPort)
                                          .arg(QString::fromUtf8(target),
                                               answered ? QStringLiteral("answered")
                                                        : QStringLiteral("not answered")));
                         });
        out << "zonedial-sim: answering searches as " << uuid << " at " << location.toString()
            << '\n';
        out.flush();
    }
    // Connected whatever the options are, so each handled request gives one log line, flushed at
    // once so that it can be followed live.
    QObject::connect(&simulator, &ReceiverSimulator::requestHandled, &app,
                     [&out](const zonedial::sim::RequestRecord &record) {
                         out << record.logLine() << '\n';
                         out.flush();
                     });
    if (parser.isSet(connectionsOption)) {
        QObject::connect(&simulator, &ReceiverSimulator::connectionAccepted, &app,
                         [&logEvent](int count) {
                             logEvent(QStringLiteral("connection %1 accepted").arg(count));
                         });
    }
    // The schedule: each phase in turn, logged as it starts.
    int phase = -1;
    QTimer phases;
    // Single shot because every phase has its own length; nextPhase starts the timer again with
    // the next one.
    phases.setSingleShot(true);
    // Moves to the next phase, applies it and sets the timer for its end. All state is captured by
    // reference, so the copy that connect() keeps and the direct call below advance the same
    // counter.
    const auto nextPhase = [&] {
        ++phase;
        // The counter runs on through all the repeats. With 3 phases and --repeat 2 it goes from 0
        // to 5, and 6 ends the schedule.
        if (phase >= schedule.size() * repeat) {
            // After the last phase the simulator goes back to normal service and keeps running;
            // the timer is not started again.
            simulator.setRefusing(false);
            simulator.setFault(Fault::None);
            logEvent(QStringLiteral("schedule done"));
            return;
        }
        // The remainder finds the place within a round: with 3 phases, counter 4 is the second
        // phase of the second round, schedule[1].
        const Phase &current = schedule[phase % schedule.size()];
        // Both switches are set in every phase, so nothing of the previous one lingers: going from
        // refusing to silent turns refusing off.
        simulator.setRefusing(current.behaviour->refusing);
        simulator.setFault(current.behaviour->fault);
        logEvent(QLatin1String("phase ") + current.behaviour->name);
        phases.start(current.seconds * 1000);
    };
    QObject::connect(&phases, &QTimer::timeout, &app, nextPhase);
    // The first phase starts at once and not after a timeout. Without a schedule the call is left
    // out, since it would log "schedule done" for something that never ran.
    if (!schedule.isEmpty())
        nextPhase();
    return app.exec();
}
