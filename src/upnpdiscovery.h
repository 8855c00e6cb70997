// How receivers are found on a network: the SSDP search that goes out, the
// answers that come back, and the UPnP device description an answer points
// to. Nothing here touches a socket.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

QT_BEGIN_NAMESPACE
class QHostAddress;
QT_END_NAMESPACE

namespace zonedial::upnp {

// Where searches go, and the two targets receivers are known to answer.
inline constexpr char searchGroup[] = "239.255.255.250";
inline constexpr quint16 searchPort = 1900;
inline constexpr char mediaRendererTarget[] = "urn:schemas-upnp-org:device:MediaRenderer:1";
inline constexpr char rootDeviceTarget[] = "upnp:rootdevice";

// The service block that names a receiver's control interface.
inline constexpr char vendorNamespace[] = "urn:schemas-yamaha-com:device-1-0";
inline constexpr char remoteControlService[] =
    "urn:schemas-yamaha-com:service:X_YamahaRemoteControl:1";

// The M-SEARCH datagram for target, asking for answers within mxSeconds.
QByteArray searchRequest(const QByteArray &target, int mxSeconds = 1);

// What an answer to a search says: where the device's description is, the
// device's unique id, and the search target it answers.
struct SearchAnswer
{
    QUrl location;
    QString uuid;      // "uuid:…" without the "::target" that follows it
    QByteArray target; // ST, or else what follows the uuid in the USN
};

// The answer a datagram carries: "HTTP/1.1 200 OK", then headers whose names
// may come in any case. None when it is not an answer, or lacks an http
// Location or a uuid USN.
std::optional<SearchAnswer> readSearchAnswer(const QByteArray &datagram);

// Whether url names sender by its address, so that an answer cannot send the
// remote to another host than the one it came from.
bool urlNamesHost(const QUrl &url, const QHostAddress &sender);

// What a device description says of the receiver's control interface.
struct DeviceDescription
{
    QString friendlyName;
    QString modelName;
    QUrl urlBase; // X_URLBase of the control service's block
};

// The description when the document carries the remote-control service in
// its vendor block, wherever the block stands; none when it does not, or
// when the XML is broken. What protocol::isRefused refuses for a description
// (a document type declaration among it, whose entities are never expanded)
// is not read; refused, when given, says why.
std::optional<DeviceDescription> readDeviceDescription(const QByteArray &document,
                                                       QString *refused = nullptr);

} // namespace zonedial::upnp
