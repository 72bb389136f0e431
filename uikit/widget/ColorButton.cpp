/*
 * Keeps one colour, which the dialog, the settings and callers change through setColor; that
 * repaints the background and emits the signal that saves it.
 */
#include "ColorButton.h"

#include "DialogAnswerer.h"
#include "MySettings.h"

#include <QColorDialog>
#include <QSignalBlocker>

ColorButton::ColorButton(QWidget* parent)
    : QPushButton(parent)
{
    connect(this, &QPushButton::clicked, this, &ColorButton::slot_showColorDialog);
    setAutoDefault(false);
}

void ColorButton::setColor(const QColor& color)
{
    if (!color.isValid() || color == currentColor)
        return;
    currentColor = color;
    updateColor();
    Q_EMIT signal_colorChanged(currentColor);
}

void ColorButton::updateColor()
{
    // This format has no alpha part, so a translucent colour shows as opaque.
    setStyleSheet(QStringLiteral("border: none; background-color: ") + currentColor.name(QColor::HexRgb));
}

void ColorButton::slot_showColorDialog()
{
    QColorDialog dialog(currentColor, nullptr);
    dialog.setWindowTitle(QString());
    if (DialogAnswerer::exec(&dialog) == QDialog::Accepted)
        setColor(dialog.currentColor());
}

void ColorButton::bindToSettings(MySettings& settings)
{
    const QString key = settings.bindingKey(this);
    if (settings.contains(key)) {
        // The restored colour is not announced here, since the end of this method does so once for
        // both cases.
        const QSignalBlocker blocker(this);
        setColor(QColor(settings.value(key).toString()));
    }
    connect(this, &ColorButton::signal_colorChanged, &settings, [this, &settings](const QColor& chosen) {
        // A button without a colour would otherwise come back black after a restart.
        if (chosen.isValid())
            settings.setValue(settings.bindingKey(this), chosen.name());
    });
    // This also reaches the connection just made, so a valid starting colour is stored even when
    // the settings held none.
    Q_EMIT signal_colorChanged(color());
}
