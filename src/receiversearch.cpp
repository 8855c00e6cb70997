#include "receiversearch.h"

#include "receiverprotocol.h"
#include "upnpdiscovery.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUdpSocket>

namespace zonedial {

namespace {

// Each search target goes out twice, half a second apart, on at most three
// interfaces: twelve datagrams at most. Answers are awaited for three seconds.
constexpr int searchRounds = 2;
constexpr int roundIntervalMs = 500;
constexpr int maxInterfaces = 3;
constexpr int listenMs = 3000;

// Every fetch from a device ends within two seconds and holds at most 64 KiB.
// A description and a configuration reply are a few kilobytes.
constexpr int fetchTimeLimitMs = 2000;
constexpr qint64 maxFetchBytes = 64 * 1024;
// What a flood of answers can set going: a device has one description, and
// one device's flood leaves room for the others'.
constexpr int maxDescriptionsPerSender = 4;
constexpr int maxDescriptionsPerSearch = 32;
// An answer is a few hundred bytes; the rest of a larger datagram is dropped.
constexpr qint64 maxAnswerBytes = 2048;
// Those waiting beyond this are read at the next turn of the event loop.
constexpr int maxAnswersPerRead = 256;

const QByteArray searchTargets[] = {upnp::mediaRendererTarget, upnp::rootDeviceTarget};

} // namespace

QList<QNetworkInterface> searchInterfaces(const QList<QNetworkInterface> &interfaces,
                                          int maxInterfaces)
{
    QList<QNetworkInterface> usable;
    for (const QNetworkInterface &interface : interfaces) {
        const QNetworkInterface::InterfaceFlags flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            !flags.testFlag(QNetworkInterface::CanMulticast))
            continue;
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        const bool hasIPv4 =
            std::any_of(entries.cbegin(), entries.cend(), [](const QNetworkAddressEntry &entry) {
                return entry.ip().protocol() == QAbstractSocket::IPv4Protocol;
            });
        if (hasIPv4 && usable.size() < maxInterfaces)
            usable.append(interface);
    }
    return usable;
}

ReceiverSearch::ReceiverSearch(QObject *parent) : QObject(parent)
{
    resendTimer.setInterval(roundIntervalMs);
    connect(&resendTimer, &QTimer::timeout, this, &ReceiverSearch::sendSearches);
    listenTimer.setSingleShot(true);
    connect(&listenTimer, &QTimer::timeout, this, &ReceiverSearch::stopListening);
}

ReceiverSearch::~ReceiverSearch() = default;

void ReceiverSearch::start()
{
    if (isRunning())
        return;
    manager = new QNetworkAccessManager(this);
    found.clear();
    locationsFetched.clear();
    fetchesBySender.clear();
    roundsSent = 0;
    emit receiversChanged();

    for (const QNetworkInterface &interface :
         searchInterfaces(QNetworkInterface::allInterfaces(), maxInterfaces)) {
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            // An ephemeral port of the interface's own address: answers come
            // back to it, and nothing listens on the search port itself.
            auto *socket = new QUdpSocket(this);
            socket->setProxy(QNetworkProxy::NoProxy); // multicast never goes through one
            if (!socket->bind(entry.ip(), 0)) {
                delete socket;
                continue;
            }
            socket->setMulticastInterface(interface); // only once bound
            connect(socket, &QUdpSocket::readyRead, this, [this, socket] { readAnswers(socket); });
            sockets.append(socket);
            break;
        }
    }
    sendSearches();
    resendTimer.start();
    // With no interface to search on there is nothing to wait for.
    listenTimer.start(sockets.isEmpty() ? 0 : listenMs);
}

void ReceiverSearch::sendSearches()
{
    if (++roundsSent >= searchRounds)
        resendTimer.stop();
    const QHostAddress group(QString::fromLatin1(upnp::searchGroup));
    for (QUdpSocket *socket : qAsConst(sockets)) {
        for (const QByteArray &target : searchTargets)
            socket->writeDatagram(upnp::searchRequest(target), group, upnp::searchPort);
    }
}

