// CSV export of a calculated run: quoted cells, CR LF lines, an optional
// preamble for outside analysis software and an optional information header.
#include "RunData.h"

#include "ChannelSetup.h"
#include "Channels.h"
#include "InterpolationCursor.h"
#include "RunChannel.h"
#include "MySettings.h"
#include "ProjectListModel.h"
#include "RunListModel.h"
#include "TableFieldFlag.h"
#include "VectorChannel.h"
#include "lib/CsvExportEnd.h"
#include "lib/CsvText.h"
#include "lib/Tools.h"
#include "lib/Unit.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QProgressDialog>
#include <QSaveFile>
#include <QTextStream>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// The samples of one channel at the export's time steps, computed row by row
// without holding every channel's m values at once (an hour at 1 ms over
// hundreds of channels would not fit the board).
class ColumnCursor
{
public:
    ColumnCursor(const QList<double>* x, const QList<double>* y, double rate)
        : xs(x->constData())
        , ys(y->constData())
        , n(std::min(x->size(), y->size()))
        , period(1.0 / rate)
    {
    }

    // Rows of markers come in any order: the cursor starts again for them.
    double at(int j) { return cursor.valueAt(xs, ys, n, j * period); }

private:
    const double* xs;
    const double* ys;
    qsizetype n;
    double period;
    InterpolationCursor cursor;
};

QString unitNameOf(const ChannelSetup* setup)
{
    return setup->unit ? setup->unit->name : QString();
}

void preambleLine(QTextStream& out, const QString& key, const QString& value)
{
    out << CsvText::line({key, value}) << "\r\n";
}

void preambleLine(QTextStream& out, const QString& key, double value)
{
    out << CsvText::field(key) << ",\"" << value << "\"\r\n";
}

// The engine's figures as computed and as corrected to standard ambient
// conditions. The analysis shows the corrected one under the plain name
// ("Engine power") that the run gives the uncorrected one, so in a file read
// outside the program each says which it is. Exported at one filter, their
// ratio is the correction the run applied.
struct CorrectedPair {
    ChannelId uncorrected;
    ChannelId corrected;
    const char* uncorrectedName;
};
constexpr CorrectedPair kCorrectedPairs[] = {
    {ChannelId_enginePower, ChannelId_engineCorrectedPower, "Engine uncorr. power"},
    {ChannelId_engineTorque, ChannelId_engineCorrectedTorque, "Engine uncorr. torque"},
};

} // namespace

QStringList RunData::columnTitles(const QList<VectorChannel*>& channels) const
{
    // The name a channel has in the run, as the RUN screen shows it: its live
    // channel's, or its kind's while the registry is empty.
    QHash<const VectorChannel*, QString> runNames;
    QHash<const VectorChannel*, QString> uncorrectedNames;
    for (auto group = vectorChannels.cbegin(); group != vectorChannels.cend(); ++group) {
        const auto id = static_cast<ChannelId>(group.key());
        for (const CorrectedPair& pair : kCorrectedPairs) {
            if (pair.uncorrected == id && !group.value().isEmpty())
                uncorrectedNames.insert(group.value().first(), QLatin1String(pair.uncorrectedName));
        }
        const QList<RunChannel*> live = theChannels.getChannels(id);
        QString keyTemplate;
        QString nameTemplate;
        Quantity quantity = Quantity::None;
        int flags = 0;
        const bool kind = Channels::kindTemplate(id, &keyTemplate, &nameTemplate, &quantity, &flags);
        for (int i = 0; i < group.value().size(); ++i) {
            QString name;
            if (i < live.size() && live.at(i)->setup && !live.at(i)->setup->displayName.isEmpty())
                name = live.at(i)->setup->displayName;
            else if (kind)
                name = Tools::optionalArg(nameTemplate, i + 1);
            runNames.insert(group.value().at(i), name);
        }
    }

    // The names the analysis shows. Two channels of a run may be shown under
    // one name (the analysis calls the corrected engine power "Engine
    // power", the name the run gives the uncorrected one): such a channel is
    // titled with the name it has in the run ("Engine corr. power") in every
    // export, whether or not the other one is exported with it, and the
    // uncorrected one says so ("Engine uncorr. power"), so that a title means
    // one quantity whatever the options. A channel without a name
    // of its own (an input nobody named) is titled with its input's words,
    // not its key; a title still shared is numbered.
    QHash<QString, int> uses;
    for (auto group = vectorChannels.cbegin(); group != vectorChannels.cend(); ++group) {
        for (const VectorChannel* channel : group.value()) {
            if (channel && channel->setup)
                ++uses[channel->setup->getName()];
        }
    }
    QStringList names;
    QStringList titles;
    for (const VectorChannel* channel : channels) {
        const QString runName = runNames.value(channel);
        const bool unnamed = channel->setup->displayName.isEmpty();
        if (uncorrectedNames.contains(channel))
            names.append(uncorrectedNames.value(channel));
        else if (!runName.isEmpty() && (unnamed || uses.value(channel->setup->getName()) > 1))
            names.append(runName);
        else
            names.append(channel->setup->getName());
        titles.append(QStringLiteral("%1 [%2]").arg(names.last(), unitNameOf(channel->setup)));
    }
    QSet<QString> taken;
    for (int c = 0; c < channels.size(); ++c) {
        QString title = titles.at(c);
        for (int n = 2; taken.contains(title); ++n)
            title = QStringLiteral("%1 (%2) [%3]").arg(names.at(c)).arg(n).arg(unitNameOf(channels.at(c)->setup));
        taken.insert(title);
        titles[c] = title;
    }
    return titles;
}

