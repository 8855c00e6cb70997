#include "receiverlist.h"

#include "receiversearch.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QWindow>

#include <algorithm>

namespace zonedial {

namespace {

constexpr int addressRole = Qt::UserRole;
constexpr int nameRole = Qt::UserRole + 1;
constexpr int modelRole = Qt::UserRole + 2;
// Up to eight entries and the row that says a search goes on.
constexpr int maxVisibleRows = 9;
const QString partGap = QStringLiteral("  ");

QString modelPart(const QString &name, const QString &model)
{
    return name.isEmpty() ? model : QLatin1String(" (") + model + QLatin1Char(')');
}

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

// Draws an entry's address, name and model each laid out on its own, so
// that the bidirectional text of one cannot move another; a name too long
// for the list is elided in the middle. Every row is as high as a line of
// the list's font.
class EntryDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize hint = QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionViewItem line = option;
        initStyleOption(&line, index);
        line.text = QStringLiteral("Xg");
        hint.setHeight(
            style(option)
                ->sizeFromContents(QStyle::CT_ItemViewItem, &line, QSize(), option.widget)
                .height());
        return hint;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const QString address = index.data(addressRole).toString();
        if (address.isEmpty())
            return QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        item.text.clear();
        const QStyle *style = this->style(option);
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, option.widget);

        QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, option.widget);
        if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
            area.setRight(std::min(area.right(), view->viewport()->rect().right()));
        const QString name = index.data(nameRole).toString();
        const QString model = modelPart(name, index.data(modelRole).toString());
        const QFontMetrics metrics(item.font);
        const int fixedWidth =
            metrics.horizontalAdvance(address + partGap) + metrics.horizontalAdvance(model);
        const QString shownName =
            metrics.elidedText(name, Qt::ElideMiddle, std::max(0, area.width() - fixedWidth));

        painter->save();
        painter->setFont(item.font);
        painter->setPen(item.palette.color(QPalette::Normal, QPalette::Text));
        int x = area.left();
        for (const QString &part : {address + partGap, shownName, model}) {
            const int width = metrics.horizontalAdvance(part);
            painter->drawText(
                QRect(x, area.top(), std::min(width, area.right() - x + 1), area.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, part);
            x += width;
        }
        painter->restore();
    }

private:
    static const QStyle *style(const QStyleOptionViewItem &option)
    {
        return option.widget ? option.widget->style() : QApplication::style();
    }
};

} // namespace

QString singleLineText(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0x061c: // arabic letter mark
        case 0x200e: // left-to-right and right-to-left marks
        case 0x200f:
        case 0x202a: // embeddings, overrides and their end
        case 0x202b:
        case 0x202c:
        case 0x202d:
        case 0x202e:
        case 0x2066: // isolates and their end
        case 0x2067:
        case 0x2068:
        case 0x2069:
            continue;
        case 0x2028: // line and paragraph separators
        case 0x2029:
            line += QLatin1Char(' ');
            continue;
        default:
            line += c.category() == QChar::Other_Control ? QChar(QLatin1Char(' ')) : c;
        }
    }
    return line;
}

QString receiverEntryText(const FoundReceiver &receiver)
{
    const QString name = singleLineText(receiver.name);
    return receiver.address + partGap + name + modelPart(name, singleLineText(receiver.model));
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
        list->setItemDelegate(new EntryDelegate(list.get()));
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
        // The whole text, also where the name is elided, to the pointer
        // and to assistive technology.
        auto *item = new QListWidgetItem(text, list.get());
        item->setToolTip(text);
        item->setData(addressRole, receiver.address);
        item->setData(nameRole, singleLineText(receiver.name));
        item->setData(modelRole, singleLineText(receiver.model));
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

    // As wide as its widest row, within the field's width and the screen's;
    // as high as its rows, up to a scroll bar for more than eight entries.
    QPoint below = field->mapToGlobal(QPoint(0, field->height()));
    const QScreen *screen = QGuiApplication::screenAt(below);
    if (!screen)
        screen = field->window()->windowHandle()->screen();
    const QRect area = screen->availableGeometry();
    const int frame = 2 * list->frameWidth();
    const int width = std::clamp(list->sizeHintForColumn(0) + frame, field->width(),
                                 std::max(field->width(), area.width()));
    list->resize(width, std::min(list->count(), maxVisibleRows) * list->sizeHintForRow(0) + frame);
    // Kept on the screen, as a menu is.
    below.setX(std::clamp(below.x(), area.left(), std::max(area.left(), area.right() + 1 - width)));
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
