/*
 * Moves a sensor's configuration between the settings' editors and an XML document. Export
 * collects the ratiometric flag, the characteristic, the filter, the calibration and the channel
 * setup into one element tree and then writes it; import walks the same tree and hands each part
 * back to its editor or to the channel. The functions without a path ask for one and pass it on to
 * their counterparts, which do the work. An editor or channel setup that is not found is skipped
 * on both sides.
 */
#include "SensorPresets.h"

#include "ChannelSetup.h"
#include "Channels.h"
#include "PathSaver.h"
#include "PointVectorEditor.h"
#include "QuantityComboBox.h"
#include "RunChannel.h"
#include "SettingsWizards.h"
#include "SpinBoxWithUnit.h"
#include "lib/Unit.h"
#include "lib/Tools.h"
#include "lib/SafeFileWriter.h"

#include <QCheckBox>
#include <QDomDocument>
#include <QFile>
#include <QLineEdit>
#include <QSaveFile>
#include <QTextStream>

namespace SensorPresets {

namespace {
const QString kRoot = QStringLiteral("analogInputPreset");
}

// Proposes a file name from the channel's display name: "Oil" gives sensor_Oil.xml, and without a
// name it is sensor.xml. An empty path from the file dialog ends the export without a message.
bool exportPreset(int input)
{
    QString proposed = QStringLiteral("sensor");
    RunChannel* channel = theChannels.getChannel(ChannelId_ain, input);
    if (channel && channel->setup && !channel->setup->displayName.isEmpty())
        proposed += QLatin1Char('_') + channel->setup->displayName;
    proposed += QStringLiteral(".xml");
    const QString path = thePathSaver.getSaveFileName(Path::saveXml, QObject::tr("Export Sensor Preset"), proposed);
    if (path.isEmpty())
        return false;
    return exportPresetTo(input, path);
}

// The whole tree is built before the file is opened. The return value is true only after the
// commit has succeeded; both failures show an error first.
bool exportPresetTo(int input, const QString& path)
{
    QDomDocument document;
    QDomElement root = document.createElement(kRoot);
    document.appendChild(root);
    auto* ratiometric = SettingsWizards::editor<QCheckBox>(DynoSettingId_ainRatiometric, input, SettingWidgetType_checkBox);
    root.setAttribute(QStringLiteral("ratiometric"), ratiometric && ratiometric->isChecked() ? 1 : 0);
    QDomElement characteristic = document.createElement(QStringLiteral("characteristic"));
    // The element is appended below even when there is no editor to fill it, so the file has the
    // same set of elements for every input.
    if (auto* curve = SettingsWizards::editor<PointVectorEditor>(DynoSettingId_ainCharacteristic, input,
                                                                 SettingWidgetType_pointVectorEditor))
        curve->writeSetupToDomElement(&characteristic);
    root.appendChild(characteristic);
    // The names in this list are the XML tags and must match those in importPresetFrom(), or the
    // values would not be found again. The first entry spells out std::pair so that the type of
    // the list can be deduced.
    for (auto [id, name] : {std::pair{DynoSettingId_ainFilter, "filter"}, {DynoSettingId_ainCalibration, "calibration"}}) {
        QDomElement element = document.createElement(QString::fromLatin1(name));
        if (auto* box = SettingsWizards::editor<SpinBoxWithUnit>(id, input, SettingWidgetType_spinBoxWithUnit))
            box->writeSetupToDomElement(&element);
        root.appendChild(element);
    }
    QDomElement variable = document.createElement(QStringLiteral("variableSetup"));
    RunChannel* channel = theChannels.getChannel(ChannelId_ain, input);
    if (channel && channel->setup)
        channel->setup->writeSetupToDomElement(&variable);
    root.appendChild(variable);

    // QSaveFile collects the output in a temporary file and replaces the target only on commit, so
    // an existing preset survives a write that fails.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        Tools::showError(QObject::tr("Error opening output file"));
        return false;
    }
    file.write(document.toByteArray(1));
    if (!SafeFileWriter::commit(file)) {
        Tools::showError(QObject::tr("Error opening output file"));
        return false;
    }
    return true;
}

void importPreset(int input)
{
    const QString path = thePathSaver.getOpenFileName(Path::openXml, QObject::tr("Import Sensor Preset"));
    if (!path.isEmpty())
        importPresetFrom(input, path);
}

// Applies the parts one after another, straight to the editors, with no way back to the earlier
// values. A file that cannot be opened ends the import silently; the message at the end is for a
// document without the expected root.
void importPresetFrom(int input, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QDomDocument document;
    document.setContent(QString::fromUtf8(file.readAll()));
    file.close();
    bool found = false;
    for (QDomElement root = document.firstChildElement(kRoot); !root.isNull(); root = root.nextSiblingElement(kRoot)) {
        found = true;
        const QDomElement variable = root.firstChildElement(QStringLiteral("variableSetup"));
        // This element is used twice: name and quantity go through their editors, then the
        // channel's setup parses the same element itself. If the element is there but lacks an
        // attribute, the name becomes empty and the quantity becomes number 0.
        if (!variable.isNull()) {
            if (auto* name = SettingsWizards::editor<QLineEdit>(DynoSettingId_ainName, input, SettingWidgetType_lineEdit))
                name->setText(variable.attribute(QStringLiteral("displayName")));
            if (auto* quantity = SettingsWizards::editor<QuantityComboBox>(DynoSettingId_ainUnitType, input,
                                                                           SettingWidgetType_quantityComboBox))
                quantity->setQuantity(Quantity(variable.attribute(QStringLiteral("unitType")).toInt()));
            RunChannel* channel = theChannels.getChannel(ChannelId_ain, input);
            if (channel && channel->setup)
                channel->setup->parseChannelDomElement(&variable);
        }
        // A missing child element leaves its editor unchanged, so a preset holding only some of
        // the parts replaces only those.
        QDomElement characteristic = root.firstChildElement(QStringLiteral("characteristic"));
        if (!characteristic.isNull())
            if (auto* curve = SettingsWizards::editor<PointVectorEditor>(DynoSettingId_ainCharacteristic, input,
                                                                         SettingWidgetType_pointVectorEditor))
                curve->parseDomElement(&characteristic);
        for (auto [id, name] : {std::pair{DynoSettingId_ainFilter, "filter"}, {DynoSettingId_ainCalibration, "calibration"}}) {
            QDomElement element = root.firstChildElement(QString::fromLatin1(name));
            if (!element.isNull())
                if (auto* box = SettingsWizards::editor<SpinBoxWithUnit>(id, input, SettingWidgetType_spinBoxWithUnit))
                    box->parseDomElement(&element);
        }
        // Unlike the child elements, a missing attribute does have an effect: it reads as 0 and
        // clears the check box.
        if (auto* ratiometric =
                SettingsWizards::editor<QCheckBox>(DynoSettingId_ainRatiometric, input, SettingWidgetType_checkBox))
            ratiometric->setChecked(root.attribute(QStringLiteral("ratiometric")).toInt() != 0);
    }
    if (!found)
        Tools::showError(QObject::tr("The file holds no \"analogInputPreset\": nothing imported"));
}

} // namespace SensorPresets
