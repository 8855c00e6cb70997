// A device's side of an SSDP search: it listens for M-SEARCH on the search
// group on every interface that can multicast, and answers a search for a
// target it has, as receivers do: unicast, from an ephemeral port of its own
// address, with the Location of its description and its USN.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

QT_BEGIN_NAMESPACE
class QUdpSocket;
QT_END_NAMESPACE

namespace zonedial::sim {

// The uuid a simulated device at address has: the same on every run.
QString deviceUuid(const QHostAddress &address);

class SearchResponder : public QObject
{
    Q_OBJECT

public:
    // Answers from address, pointing to location.
    SearchResponder(const QHostAddress &address, const QUrl &location, const QString &uuid,
                    const QString &modelName, QObject *parent = nullptr);

    bool start();
    QString errorString() const { return error; }
    // The search targets it answers: by default a receiver's, the media
    // renderers' and the root devices' (and ssdp:all, every target).
    void setTargets(const QList<QByteArray> &answered) { targets = answered; }
    // Each answer waits a random time of up to maxMs, as devices spread
    // their answers over the MX seconds a search gives them; none by default.
    void setAnswerDelay(int maxMs) { answerDelayMs = maxMs; }

signals:
    // Each search that came in, and whether it was answered.
    void searched(const QString &sender, quint16 port, const QByteArray &target, bool answered);

private:
    void readSearches();
    QByteArray answerFor(const QByteArray &target) const;

    QHostAddress address;
    QUrl location;
    QString uuid;
    QString modelName;
    QList<QByteArray> targets;
    int answerDelayMs = 0;
    QUdpSocket *socket;  // on the search port
    QUdpSocket *answers; // on an ephemeral port of address
    QString error;
};

} // namespace zonedial::sim
