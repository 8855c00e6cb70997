/*
 * Gives assistive technology its own view of the panel's buttons and volume dial. A factory
 * registered with QAccessible picks the interface for a widget Qt asks about, and leaves widgets
 * it does not know to Qt. The button interface reads its checked state from a dynamic property,
 * which setSelected() writes and then announces.
 */
#include "accessibility.h"

#include "receiverprotocol.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QDial>
#include <QGroupBox>
#include <QPushButton>

namespace zonedial::accessibility {

namespace {

const char selectedProperty[] = "receiverSelected";

// The power and input buttons: push buttons that are checked while the
// receiver is in what they stand for.
class PanelButton : public QAccessibleWidget
{
public:
    explicit PanelButton(QPushButton *button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override
    {
        // The base class does not look at a button's caption, so the caption is used here when no
        // name was set. text() returns a copy: turning "&Tuner" into "Tuner" leaves the button as
        // it is.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return button()->text().remove(QLatin1Char('&'));
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = widget()->property(selectedProperty).toBool();
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (action != pressAction())
            return QAccessibleWidget::doAction(action);
        if (button()->isEnabled())
            button()->click();
    }

private:
    QPushButton *button() const { return static_cast<QPushButton *>(widget()); }
};

// The volume dial: its value is in tenths of a decibel and reads in
// decibels; while it is disabled, nothing sets it.
class VolumeDial : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit VolumeDial(QDial *dial) : QAccessibleWidget(dial, QAccessible::Dial) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast must be made here: the second base lies at another address than the object, and
        // a void pointer has lost the type needed to adjust it.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return protocol::decibelText(dial()->value());
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return dial()->value(); }
    void setCurrentValue(const QVariant &value) override
    {
        if (dial()->isEnabled())
            dial()->setValue(value.toInt());
    }
    QVariant maximumValue() const override { return dial()->maximum(); }
    QVariant minimumValue() const override { return dial()->minimum(); }
    QVariant minimumStepSize() const override { return dial()->singleStep(); }

private:
    QDial *dial() const { return static_cast<QDial *>(widget()); }
};

// Apart from the power button, a button counts by its direct parent being a group box; moved into
// another container, it would lose its checked state here.
bool isPanelButton(const QPushButton *button)
{
    return button->objectName() == QLatin1String("btn_onoff") ||
           qobject_cast<const QGroupBox *>(button->parentWidget());
}

QAccessibleInterface *panelInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("QPushButton")) {
        auto *button = static_cast<QPushButton *>(object);
        if (isPanelButton(button))
            return new PanelButton(button);
    } else if (className == QLatin1String("QDial") &&
               object->objectName() == QLatin1String("dial")) {
        return new VolumeDial(static_cast<QDial *>(object));
    }
    // Null makes Qt go on to its other factories and its own interfaces.
    return nullptr;
}

} // namespace

void installPanelInterfaces()
{
    // A static's initialiser runs once, so a second call does not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(panelInterface);
        return true;
    }();
    Q_UNUSED(installed)
}

void setSelected(QWidget *button, bool selected)
{
    // A property never set reads as false, so a first call with false announces nothing.
    if (button->property(selectedProperty).toBool() == selected)
        return;
    // Set before the event goes out, because a listener may answer it by reading state(). The
    // event's checked flag says which state changed, not its new value.
    button->setProperty(selectedProperty, selected);
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace zonedial::accessibility
