/*
 * Cuts off network replies that last too long or grow too large, and records which of the two
 * happened. Posting a document passes its reply to boundRequest, which hangs a timer and two
 * signal handlers on it; one that trips marks the reply with a property and aborts it, and the
 * query functions read the marks back.
 */
#include "boundedrequest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace zonedial {

namespace {

const char outlivedProperty[] = "zonedial_outlived";
const char outgrewProperty[] = "zonedial_outgrew";

// The mark is set first because abort() emits finished() before it returns, and a handler asking
// why must already find it.
void abortAs(QNetworkReply *reply, const char *why)
{
    reply->setProperty(why, true);
    reply->abort();
}

} // namespace

void boundRequest(QNetworkReply *reply, int lifeMs, qint64 maxBytes)
{
    QTimer::singleShot(lifeMs, reply, [reply] {
        if (reply->isRunning())
            abortAs(reply, outlivedProperty);
    });
    // Qt stops reading once one byte more than allowed is buffered.
    reply->setReadBufferSize(maxBytes + 1);
    // With maxBytes 1000 the buffer can hold 1001 bytes, just enough to trip this test.
    const auto abortIfLarger = [reply, maxBytes](qint64 size) {
        if (size > maxBytes && reply->isRunning())
            abortAs(reply, outgrewProperty);
    };
    // Without a Content-Length the header reads as 0 and passes, which leaves the limit to
    // readyRead.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, abortIfLarger] {
        abortIfLarger(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, abortIfLarger] { abortIfLarger(reply->bytesAvailable()); });
}

bool outlivedItsTime(const QNetworkReply *reply)
{
    return reply->property(outlivedProperty).toBool();
}

bool outgrewItsSize(const QNetworkReply *reply)
{
    return reply->property(outgrewProperty).toBool();
}

QNetworkReply *postDocument(QNetworkAccessManager *manager, const QUrl &url,
                            const QString &document, int lifeMs, qint64 maxBytes)
{
    const QByteArray body = document.toUtf8();
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "text/xml; charset=UTF-8");
    request.setRawHeader("Content-Length", QByteArray::number(body.size()));
    QNetworkReply *reply = manager->post(request, body);
    boundRequest(reply, lifeMs, maxBytes);
    return reply;
}

} // namespace zonedial
