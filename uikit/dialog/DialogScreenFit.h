#pragma once

#include <QObject>

class QAbstractButton;
class QWidget;

// Keeps every dialog and tool window of the program inside the screen and
// closable without a window manager. The board runs none: there is no title
// bar to drag a window back by and no close box, and a window is placed where
// its code (or a position stored on a larger screen) puts it.
//
// Installed once on the application, it watches every top-level window except
// the main window, menus, pop-ups and tool tips:
// - when shown or resized, the window is sized and placed within its screen's
//   available area (a minimum size larger than the screen cannot be undone
//   here: its layout must give way);
// - when first shown without a button that closes it (looked for once the
//   window has set itself up for showing), it gets one: a "Close" button box
//   at the end of its layout, or a close box in its top right corner when the
//   layout has no end to put it at (the layout then leaves the top band free
//   when a control lay under the box);
// - when shown, it takes the keyboard (the window is activated), and when it
//   is hidden the window behind takes the keyboard back;
// - Escape closes a window that is not a QDialog (a dialog rejects on Escape
//   by itself).
// GUI thread only.
class DialogScreenFit : public QObject
{
    Q_OBJECT
public:
    // Installs the filter on the application; later calls do nothing.
    static void install();

    // Sizes and places a top-level window within its screen's available area.
    static void fitToScreen(QWidget* window);

    // The button that closes the window: one of its own (a button box's
    // reject, accept, yes, no or destructive button, else a button named
    // "Close", "Cancel", "Abort" or "OK") or the one added here; null when none.
    static QAbstractButton* closeButton(QWidget* window);

    // Whether the window is one the filter looks after.
    static bool isWatched(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit DialogScreenFit(QObject* parent);
    static void addCloseButton(QWidget* window);
    static bool coversAControl(const QWidget* corner);
    static void giveKeyboardBack(QWidget* hidden);

    bool fitting = false;
};
