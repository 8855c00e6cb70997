#include "receiversearch.h"

#include "boundedrequest.h"
#include "receiverprotocol.h"
#include "upnpdiscovery.h"

#include <QDebug>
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

// Every fetch from a device ends within two seconds, and holds no more than
// its kind of document needs. A description and a configuration reply are a
// few kilobytes.
constexpr int fetchTimeLimitMs = 2000;
// On a busy network every device answers, receivers late among them, as
// devices wait a random part of a second. Each address is fetched from
// once, the first location it gives; a flood from more addresses than this
// hides the rest.
constexpr int maxAddressesPerSearch = 256;
constexpr int maxFetchesAtOnce = 8;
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
    answered.clear();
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
        if (!answer || !upnp::urlNamesHost(answer->location, sender))
            continue;
        const bool mediaRenderer = answer->target == upnp::mediaRendererTarget;
        // A receiver reached over two interfaces answers on both, from its
        // one address.
        if (answered.contains(sender)) {
            if (mediaRenderer && waitingOthers.removeOne(sender))
                waitingRenderers.append(sender);
            continue;
        }
        if (answered.size() >= maxAddressesPerSearch)
            continue;
        answered.insert(sender, answer->location);
        (mediaRenderer ? waitingRenderers : waitingOthers).append(sender);
    }
    fetchMore();
}

void ReceiverSearch::stopListening()
{
    resendTimer.stop();
    qDeleteAll(sockets);
    sockets.clear();
    waitingRenderers.clear();
    waitingOthers.clear();
    finishWhenDone();
}

void ReceiverSearch::fetchMore()
{
    while (fetchesUnderWay < maxFetchesAtOnce &&
           !(waitingRenderers.isEmpty() && waitingOthers.isEmpty())) {
        const QHostAddress sender =
            !waitingRenderers.isEmpty() ? waitingRenderers.takeFirst() : waitingOthers.takeFirst();
        fetchDescription(sender, answered.value(sender));
    }
}

void ReceiverSearch::fetchDescription(const QHostAddress &sender, const QUrl &location)
{
    ++fetchesUnderWay;
    QNetworkReply *reply = manager->get(QNetworkRequest(location));
    boundRequest(reply, fetchTimeLimitMs, protocol::maxDescriptionSize);
    whenAnswered(reply, [this, sender, location](const std::optional<QByteArray> &body) {
        std::optional<upnp::DeviceDescription> description;
        if (body) {
            QString refused;
            description = upnp::readDeviceDescription(*body, &refused);
            if (!refused.isEmpty())
                qDebug().noquote() << "Not read:" << location.toString() << refused;
        }
        // The control interface must be the sender's own, on port
        // 80, where the remote sends its commands.
        if (!description || description->urlBase.scheme() != QLatin1String("http") ||
            description->urlBase.port(80) != 80 ||
            !upnp::urlNamesHost(description->urlBase, sender))
            return fetchEnded();
        askConfiguration({sender.toString(), description->friendlyName, description->modelName});
    });
}

void ReceiverSearch::askConfiguration(const FoundReceiver &candidate)
{
    const QUrl url = protocol::controlUrl(candidate.address);
    whenAnswered(postDocument(manager, url, protocol::configQuery(), fetchTimeLimitMs,
                              protocol::maxConfigurationSize),
                 [this, candidate, url](const std::optional<QByteArray> &body) {
                     std::optional<QString> model;
                     if (body) {
                         QString refused;
                         model = protocol::readModelName(*body, &refused);
                         if (!refused.isEmpty())
                             qDebug().noquote() << "Not read:" << url.toString() << refused;
                     }
                     if (model) {
                         FoundReceiver receiver = candidate;
                         receiver.model = *model;
                         found.append(receiver);
                         emit receiversChanged();
                     }
                     fetchEnded();
                 });
}

void ReceiverSearch::fetchEnded()
{
    --fetchesUnderWay;
    fetchMore();
    finishWhenDone();
}

void ReceiverSearch::whenAnswered(QNetworkReply *reply,
                                  std::function<void(const std::optional<QByteArray> &body)> done)
{
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        reply->deleteLater();
        if (outgrewItsSize(reply))
            qDebug().noquote() << "Not read:" << reply->url().toString() << "larger than its kind";
        if (reply->error() == QNetworkReply::NoError &&
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
            done(reply->readAll());
        else
            done(std::nullopt);
    });
}

void ReceiverSearch::finishWhenDone()
{
    if (!isRunning() || !sockets.isEmpty() || fetchesUnderWay > 0)
        return;
    // Nothing of the search stays: no connection kept alive, no thread.
    manager->deleteLater();
    manager = nullptr;
    emit finished();
}

} // namespace zonedial
