#include "receiverlist.h"

#include "receiversearch.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace zonedial {

namespace {

constexpr int addressRole = Qt::UserRole;
constexpr int maxVisibleRows = 6;

QListWidgetItem *statusRow(const QString &text)
{
    auto *item = new QListWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled); // read, not picked
    return item;
}

bool isEntry(const QListWidgetItem *item)
{
    return item && !item->data(addressRole).toString().isEmpty();
}

} // namespace

QString receiverEntryText(const FoundReceiver &receiver)
{
    QString text = receiver.address + QLatin1String("  ");
    if (receiver.name.isEmpty())
        return text + receiver.model;
    return text + receiver.name + QLatin1String(" (") + receiver.model + QLatin1Char(')');
}

ReceiverList::ReceiverList(QLineEdit *field, ReceiverSearch *search, QObject *parent)
    : QObject(parent), field(field), search(search)
{
    field->installEventFilter(this);
    field->window()->installEventFilter(this);
    connect(field, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!open)
            return;
        typed = text;
        showEntries();
    });
    connect(search, &ReceiverSearch::receiversChanged, this, &ReceiverList::showEntries);
    connect(search, &ReceiverSearch::finished, this, &ReceiverList::showEntries);
}

ReceiverList::~ReceiverList() = default;

bool ReceiverList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != field) {
        // The list belongs under the field: it goes when the window moves
        // or is left.
        if (event->type() == QEvent::Move || event->type() == QEvent::WindowDeactivate ||
            event->type() == QEvent::Hide)
            close();
        return false;
    }
    switch (event->type()) {
    case QEvent::FocusIn: {
        // The user's own move into the field; not the window's focus coming
        // back, nor the focus given at start.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
            reason == Qt::BacktabFocusReason)
            openAndSearch();
        break;
    }
    case QEvent::FocusOut:
        close();
        break;
    case QEvent::MouseButtonPress:
        openAndSearch();
        break;
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool onlyAlt = (key->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier;
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (!open) {
            if (key->key() == Qt::Key_Down && (plain || onlyAlt)) {
                openAndSearch();
                return true;
            }
            break;
        }
        switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up:
            moveCurrent(key->key() == Qt::Key_Down ? 1 : -1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (isEntry(list->currentItem())) {
                pick(list->currentItem());
                return true;
            }
            break;
        case Qt::Key_Escape:
            close();
            return true;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

void ReceiverList::openAndSearch()
{
    if (!list) {
        // A window of its own that never takes the focus from the field;
        // not a popup, which would take the keyboard and which assistive
        // technology does not see.
        list = std::make_unique<QListWidget>();
        list->setObjectName(QStringLiteral("receiver_list"));
        list->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        list->setAttribute(Qt::WA_ShowWithoutActivating);
        list->setFocusPolicy(Qt::NoFocus);
        list->setWindowTitle(tr("Receivers on the network"));
        list->setAccessibleName(tr("Receivers on the network"));
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setStyleSheet(field->window()->styleSheet());
        connect(list.get(), &QListWidget::itemClicked, this, &ReceiverList::pick);
        // Placed, on Wayland, relative to the window it drops down from.
        list->createWinId();
        list->windowHandle()->setTransientParent(field->window()->windowHandle());
    }
    typed.clear();
    open = true;
    search->start();
    showEntries();
}

void ReceiverList::close()
{
    open = false;
    if (list)
        list->hide();
}

void ReceiverList::showEntries()
{
    if (!open)
        return;
    const QString current =
        list->currentItem() ? list->currentItem()->data(addressRole).toString() : QString();
    list->clear();
    const QVector<FoundReceiver> receivers = search->receivers();
    for (const FoundReceiver &receiver : receivers) {
        const QString text = receiverEntryText(receiver);
        if (!text.contains(typed, Qt::CaseInsensitive))
            continue;
        auto *item = new QListWidgetItem(text, list.get());
        item->setData(addressRole, receiver.address);
        if (receiver.address == current)
            list->setCurrentItem(item);
    }
    if (search->isRunning()) {
        list->addItem(statusRow(tr("Searching…")));
    } else if (receivers.isEmpty()) {
        list->addItem(statusRow(tr("No receiver found")));
        list->addItem(
            statusRow(tr("Is the receiver on this network, with its network standby on?")));
    }
    if (list->count() == 0) {
        list->hide();
        return;
    }

    const int rowHeight = list->sizeHintForRow(0);
    const int frame = 2 * list->frameWidth();
    const int width = std::max(field->width(), list->sizeHintForColumn(0) + frame);
    list->resize(width, std::min(list->count(), maxVisibleRows) * rowHeight + frame);
    QPoint below = field->mapToGlobal(QPoint(0, field->height()));
    if (const QScreen *screen = QGuiApplication::screenAt(below)) {
        // Kept on the screen, as a menu is.
        const QRect area = screen->availableGeometry();
        below.setX(std::clamp(below.x(), area.left(), std::max(area.left(), area.right() - width)));
    }
    list->move(below);
    list->show();
}

void ReceiverList::moveCurrent(int step)
{
    if (!list || list->isHidden())
        return;
    int row = list->currentRow();
    for (int next = row + step; next >= 0 && next < list->count(); next += step) {
        if (isEntry(list->item(next))) {
            row = next;
            break;
        }
    }
    if (row >= 0 && isEntry(list->item(row)))
        list->setCurrentRow(row);
}

void ReceiverList::pick(const QListWidgetItem *item)
{
    if (!isEntry(item))
        return;
    const QString address = item->data(addressRole).toString();
    close();
    emit picked(address);
}

} // namespace zonedial
