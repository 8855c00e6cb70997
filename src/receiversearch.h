// Finds the receivers on the networks this machine is on, when asked: an
// SSDP search out of every interface that can multicast, then, for each
// device that answers, its description and the receiver's own answer to a
// configuration query. Only a device that passes all three is reported.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVector>

#include <functional>

QT_BEGIN_NAMESPACE
class QNetworkAccessManager;
class QNetworkReply;
class QUdpSocket;
QT_END_NAMESPACE

namespace zonedial {

struct FoundReceiver
{
    QString uuid;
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
    QVector<FoundReceiver> receivers() const { return found; }

signals:
    void receiversChanged();
    void finished();

private:
    void sendSearches();
    void readAnswers(QUdpSocket *socket);
    void stopListening();
    void fetchDescription(const QUrl &location, const QString &uuid, const QHostAddress &sender);
    void askConfiguration(const FoundReceiver &candidate);
    // Holds reply to the search's time limit and size cap; done gets the body
    // of a whole 200 reply, and is not called for any other.
    void whenAnswered(QNetworkReply *reply, std::function<void(const QByteArray &body)> done);
    void addReceiver(const FoundReceiver &receiver);
    void finishWhenDone();

    QList<QUdpSocket *> sockets;
    QNetworkAccessManager *manager = nullptr;
    int requestsInFlight = 0;
    int roundsSent = 0;
    QTimer resendTimer;
    QTimer listenTimer;
    QSet<QUrl> locationsFetched;
    QHash<QHostAddress, int> fetchesBySender;
    QVector<FoundReceiver> found;
};

} // namespace zonedial
