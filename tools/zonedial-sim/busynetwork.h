// A home's busy network on loopback addresses, for the tests and the
// benchmark: receivers that answer a search within a random part of its
// second, as devices do, among televisions, routers, printers, media
// servers and plugs that answer every search at once.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace zonedial::sim {

class ReceiverSimulator;
class SearchResponder;

class BusyNetwork : public QObject
{
    Q_OBJECT

public:
    explicit BusyNetwork(QObject *parent = nullptr);
    ~BusyNetwork() override;

    // Receivers on 127.0.1.1 onwards, their control interface on port 80,
    // answering within receiverDelayMs; the other devices on 127.0.2.1
    // onwards. Fails, saying why, where an address or port cannot be had.
    bool start(int receivers, int others, int receiverDelayMs);
    QString errorString() const { return error; }
    // The receivers as the remote lists them: "127.0.1.1  Room 1 (RX-V685)".
    QStringList receiverEntries() const { return entries; }

private:
    bool startDevice(const QString &address, quint16 port, const QByteArray &description,
                     const QString &model, const QList<QByteArray> &targets, int delayMs);

    std::vector<std::unique_ptr<ReceiverSimulator>> servers;
    std::vector<std::unique_ptr<SearchResponder>> responders;
    QStringList entries;
    QString error;
};

} // namespace zonedial::sim
