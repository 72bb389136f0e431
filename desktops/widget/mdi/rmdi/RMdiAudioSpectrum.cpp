/*
 * Shows the spectrum of the latest audio block and the highest magnitude seen so far at each
 * frequency. A reader function shared by all widgets of this type fills the block; refreshTick
 * scales and transforms it, raises the peaks and hands both curves to the plot. Until a reader is
 * registered, or while the widget is paused, a tick leaves the picture as it is.
 */
#include "RMdiAudioSpectrum.h"

#include "FFT.h"
#include "MyMenu.h"
#include "PlotWidgetFrame.h"
#include "TrackingLine.h"

#include <qcustomplot.h>

namespace {
RMdiAudioSpectrum::BlockSource& blockSource()
{
    // A local static is built on first use, so registering a reader does not depend on the order
    // in which globals are initialised.
    static RMdiAudioSpectrum::BlockSource source;
    return source;
}
} // namespace

void RMdiAudioSpectrum::setBlockSource(BlockSource source)
{
    blockSource() = std::move(source);
}

RMdiAudioSpectrum::RMdiAudioSpectrum(AbstractMdi* desktop)
    : AbstractRMdiWidget(desktop)
{
    plot = buildPlotFrame(this);
    plot->xAxis->setScaleType(QCPAxis::stLogarithmic);
    plot->xAxis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
    plot->xAxis->grid()->setSubGridVisible(true);
    plot->xAxis->setLabel(tr("Frequency [Hz]"));
    plot->xAxis->setRange(90.0, 20000.0);
    plot->yAxis->setScaleType(QCPAxis::stLogarithmic);
    plot->yAxis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
    plot->yAxis->setNumberFormat(QStringLiteral("eb"));
    plot->yAxis->setNumberPrecision(0);
    plot->yAxis->grid()->setSubGridVisible(true);
    plot->yAxis->setLabel(tr("Magnitude"));
    plot->yAxis->setLabelColor(Qt::black);
    plot->yAxis->setRange(1e-6, 1.0);
    plot->yAxis2->setVisible(false);

    // Made without the plots that name axis values by channel: the axes' own
    // numbers are the labels. Never connected to the cursors of the run
    // graphs, so it shows only where the mouse is.
    cursor = new TrackingLine(plot, nullptr, nullptr);

    spectrumCurve = new QCPCurve(plot->xAxis, plot->yAxis);
    peakCurve = new QCPCurve(plot->xAxis, plot->yAxis);
    peakCurve->setPen(QPen(Qt::red));
    // Sized for the transform's result and filled with zeros, so the first block sets the peaks.
    peaks = QList<double>(FFT::getResultSampleCount(blockSamples), 0.0);
    samples.reserve(blockSamples);
    connect(plot, &QWidget::customContextMenuRequested, this, &RMdiAudioSpectrum::slot_showContextMenu);
}

void RMdiAudioSpectrum::refreshTick(qint64)
{
    // The order matters: a paused widget does not fetch a block, and an empty function is not
    // called, which would throw.
    if (paused || !blockSource() || !blockSource()(block))
        return;
    // The transform of a block divided by its length: a full-scale sine on a
    // bin reads about 0.5.
    samples.resize(blockSamples);
    // The factor is 1 / blockSamples written out, so the two have to change together.
    for (int i = 0; i < blockSamples; ++i)
        samples[i] = double(block[i] * (1.0f / 2048.0f));
    if (!FFT::calculate(samples, frequencies, magnitudes, 48000.0, false))
        return;
    // The shorter length bounds the loop, so a result of another size cannot index past either
    // list.
    const qsizetype n = std::min(peaks.size(), magnitudes.size());
    for (qsizetype i = 0; i < n; ++i) {
        // A NaN magnitude fails this comparison and so cannot stick in the peak list.
        if (magnitudes.at(i) > peaks.at(i))
            peaks[i] = magnitudes.at(i);
    }
    spectrumCurve->setData(frequencies, magnitudes);
    // Both lists are cut to their common length, as a curve needs one key per value: 1025
    // frequencies and 1024 peaks would give 1024 points.
    peakCurve->setData(frequencies.mid(0, peaks.size()), peaks.mid(0, frequencies.size()));
    plot->replot(QCustomPlot::rpQueuedRefresh);
}

void RMdiAudioSpectrum::resetPeaks()
{
    // The length stays as it is, since refreshTick compares no further than this list reaches. The
    // red curve takes the zeros over with the next block that is processed.
    peaks.fill(0.0);
}

void RMdiAudioSpectrum::slot_showContextMenu(const QPoint& pos)
{
    if (selected) {
        selectedContextMenu(mapToGlobal(pos));
        return;
    }
    auto* menu = new MyMenu(this);
    QAction* reset = menu->addAction(tr("Reset peak"));
    QAction* pause = menu->addAction(QIcon::fromTheme(QStringLiteral("media-playback-pause")), tr("Pause"));
    pause->setCheckable(true);
    pause->setChecked(paused);
    menu->addSeparator();
    menu->addAction(copyAction);
    menu->addSeparator();
    menu->addAction(closeAction);
    QAction* chosen = MyMenu::execForOwner(menu, mapToGlobal(pos), MyMenu::Answer::byOperator);
    // The pause entry has already toggled when the menu returns, so its check mark is the new
    // state.
    if (chosen == reset)
        resetPeaks();
    else if (chosen == pause)
        paused = pause->isChecked();
}
