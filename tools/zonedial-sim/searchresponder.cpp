/*
 * Plays the device side of SSDP discovery with two UDP sockets: one shares the search port and
 * joins the multicast group, the other sends replies from the device's own address. Nothing is
 * received until start() has bound both and joined the group on at least one interface. After
 * that, each search that arrives has its target read and compared with the configured ones, and a
 * match is answered through a timer. A signal reports the search whether or not it matched.
 */
#include "searchresponder.h"

#include "upnpdiscovery.h"

#include <QList>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>

namespace zonedial::sim {

// The UUID is a hash of a fixed namespace and the address text, with nothing random in it, so
// changing either string gives every simulated device a new identity.
QString deviceUuid(const QHostAddress &address)
{
    const QUuid uuid =
        QUuid::createUuidV5(QUuid(QStringLiteral("{6ba7b811-9dad-11d1-80b4-00c04fd430c8}")),
                            QLatin1String("zonedial-sim:") + address.toString());
    return QLatin1String("uuid:") + uuid.toString(QUuid::WithoutBraces);
}

SearchResponder::SearchResponder(const QHostAddress &address, const QUrl &location,
                                 const QString &uuid, const QString &modelName, QObject *parent)
    : QObject(parent), address(address), location(location), uuid(uuid),
      modelName(modelName), targets{upnp::mediaRendererTarget, upnp::rootDeviceTarget},
      socket(new QUdpSocket(this)), answers(new QUdpSocket(this))
{
    // Without this, a proxy set for the whole application would apply to these sockets too.
    socket->setProxy(QNetworkProxy::NoProxy);
    answers->setProxy(QNetworkProxy::NoProxy);
    connect(socket, &QUdpSocket::readyRead, this, &SearchResponder::readSearches);
}

bool SearchResponder::start()
{
    // Port 0 lets the system pick a free port, while the bound address becomes the source the
    // searcher sees.
    if (!answers->bind(address, 0)) {
        error = answers->errorString();
        return false;
    }
    // Every device on the machine listens on the search port.
    if (!socket->bind(QHostAddress(QHostAddress::AnyIPv4), upnp::searchPort,
                      QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        error = socket->errorString();
        return false;
    }
    const QHostAddress group(QString::fromLatin1(upnp::searchGroup));
    int joined = 0;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (interface.flags().testFlag(QNetworkInterface::IsUp) &&
            interface.flags().testFlag(QNetworkInterface::CanMulticast) &&
            socket->joinMulticastGroup(group, interface))
            ++joined;
    }
    if (joined == 0) {
        error = QStringLiteral("no interface that is up can join the search group");
        socket->close();
        return false;
    }
    return true;
}

void SearchResponder::readSearches()
{
    // Drain the queue: readyRead is not emitted again while a datagram is left unread.
    while (socket->hasPendingDatagrams()) {
        QByteArray datagram(int(qMax<qint64>(socket->pendingDatagramSize(), 0)), Qt::Uninitialized);
        QHostAddress sender;
        quint16 port = 0;
        if (socket->readDatagram(datagram.data(), datagram.size(), &sender, &port) < 0)
            continue;
        const QList<QByteArray> lines = datagram.split('\n');
        if (lines.isEmpty() || !lines.first().startsWith("M-SEARCH * HTTP/1.1"))
            continue;
        QByteArray target;
        // Header names are matched in any case, and the last ST line wins. "St: ssdp:all\r" loses
        // three characters, then trimmed() drops the space and the carriage return left by
        // splitting at newlines, giving "ssdp:all".
        for (const QByteArray &line : lines) {
            if (line.toLower().startsWith("st:"))
                target = line.mid(3).trimmed();
        }
        // A device on loopback answers only this machine: an answer from a
        // loopback address cannot go anywhere else.
        const bool reachable =
            !address.isLoopback() || QNetworkInterface::allAddresses().contains(sender);
        const bool answered = (targets.contains(target) || target == "ssdp:all") && reachable;
        if (answered) {
            const QByteArray answer = answerFor(target);
            // bounded() excludes its upper limit, so the added 1 makes a maximum of 100 give 0 to
            // 100 ms.
            const int delay =
                answerDelayMs > 0 ? int(QRandomGenerator::global()->bounded(answerDelayMs + 1)) : 0;
            // The lambda copies the reply and its destination because it runs after this loop has
            // moved on. With the answers socket as context, a pending reply is dropped if the
            // socket is destroyed first. Even at zero delay, searched is emitted before the reply
            // goes out.
            QTimer::singleShot(delay, answers, [this, answer, sender, port] {
                answers->writeDatagram(answer, sender, port);
            });
        }
        emit searched(sender.toString(), port, target, answered);
    }
}

QByteArray SearchResponder::answerFor(const QByteArray &target) const
{
    // Header names as the receivers write them, in mixed case.
    QByteArray answer = "HTTP/1.1 200 OK\r\n"
                        "CACHE-CONTROL: max-age=1800\r\n"
                        "EXT:\r\n"
                        "Location: " +
                        location.toEncoded() +
                        "\r\n"
                        "SERVER: Linux/2.6 UPnP/1.0 zonedial-sim/1.0\r\n"
                        "ST: " +
                        target + "\r\nUSN: " + uuid.toUtf8() + "::" + target + "\r\n";
    if (target == upnp::mediaRendererTarget)
        answer += "X-ModelName: " + modelName.toUtf8() + ":00A0DE000000:zonedial-sim\r\n";
    // The empty line ends the headers; the reply has no body.
    return answer + "\r\n";
}

} // namespace zonedial::sim
