/*
 * Writes the search datagram and turns what comes back into checked values, first a search answer,
 * then the description found at its location. The functions share no state, and both readers
 * return nothing when a part they require is missing. Neither reader calls urlNamesHost, so
 * comparing a URL with the sender is a separate step for the caller.
 */
#include "upnpdiscovery.h"

#include "receiverprotocol.h"

#include <QHostAddress>
#include <QList>
#include <QXmlStreamReader>

namespace zonedial::upnp {

namespace {

const QLatin1String deviceNamespace("urn:schemas-upnp-org:device-1-0");

} // namespace

QByteArray searchRequest(const QByteArray &target, int mxSeconds)
{
    // SSDP wants the quotes as part of the MAN value, and the empty line at the end closes the
    // headers.
    return "M-SEARCH * HTTP/1.1\r\n"
           "HOST: " +
           QByteArray(searchGroup) + ':' + QByteArray::number(searchPort) +
           "\r\n"
           "MAN: \"ssdp:discover\"\r\n"
           "MX: " +
           QByteArray::number(mxSeconds) +
           "\r\n"
           "ST: " +
           target + "\r\n\r\n";
}

std::optional<SearchAnswer> readSearchAnswer(const QByteArray &datagram)
{
    // Splitting at LF leaves a CR on each line of a CRLF datagram; the trimmed() calls below
    // remove it, so both line endings are read.
    const QList<QByteArray> lines = datagram.split('\n');
    if (lines.isEmpty() || !lines.first().trimmed().startsWith("HTTP/1.1 200"))
        return std::nullopt;
    SearchAnswer answer;
    for (const QByteArray &line : lines.mid(1)) {
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "location" && answer.location.isEmpty()) {
            answer.location = QUrl(QString::fromLatin1(value), QUrl::StrictMode);
        } else if (name == "usn" && answer.uuid.isEmpty() && value.startsWith("uuid:")) {
            // For "uuid:1234::upnp:rootdevice" end is 9: the uuid becomes "uuid:1234" and the
            // target, from index 11, "upnp:rootdevice".
            const int end = value.indexOf("::");
            answer.uuid = QString::fromLatin1(end < 0 ? value : value.left(end));
            if (end >= 0 && answer.target.isEmpty())
                answer.target = value.mid(end + 2);
        } else if (name == "st") {
            // ST wins in either order: it overwrites a target taken from the USN, and once set
            // keeps the USN from replacing it.
            answer.target = value;
        }
    }
    // Five is the length of "uuid:" alone, so an id with nothing after the prefix is refused.
    if (!answer.location.isValid() || answer.location.scheme() != QLatin1String("http") ||
        answer.location.host().isEmpty() || answer.uuid.size() <= 5)
        return std::nullopt;
    return answer;
}

bool urlNamesHost(const QUrl &url, const QHostAddress &sender)
{
    // QHostAddress parses literal addresses and looks up no names, so a URL with a host name gives
    // a null address and the result is false. The conversion lets an IPv4 sender reported in its
    // IPv6-mapped form match the plain IPv4 address.
    const QHostAddress host(url.host());
    return !host.isNull() && host.isEqual(sender, QHostAddress::ConvertV4MappedToIPv4);
}

std::optional<DeviceDescription> readDeviceDescription(const QByteArray &document, QString *refused)
{
    const QString text = protocol::documentText(document);
    if (protocol::isRefused(text, protocol::maxDescriptionSize, refused))
        return std::nullopt;
    // <root xmlns="urn:schemas-upnp-org:device-1-0"><device><friendlyName>…
    // with, before or after the device, or inside it:
    // <yamaha:X_device><yamaha:X_URLBase>http://IP:80/</yamaha:X_URLBase>
    //   <yamaha:X_serviceList><yamaha:X_service>
    //     <yamaha:X_specType>urn:…:X_YamahaRemoteControl:1</yamaha:X_specType>…
    QXmlStreamReader xml(text);
    // Each start tag pushes and each end tag pops. readElementText() consumes the end tag itself,
    // so every branch that calls it must pop by hand, or all later depth and parent tests go
    // wrong.
    QStringList open; // the elements the reader is in, by local name
    DeviceDescription description;
    QString blockUrlBase;
    bool blockHasService = false;
    bool found = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            // Decided only when the block closes, since the URL base and the service type may come
            // in either order. The first block with the service wins.
            if (xml.namespaceUri() == QLatin1String(vendorNamespace) &&
                xml.name() == QLatin1String("X_device") && blockHasService && !found) {
                description.urlBase = QUrl(blockUrlBase.trimmed(), QUrl::StrictMode);
                found = true;
            }
            open.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString();
        const QString ns = xml.namespaceUri().toString();
        if (open.isEmpty() && (name != QLatin1String("root") || ns != deviceNamespace))
            return std::nullopt;
        // Taken before the push, so open holds only the ancestors. An embedded device's names lie
        // under root, device, deviceList, device, a depth of 4, and are passed over.
        const bool inRootDevice = open.size() == 2 && open[1] == QLatin1String("device");
        open.append(name);
        if (ns == deviceNamespace && inRootDevice &&
            (name == QLatin1String("friendlyName") || name == QLatin1String("modelName"))) {
            const QString text = xml.readElementText().trimmed();
            open.removeLast();
            (name == QLatin1String("friendlyName") ? description.friendlyName
                                                   : description.modelName) = text;
        } else if (ns == QLatin1String(vendorNamespace) && name == QLatin1String("X_device")) {
            // Cleared for each block, so that one block's URL base is never paired with another's
            // service.
            blockUrlBase.clear();
            blockHasService = false;
        } else if (ns == QLatin1String(vendorNamespace) && name == QLatin1String("X_URLBase")) {
            blockUrlBase = xml.readElementText();
            open.removeLast();
        } else if (ns == QLatin1String(vendorNamespace) && name == QLatin1String("X_specType") &&
                   open.size() >= 2 && open[open.size() - 2] == QLatin1String("X_service")) {
            if (xml.readElementText().trimmed() == QLatin1String(remoteControlService))
                blockHasService = true;
            open.removeLast();
        }
    }
    // An XML error ends the loop too, so a document cut off after a matching block is still
    // refused.
    if (xml.hasError() || !found)
        return std::nullopt;
    return description;
}

} // namespace zonedial::upnp
