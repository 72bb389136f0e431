/*
 * Holds the five colour buttons a configuration dialog offers for a channel's states and moves
 * their colours to and from XML attributes. make must come first, because addRows, read and write
 * use the button pointers unchecked.
 */
#include "StateColorButtons.h"

#include "ColorButton.h"

#include <QCoreApplication>
#include <QDomElement>
#include <QFormLayout>

ColorButton* StateColorButtons::button(QWidget* dialog, const QColor& color, const std::function<void()>& changed)
{
    auto* button = new ColorButton(dialog);
    button->setColor(color);
    // Connected after setColor, so the starting colour doesn't call changed. With the dialog as
    // context, the connection ends when the dialog is destroyed.
    QObject::connect(button, &ColorButton::signal_colorChanged, dialog, changed);
    return button;
}

// Only the OK colour is the caller's choice; the other four start from fixed defaults, which read
// may replace.
void StateColorButtons::make(QWidget* dialog, const QColor& okColor, const std::function<void()>& changed)
{
    alarmLow = button(dialog, QColor(0x00, 0x00, 0xff), changed);
    warningLow = button(dialog, QColor(0x00, 0x96, 0xff), changed);
    ok = button(dialog, okColor, changed);
    warningHigh = button(dialog, QColor(0xff, 0x96, 0x00), changed);
    alarmHigh = button(dialog, QColor(0xff, 0x00, 0x00), changed);
}

void StateColorButtons::addRows(QFormLayout* form) const
{
    // There is no tr() to supply a translation context here, so it is named by hand.
    const char* const context = "StateColorButtons";
    form->addRow(QCoreApplication::translate(context, "Alarm low color"), alarmLow);
    form->addRow(QCoreApplication::translate(context, "Warning low color"), warningLow);
    form->addRow(QCoreApplication::translate(context, "OK color"), ok);
    form->addRow(QCoreApplication::translate(context, "Warning high color"), warningHigh);
    form->addRow(QCoreApplication::translate(context, "Alarm high color"), alarmHigh);
}

void StateColorButtons::read(const QDomElement* element)
{
    const std::pair<ColorButton*, const char*> buttons[] = {{alarmLow, "colorAlarmLow"},
                                                            {alarmHigh, "colorAlarmHigh"},
                                                            {ok, "colorOK"},
                                                            {warningLow, "colorWarningLow"},
                                                            {warningHigh, "colorWarningHigh"}};
    for (const auto& [button, name] : buttons) {
        // A missing or unreadable attribute gives an invalid colour, and the button then keeps the
        // one it has.
        const QColor c = QColor::fromString(element->attribute(QLatin1String(name)));
        if (c.isValid())
            button->setColor(c);
    }
}

// name() writes #rrggbb, so the default low warning colour is stored as #0096ff; any transparency
// is lost. The attribute names must match those in read.
void StateColorButtons::write(QDomElement* element) const
{
    element->setAttribute(QStringLiteral("colorAlarmLow"), alarmLow->color().name());
    element->setAttribute(QStringLiteral("colorAlarmHigh"), alarmHigh->color().name());
    element->setAttribute(QStringLiteral("colorOK"), ok->color().name());
    element->setAttribute(QStringLiteral("colorWarningLow"), warningLow->color().name());
    element->setAttribute(QStringLiteral("colorWarningHigh"), warningHigh->color().name());
}