StepOutcome RunData::exportToCSV(const QString& csvFileName, double samplingPeriod, CsvExportSampleOption samples,
                          QList<QString> channelKeys, bool addInfoHeader, CsvExportPreset preset,
                          bool removeIntermediateChannels, int numberPrecision)
{
    // A run that is not calculated has no rows to give: say so rather than
    // leave the operator with no file and no word.
    if (!mainTimeChannel || mainTimeChannel->rawSamples().isEmpty()) {
        qWarning() << "CSV export: no calculated data in" << fileName;
        return StepOutcome::failure(tr("CSV export: the run %1 has no calculated data, so there is nothing to "
                                       "export. No file was written.")
                                        .arg(QFileInfo(fileName).fileName()));
    }
    const double period = samples == CsvExportSample_markers ? 1.0 / double(analysisSamplingFrequency())
                                                             : samplingPeriod;
    const QList<double>& mainTime = mainTimeChannel->rawSamples();
    const double tEnd = mainTime.isEmpty() ? 0.0 : mainTime.last();
    const double steps = std::trunc(tEnd / period);
    const int m = steps > 0 && steps < double(std::numeric_limits<int>::max()) ? int(steps) : 0;

    // Written beside the target and renamed over it at the end: a disk that
    // fills up leaves neither a truncated file under the run's name nor the
    // previous export destroyed.
    QSaveFile file(csvFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qWarning() << "CSV export: cannot create" << csvFileName << file.errorString();
        return StepOutcome::failure(tr("Can't open file for writing: %1\n%2").arg(csvFileName, file.errorString()));
    }
    QTextStream out(&file);
    out.setEncoding(QStringConverter::Utf8);
    out.setRealNumberPrecision(numberPrecision);

    if (preset == CsvExportPreset_duvir) {
        auto number = [](const QVariant& value) { return value.isNull() ? 0.0 : value.toDouble(); };
        out << "\"duvir_softwareName\",\"KOLVO\"\r\n";
        preambleLine(out, QStringLiteral("duvir_activeSoftwareVersion"), theSettings.version.versionText);
        preambleLine(out, QStringLiteral("duvir_hardware"), getRunInfoValueStringWithUnit(RunListFields::deviceCode));
        preambleLine(out, QStringLiteral("duvir_ambientTemperature [K]"),
                     number(runInfo.value(RunListFields::ambientTemperature)));
        preambleLine(out, QStringLiteral("duvir_ambientPressure [Pa]"),
                     number(runInfo.value(RunListFields::ambientPressure)));
        preambleLine(out, QStringLiteral("duvir_ambientHumidity [%]"),
                     number(runInfo.value(RunListFields::ambientHumidity)) * 100.0);
        preambleLine(out, QStringLiteral("duvir_ambientCorrectionFactor [%]"),
                     number(runInfo.value(RunListFields::enginePowerCorrectionValue)) * 100.0);
        preambleLine(out, QStringLiteral("duvir_ambientCorrectionStandard"),
                     getRunInfoValueStringWithUnit(RunListFields::enginePowerCorrectionStandard));
        preambleLine(out, QStringLiteral("duvir_runSoftwareVersion"),
                     getRunInfoValueStringWithUnit(RunListFields::createdWithSoftwareVersion));
        preambleLine(out, QStringLiteral("duvir_runTimestamp"),
                     QString::number(runInfo.value(RunListFields::creationTimestamp).toLongLong()));
        preambleLine(out, QStringLiteral("duvir_runComment"), runInfo.value(RunListFields::comment).toString());
        preambleLine(out, QStringLiteral("duvir_runName"), runInfo.value(RunListFields::name).toString());
        preambleLine(out, QStringLiteral("duvir_vehicleWeight [kg]"),
                     number(projectInfo.value(ProjectListFields::mass)));
        preambleLine(out, QStringLiteral("duvir_vehicleMake"),
                     getProjectInfoValueStringWithUnit(ProjectListFields::brand));
        preambleLine(out, QStringLiteral("duvir_vehicleModel"),
                     getProjectInfoValueStringWithUnit(ProjectListFields::model));
        preambleLine(out, QStringLiteral("duvir_vehicleSeries"),
                     getProjectInfoValueStringWithUnit(ProjectListFields::series));
        preambleLine(out, QStringLiteral("duvir_vehicleYear"),
                     getProjectInfoValueStringWithUnit(ProjectListFields::productionYear));
        preambleLine(out, QStringLiteral("duvir_engineDisplacement [L]"),
                     number(projectInfo.value(ProjectListFields::displacement)) * 1000.0);
        preambleLine(out, QStringLiteral("duvir_engineValveCount"),
                     QString::number(projectInfo.value(ProjectListFields::valveCount).toInt()));
        preambleLine(out, QStringLiteral("duvir_engineBoostType"),
                     getProjectInfoValueStringWithUnit(ProjectListFields::engineBoostType));
        preambleLine(out, QStringLiteral("duvir_engineCode"),
                     getProjectInfoValueStringWithUnit(ProjectListFields::engineCode));
        preambleLine(out, QStringLiteral("duvir_customerEmail"),
                     projectInfo.value(ProjectListFields::customerEmail).toString());
        preambleLine(out, QStringLiteral("duvir_projectName"),
                     projectInfo.value(ProjectListFields::projectName).toString());
    }

    QList<VectorChannel*> channels;
    if (!channelKeys.isEmpty()) {
        for (const QString& key : std::as_const(channelKeys)) {
            if (VectorChannel* channel = getChannelByAnalyzeKey(key))
                channels.append(channel);
        }
    } else {
        for (VectorChannel* channel : listVectorChannels()) {
            if (removeIntermediateChannels && channel->setup && (channel->setup->flags & 4))
                continue;
            channels.append(channel);
        }
    }
    std::vector<std::unique_ptr<VectorChannel>> temporary;
    if (preset == CsvExportPreset_duvir) {
        const struct {
            ChannelId id;
            const char* name;
            const char* unit;
        } presetColumns[] = {{ChannelId_selectedTime, "duvir_time", "s"},
                             {ChannelId_engineSpeed, "duvir_engineSpeed", "RPM"},
                             {ChannelId_engineCorrectedPower, "duvir_enginePower", "kW"},
                             {ChannelId_engineCorrectedTorque, "duvir_engineTorque", "Nm"}};
        QList<VectorChannel*> front;
        for (const auto& column : presetColumns) {
            VectorChannel* source = getVectorChannel(column.id, 0);
            if (!source)
                continue;
            auto copy = std::make_unique<VectorChannel>(source);
            copy->setup->displayName = QLatin1String(column.name);
            copy->setup->setUnitFromName(QLatin1String(column.unit));
            front.append(copy.get());
            temporary.push_back(std::move(copy));
        }
        channels = front + channels;
    }

    const QStringList titles = columnTitles(channels);
    if (addInfoHeader) {
        out << "\r\n" << tr("Project information") << "\r\n";
        for (int id = 0; id < ProjectListFieldCount && theProjectListModel; ++id) {
            const TableModelFieldDescriptor* descriptor = theProjectListModel->descriptor(id);
            if (!descriptor || (descriptor->flags & FieldInternal))
                continue;
            out << CsvText::line({descriptor->headerLabel,
                                  getProjectInfoValueStringWithUnit(static_cast<ProjectListFieldId>(id))})
                << "\r\n";
        }
        out << "\r\n" << tr("Run information") << "\r\n";
        for (int id = 0; id < RunListFieldCount && theRunListModel; ++id) {
            const TableModelFieldDescriptor* descriptor = theRunListModel->descriptor(id);
            if (!descriptor || (descriptor->flags & FieldInternal))
                continue;
            out << CsvText::line({descriptor->headerLabel,
                                  getRunInfoValueStringWithUnit(static_cast<RunListFieldId>(id))})
                << "\r\n";
        }
        // The key of each column, in column order: what a reader that
        // matches columns by key, or the export's channel list, goes by.
        out << "\r\n" << tr("Channel keys") << "\r\n";
        for (int c = 0; c < channels.size(); ++c)
            out << CsvText::line({titles.at(c), channels.at(c)->setup->key}) << "\r\n";
        out << "\r\n";
    }

    std::vector<ColumnCursor> columns;
    std::vector<bool> fixedTime;
    columns.reserve(size_t(channels.size()));
    const double rate = 1.0 / period;
    for (int c = 0; c < channels.size(); ++c) {
        VectorChannel* channel = channels.at(c);
        for (const CorrectedPair& pair : kCorrectedPairs) {
            const VectorChannel* corrected = getVectorChannel(pair.corrected, 0);
            if (channel != getVectorChannel(pair.uncorrected, 0) || !corrected || !corrected->setup
                || channel->setup->filter == corrected->setup->filter)
                continue;
            // At the corrected one's filter, through a copy: the analysis
            // keeps showing the run's vector at its own.
            temporary.push_back(std::make_unique<VectorChannel>(channel));
            channel = temporary.back().get();
            channel->setup->filter = corrected->setup->filter;
        }
        if (channel->isCompact()) {
            // Read through a copy, so that the run's own vector stays compact
            // once the file is written.
            temporary.push_back(std::make_unique<VectorChannel>(channel));
            channel = temporary.back().get();
        }
        if (c > 0)
            out << ',';
        out << CsvText::field(titles.at(c));
        columns.emplace_back(&mainTime, channel->getTranslatedData(), rate);
        const Quantity quantity = channel->setup->quantity;
        fixedTime.push_back(quantity == Quantity::Time || quantity == Quantity::ClockTime);
    }
    out << "\r\n";

    auto writeRow = [&](int j) {
        for (size_t c = 0; c < columns.size(); ++c) {
            const double value = columns[c].at(j);
            if (c > 0)
                out << ',';
            out << '"'
                << (fixedTime[c] ? QString::number(value, 'f', 3) : QString::number(value, 'g', numberPrecision))
                << '"';
        }
        out << "\r\n";
    };

    QProgressDialog progress(tr("Writing samples..."), tr("Abort"), 0, m);
    progress.setWindowModality(Qt::WindowModal);
    bool cancelled = false;
    QString notice;
    if (samples == CsvExportSample_all || samples == CsvExportSample_selection) {
        int first = 0;
        int last = m - 1;
        if (samples == CsvExportSample_selection) {
            const QPointF selection = getSelectionPoint();
            first = int(std::max(0.0, std::trunc(selection.x() / period)));
            last = int(std::min(double(m - 1), std::ceil(selection.y() / period)));
        }
        for (int j = first; j <= last; ++j) {
            if (j % 1000 == 0) {
                progress.setValue(j);
                cancelled = progress.wasCanceled();
                if (cancelled)
                    break;
            }
            writeRow(j);
        }
    } else if (samples == CsvExportSample_markers) {
        progress.setMaximum(int(markerTimes.size()));
        if (markerTimes.isEmpty())
            notice = tr("No markers found in current run");
        for (int k = 0; k < markerTimes.size(); ++k) {
            const double steps = std::trunc(markerTimes.at(k) / period);
            if (!(steps > 0 && steps < double(m)))
                continue;
            progress.setValue(k);
            writeRow(int(steps));
        }
    }
    progress.setValue(progress.maximum());
    StepOutcome outcome = CsvExportEnd::finish(file, out, cancelled, csvFileName);
    if (outcome.done())
        outcome.text = notice;
    return outcome;
}
