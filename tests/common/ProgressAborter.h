#pragma once

#include <QApplication>
#include <QProgressDialog>
#include <QTimer>

// Presses Abort, as the operator would, in every progress dialog that shows
// itself while the aborter lives; counts the presses. A progress dialog
// shows itself once its work is expected to last a few seconds, and takes
// events (and with them the press) from then on.
class ProgressAborter
{
public:
    ProgressAborter()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* progress = qobject_cast<QProgressDialog*>(widget);
                if (progress && progress->isVisible() && !progress->wasCanceled()) {
                    progress->cancel();
                    ++presses;
                }
            }
        });
        timer.start(20);
    }

    int presses = 0;

private:
    QTimer timer;
};
