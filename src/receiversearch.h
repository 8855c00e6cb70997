// Finds the receivers on the networks this machine is on, when asked: an
// SSDP search out of every interface that can multicast, then, for each
// address that answers, its description and the receiver's own answer to a
// configuration query. Only a device that passes all three is reported.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVector>

#include <functional>
#include <optional>

QT_BEGIN_NAMESPACE
class QNetworkAccessManager;
class QNetworkReply;
class QUdpSocket;
QT_END_NAMESPACE

namespace zonedial {

struct FoundReceiver
{
    QString address; // as the user would type it
    QString name;    // the name its owner gave it
    QString model;
};

// The interfaces a search goes out on: up, able to multicast, with an IPv4
// address; at most maxInterfaces of them, in the system's order.
QList<QNetworkInterface> searchInterfaces(const QList<QNetworkInterface> &interfaces,
                                          int maxInterfaces);

class ReceiverSearch : public QObject
{
    Q_OBJECT

public:
    explicit ReceiverSearch(QObject *parent = nullptr);
    ~ReceiverSearch() override;

    // Starts a search unless one runs; the receivers found before are
    // forgotten.
    void start();
    // A search runs from start() until its last fetch has ended; it owns a
    // network manager of its own all that time, and only then.
    bool isRunning() const { return manager != nullptr; }
    // One entry for each address that a receiver confirmed, in the order
    // they were confirmed.
    QVector<FoundReceiver> receivers() const { return found; }

signals:
    void receiversChanged();
    void finished();

private:
    void sendSearches();
    void readAnswers(QUdpSocket *socket);
    void stopListening();
    // Starts fetching descriptions, media renderers' first, while the search
    // listens and fewer than the most fetches at once are under way.
    void fetchMore();
    // A fetch: the description at location, then, from a receiver's
    // description, its answer to a configuration query.
    void fetchDescription(const QHostAddress &sender, const QUrl &location);
    void askConfiguration(const FoundReceiver &candidate);
    void fetchEnded();
    // done gets the body of a whole 200 reply, or nothing; the reply is
    // bounded to the search's time limit and its kind's size.
    void whenAnswered(QNetworkReply *reply,
                      std::function<void(const std::optional<QByteArray> &body)> done);
    void finishWhenDone();

    QList<QUdpSocket *> sockets; // while the search listens
    QNetworkAccessManager *manager = nullptr;
    int roundsSent = 0;
    QTimer resendTimer;
    QTimer listenTimer;
    // Every address that answered, with the first location it gave; those
    // not yet fetched wait, the media renderers' apart.
    QHash<QHostAddress, QUrl> answered;
    QList<QHostAddress> waitingRenderers;
    QList<QHostAddress> waitingOthers;
    int fetchesUnderWay = 0;
    QVector<FoundReceiver> found;
};

} // namespace zonedial