void ReceiverSearch::readAnswers(QUdpSocket *socket)
{
    // Read until none is left, or no further readyRead comes; not by
    // hasPendingDatagrams(), which under Wine can say there is none when
    // there is one.
    QByteArray datagram(maxAnswerBytes, Qt::Uninitialized);
    for (int read = 0; read < maxAnswersPerRead; ++read) {
        QHostAddress sender;
        const qint64 size = socket->readDatagram(datagram.data(), datagram.size(), &sender);
        if (size < 0)
            break;
        const std::optional<upnp::SearchAnswer> answer =
            upnp::readSearchAnswer(datagram.left(int(size)));
        if (!answer || !upnp::urlNamesHost(answer->location, sender) ||
            locationsFetched.contains(answer->location) ||
            locationsFetched.size() >= maxDescriptionsPerSearch ||
            fetchesBySender.value(sender) >= maxDescriptionsPerSender)
            continue;
        locationsFetched.insert(answer->location);
        ++fetchesBySender[sender];
        fetchDescription(answer->location, answer->uuid, sender);
    }
}

void ReceiverSearch::stopListening()
{
    resendTimer.stop();
    qDeleteAll(sockets);
    sockets.clear();
    finishWhenDone();
}

void ReceiverSearch::fetchDescription(const QUrl &location, const QString &uuid,
                                      const QHostAddress &sender)
{
    QNetworkRequest request(location);
    whenAnswered(manager->get(request), [this, uuid, sender](const QByteArray &body) {
        const std::optional<upnp::DeviceDescription> description =
            upnp::readDeviceDescription(body);
        // The control interface must be the sender's own, on port 80, where
        // the remote sends its commands.
        if (!description || description->urlBase.scheme() != QLatin1String("http") ||
            description->urlBase.port(80) != 80 ||
            !upnp::urlNamesHost(description->urlBase, sender))
            return;
        askConfiguration(
            {uuid, sender.toString(), description->friendlyName, description->modelName});
    });
}

void ReceiverSearch::askConfiguration(const FoundReceiver &candidate)
{
    QNetworkRequest request(protocol::controlUrl(candidate.address));
    request.setRawHeader("Content-Type", "text/xml; charset=UTF-8");
    whenAnswered(manager->post(request, protocol::configQuery().toUtf8()),
                 [this, candidate](const QByteArray &body) {
                     const std::optional<QString> model = protocol::readModelName(body);
                     if (!model)
                         return;
                     FoundReceiver receiver = candidate;
                     receiver.model = *model;
                     addReceiver(receiver);
                 });
}

void ReceiverSearch::whenAnswered(QNetworkReply *reply,
                                  std::function<void(const QByteArray &body)> done)
{
    ++requestsInFlight;
    // Qt's transfer timeout counts from the last byte; a body that trickles
    // for ever is cut off by the overall limit.
    QTimer::singleShot(fetchTimeLimitMs, reply, &QNetworkReply::abort);
    reply->setReadBufferSize(maxFetchBytes + 1);
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxFetchBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > maxFetchBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
        --requestsInFlight;
        reply->deleteLater();
        if (reply->error() == QNetworkReply::NoError &&
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 &&
            reply->bytesAvailable() <= maxFetchBytes)
            done(reply->readAll());
        finishWhenDone();
    });
}

void ReceiverSearch::addReceiver(const FoundReceiver &receiver)
{
    // Listed once; a receiver that answers again from another address is
    // listed there.
    for (FoundReceiver &listed : found) {
        if (listed.uuid == receiver.uuid) {
            listed = receiver;
            emit receiversChanged();
            return;
        }
    }
    found.append(receiver);
    emit receiversChanged();
}

void ReceiverSearch::finishWhenDone()
{
    if (!isRunning() || !sockets.isEmpty() || requestsInFlight > 0)
        return;
    // Nothing of the search stays: no connection kept alive, no thread.
    manager->deleteLater();
    manager = nullptr;
    emit finished();
}

} // namespace zonedial
