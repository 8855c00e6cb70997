/*
 * Builds a simulated home network in which each device is a pair: an HTTP server that serves its
 * description and a responder that answers searches with that description's URL. start() creates
 * the receivers first and then the other devices, all through startDevice(), which keeps a pair
 * only when both halves are running. The first failure stops everything and leaves its reason in
 * error. The pairs belong to the object and last as long as it does.
 */
#include "busynetwork.h"

#include "receiversimulator.h"
#include "searchresponder.h"
#include "upnpdiscovery.h"

#include <QHostAddress>
#include <QUrl>

namespace zonedial::sim {

namespace {

// A device that is not a receiver, of a kind a home has.
QByteArray otherDescription(const QByteArray &deviceType, int number)
{
    return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
           "<deviceType>" +
           deviceType + "</deviceType><friendlyName>Device " + QByteArray::number(number) +
           "</friendlyName><modelName>M-1</modelName></device></root>";
}

} // namespace

BusyNetwork::BusyNetwork(QObject *parent) : QObject(parent) {}

// Defined here, where ReceiverSimulator and SearchResponder are complete types; the header only
// declares them, and unique_ptr needs the full type to delete them.
BusyNetwork::~BusyNetwork() = default;

// On failure the devices started so far stay up, and stay listed in the entries, until the object
// is destroyed.
bool BusyNetwork::start(int receivers, int others, int receiverDelayMs)
{
    const QString model = QStringLiteral("RX-V685");
    for (int n = 1; n <= receivers; ++n) {
        // n becomes the last octet, so the count has to stay within what an octet can hold.
        const QHostAddress address(QStringLiteral("127.0.1.%1").arg(n));
        const QString name = QStringLiteral("Room %1").arg(n);
        if (!startDevice(address.toString(), 80,
                         receiverDescription(address, name, model, deviceUuid(address)), model,
                         {upnp::mediaRendererTarget, upnp::rootDeviceTarget}, receiverDelayMs))
            return false;
        ReceiverState state;
        state.model = model;
        // startDevice() has just appended this receiver's server, so back() is the right one. No
        // request can come in between, since the event loop is not running here.
        servers.back()->setState(state);
        entries.append(address.toString() + QLatin1String("  ") + name + QLatin1String(" (") +
                       model + QLatin1Char(')'));
    }
    // Televisions answer the media renderers' search too; the others only
    // the root devices'.
    const QByteArray kinds[] = {"urn:schemas-upnp-org:device:MediaRenderer:1",
                                "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                "urn:schemas-upnp-org:device:Printer:1",
                                "urn:schemas-upnp-org:device:MediaServer:1",
                                "urn:Belkin:device:controllee:1"};
    for (int n = 1; n <= others; ++n) {
        // The kinds take turns. The first device, n = 1, gets kinds[1], a gateway, and n = 5 wraps
        // to kinds[0], a renderer; 60 devices make 12 of each kind.
        const QByteArray &kind = kinds[n % 5];
        QList<QByteArray> targets = {upnp::rootDeviceTarget};
        if (kind == upnp::mediaRendererTarget)
            targets.append(upnp::mediaRendererTarget);
        // Port 0 lets the system pick a free port; only the receivers need port 80.
        if (!startDevice(QStringLiteral("127.0.2.%1").arg(n), 0, otherDescription(kind, n),
                         QStringLiteral("M-1"), targets, 0))
            return false;
    }
    return true;
}

bool BusyNetwork::startDevice(const QString &address, quint16 port, const QByteArray &description,
                              const QString &model, const QList<QByteArray> &targets, int delayMs)
{
    auto http = std::make_unique<ReceiverSimulator>();
    // Listening comes first because port 0 becomes a real number only then, and the location below
    // has to name that number.
    if (!http->listen(QHostAddress(address), port)) {
        error = QStringLiteral("%1:%2: %3").arg(address).arg(port).arg(http->errorString());
        return false;
    }
    http->setDescription(description);
    const QUrl location(QStringLiteral("http://%1:%2%3")
                            .arg(address)
                            .arg(http->port())
                            .arg(QLatin1String(descriptionPath)));
    auto responder = std::make_unique<SearchResponder>(QHostAddress(address), location,
                                                       deviceUuid(QHostAddress(address)), model);
    responder->setTargets(targets);
    responder->setAnswerDelay(delayMs);
    if (!responder->start()) {
        error = QStringLiteral("%1: %2").arg(address, responder->errorString());
        return false;
    }
    // Ownership moves to the object only after both halves have started. On an earlier return the
    // local pointers destroy the server and the responder, which frees the address and port.
    servers.push_back(std::move(http));
    responders.push_back(std::move(responder));
    return true;
}

} // namespace zonedial::sim
