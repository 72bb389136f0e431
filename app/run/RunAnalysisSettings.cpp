/*
 * Answers the questions of run recalculation from the widgets that hold the options, reading the
 * widget at the moment of the call. Pages that exist as members are reached through theUI, others
 * by object name through namedWidget. Where a widget is missing, the getter falls back to the base
 * class; developerMode reads a global flag instead.
 */
#include "RunAnalysisSettings.h"

#include "DelayedSpinBox.h"
#include "DynoApplication.h"
#include "PowerCorrectionSetup.h"
#include "Settings.h"
#include "UI.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>

namespace {

// Options whose pages are not built yet: found by object name when they exist.
template<class T> T* namedWidget(const char* name)
{
    // No window yet counts the same as a missing widget, so callers need one null test.
    if (!theUI || !theUI->centralWidget)
        return nullptr;
    // Searches the whole tree below the central widget and matches name and type: a widget of that
    // name but another class gives null.
    return theUI->centralWidget->findChild<T*>(QLatin1String(name));
}

} // namespace

int RunAnalysisSettings::analysisSamplingFrequency() const
{
    if (theUI && theUI->settings && theUI->settings->spinBox_settings_resampleFrequency)
        return theUI->settings->spinBox_settings_resampleFrequency->value();
    return RunAnalysisOptions::analysisSamplingFrequency();
}

DisplayRangeMode RunAnalysisSettings::selectionMode() const
{
    // The selector lists the modes by their stored numbers.
    const auto* box = namedWidget<QComboBox>("comboBox_settings_defaultDisplayRangeSelectionMode");
    return box ? displayRangeModeFromStored(box->currentIndex()) : RunAnalysisOptions::selectionMode();
}

bool RunAnalysisSettings::calculateLossModelOnRunLoad() const
{
    const auto* box = namedWidget<QCheckBox>("checkBox_calculateLossModelOnRunLoad");
    return box ? box->isChecked() : RunAnalysisOptions::calculateLossModelOnRunLoad();
}

bool RunAnalysisSettings::automaticallyAcceptLossModel() const
{
    const auto* box = namedWidget<QCheckBox>("checkBox_automaticallyAcceptLossModel");
    return box ? box->isChecked() : RunAnalysisOptions::automaticallyAcceptLossModel();
}

CorrectionStandard RunAnalysisSettings::correctionStandard() const
{
    if (theUI && theUI->settings && theUI->settings->powerCorrectionSetup)
        return theUI->settings->powerCorrectionSetup->standard();
    return RunAnalysisOptions::correctionStandard();
}

// Returns whether the selector was there to take the standard; on false nothing was changed.
bool RunAnalysisSettings::restoreCorrectionStandard(CorrectionStandard standard) const
{
    // The corner's selector is a clone of this one and follows it.
    if (!theUI || !theUI->settings || !theUI->settings->powerCorrectionSetup)
        return false;
    theUI->settings->powerCorrectionSetup->comboBox_settings_powerCorrection->setCurrentIndex(storedNumber(standard));
    return true;
}

// A selector with nothing chosen has index -1, which is raised to 0 and so read as the first
// entry.
MainGraphMasterChannel RunAnalysisSettings::masterChannel() const
{
    // The selector lists the channels by their stored numbers.
    if (theUI && theUI->comboBox_analyze_masterChannel)
        return mainGraphMasterChannelFromStored(std::max(0, theUI->comboBox_analyze_masterChannel->currentIndex()));
    return RunAnalysisOptions::masterChannel();
}

bool RunAnalysisSettings::developerMode() const
{
    return g_devModeEnabled;
}
