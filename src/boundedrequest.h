// Requests to devices on the network, each with a bounded life and size:
// a device that trickles its reply, or sends far more than its kind of
// document needs, is cut off rather than held in memory or waited for.
#pragma once

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QNetworkAccessManager;
class QNetworkReply;
class QString;
class QUrl;
QT_END_NAMESPACE

namespace zonedial {

// Aborts reply when it is still in flight lifeMs after this call, however its
// bytes arrive, and when its body is announced or found larger than maxBytes.
// Qt's own transfer timeout counts from the last byte, and so bounds nothing
// against a peer that sends one now and then.
void boundRequest(QNetworkReply *reply, int lifeMs, qint64 maxBytes);
// Why a bounded reply was aborted, once it has finished.
bool outlivedItsTime(const QNetworkReply *reply);
bool outgrewItsSize(const QNetworkReply *reply);

// POSTs a control document to url as receivers take it: its UTF-8 bytes,
// with their type and their length; the reply bounded as above.
QNetworkReply *postDocument(QNetworkAccessManager *manager, const QUrl &url,
                            const QString &document, int lifeMs, qint64 maxBytes);

} // namespace zonedial
