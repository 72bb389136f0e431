#pragma once

#include "AbstractPlotAxis.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QSharedPointer>

#include <optional>

class ChannelSetup;
class QCPAxisTicker;
class QCPAxisTickerDateTime;
class QDomElement;
class QWidget;

// Ties one axis of an analysis plot to an analysis channel setup: label
// (name and unit), tick format, alarm and warning lines and visibility follow
// the setup. Keeps the per-axis options saved with the desktop (grid, tick
// count, bin count of the colour map). An axis without a setup is hidden.
class ComparePlotAxis : public AbstractPlotAxis
{
    Q_OBJECT
public:
    explicit ComparePlotAxis(QObject* parent = nullptr);

    void init(QCustomPlot* plot);
    void setChannelSetup(ChannelSetup* setup);
    // The analysis setup of that key, made when missing; none for an empty key.
    void setChannelSetupByKey(const QString& key);
    QString getChannelKey() const;
    // Opens the setup editor on the bound setup (the analysis form).
    void setupChannel();
    // The range the setup gives for data spanning min..max, from 0 when asked.
    void setConfiguredRange(double min, double max, bool fromZero);
    void setTickCount(int count);
    void showTickCountDialog();
    void setBinCount();
    void setGridEnabled(bool enabled);
    void toggleGrid();
    void updateGridVisibility();
    void setColor(const QColor& color);
    void setColor_found();
    void setColor_placeholder();
    void setDefaultTicker() override;
    // Fits the title to the room its plot gave the axis at the last layout:
    // drawn smaller, or on two lines (name over unit), where one line is
    // longer than the axis (the ticks fit themselves, FittingAxisTicker).
    // Whether the fit, or the ticks' length, differs from what is set; with
    // `apply` the fit is set.
    bool fitToRoom(bool apply);
    // Keeps `axes` of `plot` fitted: before each replot, and at once again
    // after a layout that changed their room (also one for a picture).
    static void keepFitted(QCustomPlot* plot, const QList<ComparePlotAxis*>& axes);
    bool hasSimpleTicker() override;
    // The most ticks an operator may ask an axis for.
    static constexpr int maxTickCount = 100;
    void writeToDomElement(QDomElement* element) const;
    void parseDomElement(const QDomElement* element);

    static constexpr int kMaxBinCount = 200;

    bool gridEnabled = true;
    QWidget* dialogParent = nullptr;
    QSharedPointer<QCPAxisTicker> numericTicker;
    QSharedPointer<QCPAxisTickerDateTime> clockTicker;
    qint32 binCount = 100;
    ChannelSetup* channelSetup = nullptr;
    QColor foundColor;

Q_SIGNALS:
    void signal_channelSetupChanged();
    void signal_requestSettingsSave();

public Q_SLOTS:
    void slot_channelSetupChanged();

private:
    // The title's font as the plot set it, before fitToRoom drew it smaller.
    std::optional<QFont> titleFont;
};
