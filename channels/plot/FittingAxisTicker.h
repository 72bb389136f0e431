#pragma once

#include <qcustomplot.h>

#include <QPointer>

// A numeric ticker whose tick count is the operator's hint, lowered until the
// labels it gives stand apart on the axis as it is drawn: on a narrow plot the
// hint's labels ran into one another ("0.000.250.500.751.00"), and an axis too
// short even for its two ends ("0.001.00") gets one label. The hint itself
// stays as given (it is what the desktop stores).
class FittingAxisTicker : public QCPAxisTicker
{
public:
    // The axis the ticks are made for, whose length and tick label font they
    // are measured against; without one the hint is taken as it is.
    void setAxis(QCPAxis* axis) { measured = axis; }
    // The axis length in pixels the last ticks were made for; 0 before.
    int lengthMeasured() const { return length; }

    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision, QVector<double>& ticks,
                  QVector<double>* subTicks, QVector<QString>* tickLabels) override;

private:
    // Whether neighbouring labels keep two characters apart on the axis.
    bool apart(const QVector<double>& ticks, const QVector<QString>& labels) const;

    QPointer<QCPAxis> measured;
    int length = 0;
};
