// The floor the remote is measured against: the least the toolkit does for
// this job. The same panel form and style sheet in a bare window, and the
// same three status queries every 10 s, their replies thrown away.
// usage: zonedial-floor ADDRESS
#include "receiverprotocol.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString address = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    QMainWindow window;
    Ui::MainWindow form;
    form.setupUi(&window);
    window.setFixedSize(window.size());
    QFile styleSheet(QStringLiteral(":style.css"));
    if (styleSheet.open(QIODevice::ReadOnly | QIODevice::Text))
        window.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));

    QNetworkAccessManager manager;
    QObject::connect(&manager, &QNetworkAccessManager::finished, &manager,
                     [](QNetworkReply *reply) { reply->deleteLater(); });
    const QUrl url = zonedial::protocol::controlUrl(address);
    const auto poll = [&] {
        for (const QString &query :
             {zonedial::protocol::powerQuery(), zonedial::protocol::volumeQuery(),
              zonedial::protocol::inputQuery()}) {
            QNetworkRequest request(url);
            request.setRawHeader("Content-Type", "text/xml; charset=UTF-8");
            request.setRawHeader("Content-Length", QByteArray::number(query.size()));
            manager.post(request, query.toUtf8());
        }
    };
    poll();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, poll);
    timer.start(10000);

    window.show();
    return app.exec();
}
