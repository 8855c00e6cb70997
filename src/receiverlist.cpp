#include "receiverlist.h"

#include "receiverprotocol.h"
#include "receiversearch.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHostAddress>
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
constexpr int currentRole = Qt::UserRole + 3; // the receiver at the address in the field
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

// Draws an entry in columns: a mark for the receiver at the address in the
// field, the address in a column as wide in every row, then its name and
// model. Each part is laid out on its own, the name from its own start as a
// paragraph of its own, so that a name's text cannot move into or beside
// the address. A name too long for the list is elided in the middle. Every
// row is as high as a line of the list's font.
class EntryDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem line = option;
        initStyleOption(&line, index);
        const QSize lineSize =
            style(option)->sizeFromContents(QStyle::CT_ItemViewItem, &line, QSize(), option.widget);
        if (index.data(addressRole).toString().isEmpty())
            return {QStyledItemDelegate::sizeHint(option, index).width(), lineSize.height()};
        const QFontMetrics metrics(line.font);
        const int textWidth = metrics.horizontalAdvance(line.text);
        const QString name = index.data(nameRole).toString();
        const int width =
            lineSize.width() - textWidth + markWidth(metrics) +
            addressWidth(metrics, index.data(addressRole).toString()) +
            metrics.horizontalAdvance(name) +
            metrics.horizontalAdvance(modelPart(name, index.data(modelRole).toString()));
        return {width, lineSize.height()};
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
        const int mark = markWidth(metrics);
        const int addressColumn = addressWidth(metrics, address);
        const int fixedWidth = mark + addressColumn + metrics.horizontalAdvance(model);
        const QString shownName =
            metrics.elidedText(name, Qt::ElideMiddle, std::max(0, area.width() - fixedWidth));

        painter->save();
        painter->setFont(item.font);
        const QColor text = item.palette.color(QPalette::Normal, QPalette::Text);
        painter->setPen(text);
        if (index.data(currentRole).toBool()) {
            const int size = std::max(4, metrics.height() / 3);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setBrush(text);
            painter->drawEllipse(
                QRectF(area.left() + 1, area.center().y() + 1 - size / 2.0, size, size));
        }
        int x = area.left() + mark;
        const auto drawPart = [&](const QString &part, int width) {
            QTextOption layout(Qt::AlignLeft | Qt::AlignVCenter);
            layout.setTextDirection(Qt::LeftToRight);
            layout.setWrapMode(QTextOption::NoWrap);
            painter->drawText(QRectF(x, area.top(),
                                     std::max(0, std::min(width, area.right() - x + 1)),
                                     area.height()),
                              part, layout);
            x += width;
        };
        drawPart(address, addressColumn);
        drawPart(shownName, metrics.horizontalAdvance(shownName));
        drawPart(model, metrics.horizontalAdvance(model));
        painter->restore();
    }

private:
    static const QStyle *style(const QStyleOptionViewItem &option)
    {
        return option.widget ? option.widget->style() : QApplication::style();
    }
    // Room for the mark of the current receiver.
    static int markWidth(const QFontMetrics &metrics) { return metrics.height(); }
    // Wide enough for any IPv4 address and the gap after it.
    static int addressWidth(const QFontMetrics &metrics, const QString &address)
    {
        return std::max(metrics.horizontalAdvance(QStringLiteral("000.000.000.000")),
                        metrics.horizontalAdvance(address)) +
               metrics.horizontalAdvance(partGap);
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

bool addressPrecedes(const QString &a, const QString &b)
{
    bool aIsIPv4 = false;
    bool bIsIPv4 = false;
    const quint32 aNumber = QHostAddress(a).toIPv4Address(&aIsIPv4);
    const quint32 bNumber = QHostAddress(b).toIPv4Address(&bIsIPv4);
    if (aIsIPv4 != bIsIPv4)
        return aIsIPv4;
    if (aIsIPv4)
        return aNumber < bNumber;
    return a.compare(b, Qt::CaseInsensitive) < 0;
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
    // Passing through the field with Tab opens nothing; a click or Down
    // there does.
    switch (event->type()) {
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
    QVector<FoundReceiver> receivers = search->receivers();
    std::stable_sort(receivers.begin(), receivers.end(),
                     [](const FoundReceiver &a, const FoundReceiver &b) {
                         return addressPrecedes(a.address, b.address);
                     });
    const QUrl inField = protocol::controlUrl(field->text());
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
        if (!inField.isEmpty() && protocol::controlUrl(receiver.address) == inField) {
            item->setData(currentRole, true);
            item->setData(Qt::AccessibleTextRole, text + tr(", in the address field"));
        }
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
