// The receivers a search finds, offered in a list that drops down under the
// address field, as an address bar offers its entries. Clicking or tabbing
// into the field, or Down there, opens it and starts a search; typing
// narrows it; Up and Down move through it, Enter or a click picks an entry,
// and Escape closes it. The focus stays in the field all the while.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

QT_BEGIN_NAMESPACE
class QLineEdit;
class QListWidget;
class QListWidgetItem;
QT_END_NAMESPACE

namespace zonedial {

class ReceiverSearch;
struct FoundReceiver;

// Text a device sent, as one line that keeps its place: control characters
// (C0, C1, line and paragraph separators) become spaces, and the controls of
// bidirectional text are dropped.
QString singleLineText(const QString &text);

// "192.168.1.70  Living room (RX-S601D)", its name and model as single lines.
QString receiverEntryText(const FoundReceiver &receiver);

// Whether an entry for address a comes before one for b: IPv4 addresses in
// their numeric order, then any other text in its own.
bool addressPrecedes(const QString &a, const QString &b);

class ReceiverList : public QObject
{
    Q_OBJECT

public:
    ReceiverList(QLineEdit *field, ReceiverSearch *search, QObject *parent = nullptr);
    ~ReceiverList() override;

    bool isOpen() const { return open; }
    // The list's own window, once it has been opened.
    QListWidget *view() const { return list.get(); }

signals:
    // The address of the entry the user picked.
    void picked(const QString &address);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openAndSearch();
    void close();
    void showEntries();
    void moveCurrent(int step);
    void pick(const QListWidgetItem *item);

    QLineEdit *field;
    ReceiverSearch *search;
    std::unique_ptr<QListWidget> list;
    bool open = false;
    // What the user has typed since the list opened; entries that do not
    // contain it are left out.
    QString typed;
};

} // namespace zonedial
