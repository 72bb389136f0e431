/*
 * Builds the column of output buttons for the connected board and routes function keys to them.
 * init creates the widgets, fills keyMap and installs the application-wide filter; keyActivated
 * then passes presses and releases to the mapped output, while eventFilter and the focus handlers
 * end held outputs whose release would not arrive that way. The widgets list holds all buttons in
 * display order, and outputLabels and applySizes both walk it.
 */
#include "OutputWidgetContainer.h"

#include "ActuatorController.h"
#include "HwInfo.h"
#include "OutputWidget.h"

#include <QApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

OutputWidgetContainer::OutputWidgetContainer(QWidget* parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    // No fixed least height: the buttons' own (one line of text each) is the
    // column's, so a low screen scrolls the column instead of squeezing them.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

void OutputWidgetContainer::init()
{
    // The layout doubles as the mark that the column is built: a second init changes nothing.
    if (layout)
        return;
    layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // At most four, since F1 to F4 are this group's keys and F5 already belongs to the first
    // relay.
    const int lowSide = std::clamp(theHwInfo.lowSideOutputs, 0, 4);
    lowSideCount = lowSide;
    for (int n = 0; n < lowSide; ++n) {
        auto* output = new OutputWidget(this, OutputWidgetType_lowSide, n, tr("User label"));
        outputs.append(output);
        widgets.append(output);
        keyMap.insert(Qt::Key_F1 + n, output);
    }
    const QString relayLabels[4] = {tr("Ignition"), tr("Starter"), tr("FAN1"), tr("FAN2")};
    const int relays = std::clamp(theHwInfo.relayOutputs, 0, 4);
    relayCount = relays;
    for (int n = 0; n < relays; ++n) {
        auto* output = new OutputWidget(this, OutputWidgetType_relay, n, relayLabels[n]);
        outputs.append(output);
        widgets.append(output);
        // Relays start at F5 whatever the number of low-side outputs: with two of those, F3 and F4
        // stay without an output.
        keyMap.insert(Qt::Key_F5 + n, output);
    }
    for (int n = 0; n < 4; ++n) {
        auto* actuator = new ActuatorController(this, n);
        actuators.append(actuator);
        widgets.append(actuator);
    }
    for (AbstractOutputWidget* widget : std::as_const(widgets)) {
        layout->addWidget(widget, 1);
        widget->init();
    }
    // Connected after the init calls above, so labels restored there are not announced one by one;
    // the signal at the end of this method covers them together.
    for (OutputWidget* output : std::as_const(outputs))
        connect(output, &OutputWidget::signal_userLabelChanged, this,
                &OutputWidgetContainer::signal_outputLabelsChanged);

    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { releaseHeldOutputs(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            releaseHeldOutputs();
    });
    applySizes(height());
    emit signal_outputLabelsChanged();
}

void OutputWidgetContainer::keyActivated(Qt::Key key, bool pressed)
{
    // A key without an output gives null. An output switched off in the column ignores its key as
    // well.
    OutputWidget* output = keyMap.value(int(key), nullptr);
    if (output && output->isVisibilityChecked())
        output->manualActivate(pressed);
}

QList<QString> OutputWidgetContainer::outputLabels() const
{
    QList<QString> labels;
    for (AbstractOutputWidget* widget : widgets) {
        if (auto* output = qobject_cast<OutputWidget*>(widget))
            labels.append(output->getLabelText());
        else
            labels.append(QString());
    }
    return labels;
}

void OutputWidgetContainer::releaseHeldOutputs()
{
    for (OutputWidget* output : std::as_const(outputs))
        output->releaseHeld();
}

bool OutputWidgetContainer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyRelease) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        const int key = keyEvent->key();
        // Auto-repeat sends releases while the key is still down, and those must not end the hold.
        // The application filter may see one release several times on its way to the widget;
        // releasing twice does no harm.
        if (!keyEvent->isAutoRepeat() && keyEvent->modifiers() != Qt::NoModifier && key >= Qt::Key_F1
            && key <= Qt::Key_F8) {
            if (OutputWidget* output = keyMap.value(key, nullptr))
                output->releaseHeld();
        }
    }
    return QFrame::eventFilter(watched, event);
}

void OutputWidgetContainer::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    applySizes(event->size().height());
}

void OutputWidgetContainer::applySizes(int height)
{
    if (widgets.isEmpty())
        return;
    int visible = 0;
    for (AbstractOutputWidget* widget : std::as_const(widgets))
        visible += widget->isVisibilityChecked() ? 1 : 0;
    // Height per visible button; the lower bound of 1 avoids a division by zero when all are
    // hidden. At 480 with 8 visible, h is 60, the icon 46 and the text takes two lines; with 12
    // visible, h is 40, the icon 26 and the text one line.
    const int h = height / std::max(visible, 1);
    const int icon = std::clamp(h - 14, 0, 60);
    const int format = h > 50 ? 1 : 0;
    for (AbstractOutputWidget* widget : std::as_const(widgets))
        widget->setIconSize(icon);
    // lastFormat starts at -1, so the first call sets the format in any case.
    if (format != lastFormat) {
        lastFormat = format;
        for (AbstractOutputWidget* widget : std::as_const(widgets))
            widget->setFormat(format);
    }
}
