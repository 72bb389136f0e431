/*
 * Gathers the ports that are not available from the serial device model and the Modbus interface
 * model into one label, and shows or hides itself accordingly. Signals of either model lead to
 * refresh(), which rebuilds the whole list instead of tracking single changes, so no state has to
 * be kept in step with the models. The names go into the label text, the ports and reasons into
 * its description.
 */
#include "PortAwayWidget.h"

#include "SerialInputDevice.h"
#include "SerialInputDevicesModel.h"
#include "modbus/ModbusInterface.h"
#include "modbus/ModbusInterfaceModel.h"

#include <QDebug>
#include <QStringList>

PortAwayWidget::PortAwayWidget(QWidget* parent)
    : WordElidingLabel(parent)
{
    setObjectName(QStringLiteral("label_portAway"));
    setFrameShape(QFrame::Box);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("QLabel { background-color: #e04040; color: white; }"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // At least "Port away: …" on a small screen.
    setMinimumWidth(fontMetrics().horizontalAdvance(tr("Port away: %1").arg(QStringLiteral("\u2026")))
                    + 2 * frameWidth() + 4);
    hide();
    // Both models repaint a group's port cell when its port comes or goes.
    const QList<QAbstractItemModel*> models {&theSerialDevicesModel, &theModbusInterfacesModel};
    for (QAbstractItemModel* model : models) {
        // Adding or removing a group changes the list without a dataChanged, so the row and reset
        // signals are needed as well.
        connect(model, &QAbstractItemModel::dataChanged, this, &PortAwayWidget::refresh);
        connect(model, &QAbstractItemModel::rowsInserted, this, &PortAwayWidget::refresh);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &PortAwayWidget::refresh);
        connect(model, &QAbstractItemModel::modelReset, this, &PortAwayWidget::refresh);
    }
    // Ports may already be away before the connections exist; no signal would report those.
    refresh();
}

void PortAwayWidget::refresh()
{
    QStringList names;
    QStringList reasons;
    const auto note = [&names, &reasons](const QString& name, const QString& port, const QString& away) {
        // An empty reason means the port is there, so the entry is left out.
        if (away.isEmpty())
            return;
        names.append(name);
        // The three values go into one arg() call, so a "%2" inside a name stays as it is instead
        // of being replaced by the port.
        reasons.append(tr("%1: %2 (not available: %3)").arg(name, port, away));
    };
    for (int i = 0; i < theSerialDevicesModel.deviceCount(); ++i) {
        const SerialInputDevice* device = theSerialDevicesModel.device(i);
        note(device->def.name, device->def.serialPort, device->portAway());
    }
    for (int i = 0; i < theModbusInterfacesModel.interfaceCount(); ++i) {
        const ModbusInterface* interface = theModbusInterfacesModel.interface(i);
        note(interface->name, interface->serialPort, interface->portAway());
    }
    if (names.isEmpty()) {
        hide();
        setDescription(QString());
        return;
    }
    const QString text = tr("Port away: %1").arg(names.join(QStringLiteral(", ")));
    // This must run before setText(): refresh() follows every model signal, and comparing with the
    // text still set keeps an unchanged list of names out of the log.
    if (text != this->text())
        qDebug().noquote() << "Status bar:" << reasons.join(QStringLiteral("; "));
    setText(text);
    setDescription(reasons.join(QLatin1Char('\n')));
    show();
}
