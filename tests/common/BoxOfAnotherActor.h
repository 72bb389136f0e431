#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

// A modal box of another actor, opened and closed inside a menu's loop: the
// deletions posted before it (a widget closed by an entry of that menu) are
// carried out as its loop ends, while the menu beneath is still open.
inline void runBoxOfAnotherActor()
{
    QEventLoop box;
    QTimer::singleShot(0, &box, [&box] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        box.quit();
    });
    box.exec();
}
