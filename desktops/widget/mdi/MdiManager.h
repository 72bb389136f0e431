#pragma once

#include "MdiType.h"

#include <QList>
#include <QStringList>
#include <QTabWidget>

class AbstractMdi;
class ChannelSetupModel;
class QDir;

// The tab set of the desktops of one kind (RUN or ANALYZE): opens them from
// their files in the remembered order, creates, renames, duplicates, closes,
// restores, detaches and locks them from the tab menu, decides which one
// refreshes (only the visible one, only while its main tab is shown) and
// forwards the run-start events.
class MdiManager : public QTabWidget
{
    Q_OBJECT
public:
    MdiManager(QWidget* parent, MdiType type);
    ~MdiManager() override;

    void initAfterSettings();
    AbstractMdi* newMdi(const QString& name, const QString& path, bool postImport);
    // The resource this kind's default desktop is loaded from.
    QString defaultDesktopPath() const;
    // Has a desktop still laid out as its kind's default brought into view when it is shown.
    void fitUntouchedDefault(AbstractMdi* mdi);
    void showMdiInTab(AbstractMdi* mdi);
    void showMdiInWindow(AbstractMdi* mdi);
    QStringList existingDesktopNames() const;
    AbstractMdi* mdiWidget(int index) const;
    void updateLockedIcon(int index);
    void unpause();
    void mainUiCloseClicked();
    void raiseDialogs();
    void restoreClosedDesktop();
    void renameDesktop(int index, const QString& requested);
    void duplicateDesktop(int index);
    void detachDesktop(int index);
    // Writes a downloaded desktop into the folder and opens it.
    AbstractMdi* openDownloadedDesktop(const QString& listedName, const QString& text);
    // Opens a desktop file chosen by the operator as a new desktop, named
    // after the file (made safe for a file name first, then unique).
    AbstractMdi* loadDesktopFromFile(const QString& path);
    // A name for a desktop that no desktop in `taken` has, also once cut to
    // the length of a file name: cleaned for a file name, then made unique,
    // its end shortened where the number would not fit. Empty when the name
    // cannot become a file in the desktops' folder.
    QString uniqueDesktopName(const QString& requested, const QStringList& taken) const;
    // The programs the command buttons of a desktop file (or of widgets copied
    // to the clipboard) start, in file order (buttons without a command start
    // nothing and are left out).
    QStringList commandsOfDesktop(const QString& text) const;
    // A desktop from a file or the library, or widgets pasted from the
    // clipboard, may start programs on this machine: lists their commands and
    // asks the operator. True when there are none or the operator accepts them.
    bool acceptDesktopCommands(const QString& text);

    QDir* desktopsDir = nullptr;
    QDir* closedDesktopsDir = nullptr;
    QString folderName;
    QString tabListKey;
    ChannelSetupModel* channelSetupModel = nullptr;
    int mainTabIndex = 0;
    MdiType mdiType;
    QList<AbstractMdi*> detachedDesktops;
    bool closing = false;
    QStringList closedDesktopNames;
    QStringList widgetTypeNames;
    QStringList widgetXmlNames;
    // How often the run events arrived; the main window's tests read them.
    int unpauseCount = 0;
    int newRunCount = 0;

public Q_SLOTS:
    void slot_newTabRequested();
    void slot_tabCloseRequested(int index);
    void slot_tabContextMenu(const QPoint& pos);
    void slot_updateActiveUpdates();
    void slot_mdiWindowClosed();
    void slot_newRunStarted();
};
