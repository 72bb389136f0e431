/*
 * Manages a set of desktops shown as tabs or in windows of their own, together with their XML
 * files. Desktops are built in newMdi, whether they come from start-up, a copy, an import or the
 * closed ones, and go from there to a tab or a window. Names are made unique over tabs and windows
 * together, because the name decides the file. Among the tabs only the current one is updated, and
 * only while the main window shows this tab set. The constructor picks folders and settings keys
 * by type; initAfterSettings then loads the saved desktops.
 */
#include "MdiManager.h"

#include "AbstractMdi.h"
#include "ChannelSetupModel.h"
#include "DesktopHooks.h"
#include "MdiWidgetTypes.h"
#include "MyMenu.h"
#include "MySettings.h"
#include "NetworkFileBrowser.h"
#include "PathSaver.h"
#include "lib/DialogAnswerer.h"
#include "lib/SafeFileWriter.h"
#include "lib/Tools.h"
#include "rmdi/RunMdi.h"

#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

extern MySettings theSettings;

MdiManager::MdiManager(QWidget* parent, MdiType type)
    : QTabWidget(parent), mdiType(type)
{
    RunMdi::registerRunDesktop();
    setObjectName(type == MdiType_run ? QStringLiteral("mdiManager_run") : QStringLiteral("mdiManager_analyze"));
    widgetTypeNames = MdiWidgetTypes::displayNames(type);
    widgetXmlNames = MdiWidgetTypes::xmlNames(type);
    if (type == MdiType_run) {
        // These are pointers to the settings' directories, not copies, so a directory set after
        // this constructor is still the one that initAfterSettings uses.
        desktopsDir = &theSettings.desktopsDir;
        closedDesktopsDir = &theSettings.closedDesktopsDir;
        folderName = QStringLiteral("desktops");
        tabListKey = QStringLiteral("mdiTabList");
        channelSetupModel = &theRunChannelSetupModel;
        mainTabIndex = 2;
    } else {
        desktopsDir = &theSettings.desktopsAnalyzeDir;
        closedDesktopsDir = &theSettings.closedDesktopsAnalyzeDir;
        folderName = QStringLiteral("desktops_analyze");
        tabListKey = QStringLiteral("analyzeTabList");
        channelSetupModel = &theVectorChannelSetupModel;
        mainTabIndex = 1;
    }
    setMovable(true);
    setTabsClosable(true);
    connect(this, &QTabWidget::tabCloseRequested, this, &MdiManager::slot_tabCloseRequested);

    auto* corner = new QWidget(this);
    auto* cornerLayout = new QVBoxLayout(corner);
    cornerLayout->setContentsMargins(0, 0, 0, 2);
    auto* plus = new QPushButton(QStringLiteral("+"), corner);
    plus->setObjectName(QStringLiteral("pushButton_newDesktop"));
    cornerLayout->addWidget(plus);
    connect(plus, &QPushButton::clicked, this, &MdiManager::slot_newTabRequested);
    setCornerWidget(corner, Qt::TopRightCorner);

    tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        slot_tabContextMenu(pos);
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // slot_tabContextMenu compares the position with tab rectangles, which are in tab bar
        // coordinates, so a click elsewhere in the tab set is translated first.
        slot_tabContextMenu(tabBar()->mapFrom(this, pos));
    });
    tabBar()->setContentsMargins(50, 50, 50, 50);
}

MdiManager::~MdiManager()
{
    // The pages still exist here, since the base class destroys them after this body. An empty
    // list leaves the stored order alone, as when only the placeholder page of initAfterSettings
    // was added.
    const QStringList names = existingDesktopNames();
    if (!names.isEmpty())
        theSettings.setValue(tabListKey, names);
}

// The settings' directories must be set by now, and the tab set should already sit in the main
// window, since findMainTabs may have to climb its parents. Without a desktop factory it ends
// before any file is read or update signal connected.
void MdiManager::initAfterSettings()
{
    if (!MdiWidgetTypes::hasDesktopFactory(mdiType)) {
        // No desktop of this kind can be built yet: show so, and touch no
        // file, or the first start would save the defaults without their widgets.
        auto* note = new QWidget(this);
        addTab(note, mdiType == MdiType_run ? tr("Desktop") : tr("Analysis"));
        setTabsClosable(false);
        return;
    }
    const QStringList names = theSettings.value(tabListKey).toStringList();
    QStringList files = desktopsDir->entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    if (files.isEmpty()) {
        fitUntouchedDefault(newMdi(QStringLiteral("desktop"), defaultDesktopPath(), false));
    } else {
        // The stored list gives the order and the folder gives the content: names without a file
        // are skipped, and each file used is struck off so that it is not opened twice. With c, a
        // stored and files a, b, c present, the tabs become c, a, b.
        for (const QString& n : names) {
            const QString file = n + QStringLiteral(".xml");
            if (!files.contains(file))
                continue;
            files.removeOne(file);
            fitUntouchedDefault(newMdi(n, desktopsDir->filePath(file), false));
        }
        for (const QString& file : std::as_const(files))
            fitUntouchedDefault(newMdi(QFileInfo(file).completeBaseName(), desktopsDir->filePath(file), false));
    }
    // Connected after the loading, so adding pages does not switch updates on and off; the call at
    // the end sets the state once.
    connect(this, &QTabWidget::currentChanged, this, &MdiManager::slot_updateActiveUpdates);
    if (QTabWidget* mainTabs = DesktopHooks::instance()->findMainTabs(this)) {
        // The page of the main tabs that holds this tab set.
        for (int i = 0; i < mainTabs->count(); ++i) {
            if (mainTabs->widget(i)->isAncestorOf(this)) {
                mainTabIndex = i;
                break;
            }
        }
        connect(mainTabs, &QTabWidget::currentChanged, this, &MdiManager::slot_updateActiveUpdates);
    }
    slot_updateActiveUpdates();
}

QString MdiManager::defaultDesktopPath() const
{
    return QStringLiteral(":/resources/") + folderName + QStringLiteral("/defaultMdi.xml");
}

void MdiManager::fitUntouchedDefault(AbstractMdi* mdi)
{
    // The default desktops are laid out for a screen larger than the
    // board's: as long as nobody has moved or sized their widgets (a first
    // start may end before the tab was ever shown), showing one brings it
    // into view.
    if (mdi && AbstractMdi::sameLayout(mdi->toXml(), defaultDesktopPath()))
        mdi->fitIntoViewOnFirstShow();
}

// Returns null when no desktop can be created for the type. An empty path leaves the desktop
// blank. The file is read before the name is set, so the name passed in wins, and `standalone` is
// tested after the load because the load may change it.
AbstractMdi* MdiManager::newMdi(const QString& name, const QString& path, bool postImport)
{
    AbstractMdi* mdi = MdiWidgetTypes::createDesktop(mdiType, this);
    if (!mdi)
        return nullptr;
    if (!path.isEmpty())
        mdi->loadFromFile(path);
    mdi->setName(name);
    if (mdi->standalone)
        showMdiInWindow(mdi);
    else
        showMdiInTab(mdi);
    if (postImport)
        mdi->postImportActions();
    return mdi;
}

void MdiManager::showMdiInTab(AbstractMdi* mdi)
{
    addTab(mdi, mdi->name);
    // A null rectangle is what makes showMdiInWindow take the tab set's size instead of an earlier
    // window's size and place.
    mdi->standaloneGeometry = QRect();
    updateLockedIcon(count() - 1);
}

// The layout makes the dialog the desktop's parent, so the desktop must be taken out again before
// the dialog is deleted, as slot_mdiWindowClosed does by way of the "mdi" property.
void MdiManager::showMdiInWindow(AbstractMdi* mdi)
{
    auto* dialog = new QDialog(this, Qt::Window);
    dialog->setWindowTitle(mdi->name);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mdi);
    // Qt hides a widget that changes its parent, hence the explicit show. Updates are started here
    // because slot_updateActiveUpdates walks the tabs only.
    mdi->show();
    mdi->startUpdates();
    connect(dialog, &QDialog::finished, this, &MdiManager::slot_mdiWindowClosed);
    dialog->setProperty("mdi", QVariant::fromValue(static_cast<QObject*>(mdi)));
    dialog->show();
    if (mdi->standaloneGeometry.isNull()) {
        dialog->resize(size());
    } else {
        dialog->resize(mdi->standaloneGeometry.size());
        dialog->move(mdi->standaloneGeometry.topLeft());
    }
    detachedDesktops.append(mdi);
}

// Tabs come first in their shown order, then the desktops in windows. The destructor stores this
// list as the order for the next start; elsewhere it serves as the list of taken names.
QStringList MdiManager::existingDesktopNames() const
{
    QStringList names;
    for (int i = 0; i < count(); ++i)
        if (mdiWidget(i))
            names.append(tabText(i));
    for (AbstractMdi* mdi : detachedDesktops)
        names.append(mdi->name);
    return names;
}

// Null for an index outside the tabs and for a page that is no desktop, such as the placeholder
// page; the callers test for it.
AbstractMdi* MdiManager::mdiWidget(int index) const
{
    return qobject_cast<AbstractMdi*>(widget(index));
}

void MdiManager::updateLockedIcon(int index)
{
    AbstractMdi* mdi = mdiWidget(index);
    if (!mdi)
        return;
    setTabIcon(index, (mdi->lockedClosing || mdi->lockedEditing) ? QIcon::fromTheme(QStringLiteral("system-lock-screen"))
                                                                  : QIcon());
}

void MdiManager::slot_newTabRequested()
{
    if (!MdiWidgetTypes::hasDesktopFactory(mdiType))
        return;
    newMdi(uniqueDesktopName(QStringLiteral("desktop"), existingDesktopNames()), QString(), false);
    setCurrentIndex(count() - 1);
}

// Moves a desktop to the closed ones: its state is saved, the page deleted and the file moved
// under a name unique among the closed desktops, where restoreClosedDesktop looks for it.
void MdiManager::slot_tabCloseRequested(int index)
{
    AbstractMdi* mdi = mdiWidget(index);
    if (!mdi)
        return;
    if (mdi->lockedClosing) {
        Tools::showInfo(QStringLiteral("Desktop locked"));
        return;
    }
    const QString name = tabText(index);
    // The file name has to be read before the desktop is deleted. The delete itself is needed
    // because removeTab only takes the page out.
    const QString file = mdi->desktopFile->fileName();
    mdi->slot_saveToFile(true);
    removeTab(index);
    delete mdi;
    const QString closedName = Tools::generateUniqueName(closedDesktopNames, name);
    closedDesktopNames.append(closedName);
    // QFile::rename does not overwrite, so a leftover file with that name is removed first.
    QFile::remove(closedDesktopsDir->filePath(closedName + QStringLiteral(".xml")));
    QFile::rename(file, closedDesktopsDir->filePath(closedName + QStringLiteral(".xml")));
}

// Brings back the desktop closed last. Its name may have been taken again meanwhile, so it is made
// unique against the open ones, and the closed file is removed only after newMdi has read it.
void MdiManager::restoreClosedDesktop()
{
    if (closedDesktopNames.isEmpty())
        return;
    const QString closedName = closedDesktopNames.takeLast();
    const QString name = uniqueDesktopName(closedName, existingDesktopNames());
    const QString path = closedDesktopsDir->filePath(closedName + QStringLiteral(".xml"));
    if (!QFile::exists(path)) {
        Tools::showError(QStringLiteral("Closed desktop configuration file not found"));
        return;
    }
    newMdi(name, path, false);
    QFile::remove(path);
}

// Name and file change together. The desktop's own name is taken out of the list so that it does
// not clash with itself: if "a:b" is cleaned to the present name "a_b", the file name stays the
// same and the method ends there.
void MdiManager::renameDesktop(int index, const QString& requested)
{
    AbstractMdi* mdi = mdiWidget(index);
    if (!mdi || requested.isEmpty() || requested == tabText(index))
        return;
    QString text = requested;
    Tools::replaceSpecialCharacters(text);
    QStringList others = existingDesktopNames();
    others.removeOne(tabText(index));
    const QString wanted = uniqueDesktopName(text, others);
    if (wanted.isEmpty())
        return;
    const QString oldFile = mdi->desktopFile->fileName();
    const QString oldName = mdi->name;
    mdi->setName(wanted);
    if (mdi->desktopFile->fileName() == oldFile)
        return;
    if (!QFile::exists(mdi->desktopFile->fileName())) {
        // The new file could not be written: the old one stays the desktop's.
        mdi->name = oldName;
        mdi->desktopFile->setFileName(oldFile);
        return;
    }
    setTabText(index, mdi->name);
    // Removed last, when a file under the new name is known to exist, so a failed write does not
    // cost the desktop its old file.
    QFile::remove(oldFile);
}

void MdiManager::duplicateDesktop(int index)
{
    AbstractMdi* mdi = mdiWidget(index);
    if (!mdi)
        return;
    // The copy is loaded from the original's file, so without this save it would miss the latest
    // changes.
    mdi->slot_saveToFile(true);
    newMdi(uniqueDesktopName(tabText(index), existingDesktopNames()), mdi->desktopFile->fileName(), true);
}

void MdiManager::detachDesktop(int index)
{
    AbstractMdi* mdi = mdiWidget(index);
    if (!mdi)
        return;
    mdi->setStandalone(true);
    removeTab(index);
    showMdiInWindow(mdi);
}

// Returns a name that is free and passes unchanged as a file name, or an empty one if no
// shortening helps; renameDesktop and both imports take an empty name as a refusal. Each pass that
// fails shortens the stem, so the loop ends at the latest when nothing is left of it.
QString MdiManager::uniqueDesktopName(const QString& requested, const QStringList& taken) const
{
    const QString folder = desktopsDir->absolutePath();
    // Cleaned before it is made unique: "a:b" next to a desktop "a_b" must
    // not become a second "a_b" sharing that desktop's file.
    QString stem = AbstractMdi::safeFileName(requested, folder);
    while (!stem.isEmpty()) {
        const QString unique = Tools::generateUniqueName(taken, stem);
        // The number that makes it unique must survive the cut to a file
        // name's length, or two long names would share one file.
        if (AbstractMdi::safeFileName(unique, folder) == unique)
            return unique;
        // A character outside Unicode's basic plane takes two UTF-16 units, a high and a low
        // surrogate; both go together so that no half character is left.
        stem.chop(stem.size() >= 2 && stem.at(stem.size() - 1).isLowSurrogate() ? 2 : 1);
    }
    return QString();
}

// Lists the commands of the desktop's command buttons for the question in acceptDesktopCommands.
// Text that cannot be parsed gives an empty list, just like one without commands, so the import
// methods check it with problemOfDesktopText first.
QStringList MdiManager::commandsOfDesktop(const QString& text) const
{
    static const QString commandButton = QStringLiteral("commandButton");
    QStringList commands;
    if (!widgetXmlNames.contains(commandButton))
        return commands;
    QDomDocument doc;
    if (!doc.setContent(text))
        return commands;
    // Read as the desktop reads its file: widgets under every "widgets" element.
    // A file names the kind by the element and keeps the setup in a child;
    // copied widgets ("widget") carry kind and setup as attributes, and only
    // those of this tab set's kind are pasted.
    static const QString copied = QStringLiteral("widget");
    for (QDomElement root = doc.firstChildElement(QStringLiteral("widgets")); !root.isNull();
         root = root.nextSiblingElement(QStringLiteral("widgets"))) {
        for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            QString command;
            if (e.tagName() == commandButton) {
                command = e.firstChildElement(QStringLiteral("setup")).attribute(QStringLiteral("command"));
            } else if (e.tagName() == copied && e.attribute(QStringLiteral("mdiType")).toInt() == int(mdiType)
                       && widgetXmlNames.value(e.attribute(QStringLiteral("widgetType")).toInt(), QString())
                              == commandButton) {
                // The widgetType attribute is an index into widgetXmlNames: a number outside the
                // list gives an empty name and the widget is passed over. A missing or unreadable
                // number counts as 0, for mdiType as well.
                command = e.attribute(QStringLiteral("command"));
            }
            if (!command.isEmpty())
                commands.append(command);
        }
    }
    return commands;
}

// Returns true without a question when there are no commands; otherwise only Yes lets the desktop
// in.
bool MdiManager::acceptDesktopCommands(const QString& text)
{
    const QStringList commands = commandsOfDesktop(text);
    if (commands.isEmpty())
        return true;
    QMessageBox box(QMessageBox::Warning, tr("Desktop with command buttons"),
                    tr("This desktop has command buttons that start these programs on this computer:") +
                        QStringLiteral("\n\n") + commands.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
                        tr("Use this desktop?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    // The commands are the file's text: shown as written, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return DialogAnswerer::exec(&box) == QMessageBox::Yes;
}

// Name, text and commands are checked before newMdi is called, so a refusal leaves the tab set as
// it was.
AbstractMdi* MdiManager::loadDesktopFromFile(const QString& path)
{
    const QString name = uniqueDesktopName(QFileInfo(path).completeBaseName(), existingDesktopNames());
    if (name.isEmpty())
        return nullptr;
    // The operator's file (perhaps on their stick) is only read: a file that
    // is no desktop is refused with its line and reason, nothing is added and
    // nothing is renamed.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Tools::showError(tr("The desktop %1 was not loaded: %2.").arg(QDir::toNativeSeparators(path), file.errorString()));
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const QString problem = AbstractMdi::problemOfDesktopText(bytes, true);
    if (!problem.isEmpty()) {
        Tools::showError(tr("The desktop %1 was not loaded: %2. Nothing was added.")
                             .arg(QDir::toNativeSeparators(path), problem));
        return nullptr;
    }
    if (!acceptDesktopCommands(QString::fromUtf8(bytes)))
        return nullptr;
    return newMdi(name, path, true);
}

// Unlike in loadDesktopFromFile, the text is in memory and must be written into the desktop folder
// before newMdi can load it. The checks come before the write, because a file left in that folder
// would be opened as a desktop at the next start.
AbstractMdi* MdiManager::openDownloadedDesktop(const QString& listedName, const QString& text)
{
    const QString name = uniqueDesktopName(listedName, existingDesktopNames());
    if (name.isEmpty() || text.isEmpty())
        return nullptr;
    const QString problem = AbstractMdi::problemOfDesktopText(text.toUtf8(), true);
    if (!problem.isEmpty()) {
        Tools::showError(tr("The desktop %1 was not loaded: %2. Nothing was added.").arg(listedName, problem));
        return nullptr;
    }
    if (!acceptDesktopCommands(text))
        return nullptr;
    const QString path = desktopsDir->filePath(name + QStringLiteral(".xml"));
    QString error;
    if (!SafeFileWriter::write(path, text.toUtf8(), &error)) {
        qDebug().noquote() << "Error downloading file" << path << error;
        Tools::showError(tr("The desktop could not be saved to %1 (%2).").arg(path, error));
        return nullptr;
    }
    return newMdi(name, path, true);
}

// `pos` is in tab bar coordinates. Away from the tabs, or on a page that is no desktop, `mdi`
// stays null and only the entries that need no desktop are offered.
void MdiManager::slot_tabContextMenu(const QPoint& pos)
{
    int index = -1;
    for (int i = 0; i < count(); ++i) {
        if (tabBar()->tabRect(i).contains(pos)) {
            index = i;
            break;
        }
    }
    AbstractMdi* mdi = index >= 0 ? mdiWidget(index) : nullptr;
    MyMenu menu(this);
    QAction *rename = nullptr, *duplicate = nullptr, *window = nullptr, *lockClosing = nullptr, *lockEditing = nullptr,
            *saveFile = nullptr, *saveImage = nullptr, *setBackground = nullptr, *clearBackground = nullptr;
    if (mdi) {
        rename = menu.addAction(QIcon::fromTheme(QStringLiteral("accessories-text-editor")), tr("Rename"));
        duplicate = menu.addAction(QIcon::fromTheme(QStringLiteral("edit-copy")), tr("Duplicate"));
        window = menu.addAction(QIcon::fromTheme(QStringLiteral("window-new")), tr("Move to new window"));
        lockClosing = mdi->lockedClosing
            ? menu.addAction(QIcon::fromTheme(QStringLiteral("emblem-unlocked")), tr("Unlock closing"))
            : menu.addAction(QIcon::fromTheme(QStringLiteral("emblem-locked")), tr("Lock closing"));
        lockEditing = mdi->lockedEditing
            ? menu.addAction(QIcon::fromTheme(QStringLiteral("emblem-unlocked")), tr("Unlock editing"))
            : menu.addAction(QIcon::fromTheme(QStringLiteral("emblem-locked")), tr("Lock editing"));
        saveFile = menu.addAction(QIcon::fromTheme(QStringLiteral("document-save")), tr("Save to file"));
        saveImage = menu.addAction(QIcon::fromTheme(QStringLiteral("image-x-generic")), tr("Save as image"));
        setBackground = menu.addAction(tr("Set background"));
        if (!mdi->backgroundPixmap.isNull())
            clearBackground = menu.addAction(tr("Clear background"));
    }
    QAction* loadFile = menu.addAction(QIcon::fromTheme(QStringLiteral("document-open")), tr("Load from file"));
    QAction* loadServer = menu.addAction(QIcon::fromTheme(QStringLiteral("document-open")), tr("Load from server"));
    QAction* restore = nullptr;
    if (!closedDesktopNames.isEmpty())
        restore = menu.addAction(QIcon::fromTheme(QStringLiteral("document-open-recent")), tr("Restore closed desktop"));
    QAction* exportPreset = menu.addAction(QIcon::fromTheme(QStringLiteral("preferences-desktop")), tr("Export channels settings"));
    QAction* importPreset = menu.addAction(QIcon::fromTheme(QStringLiteral("preferences-desktop")), tr("Import channels settings"));
    QAction* importServer =
        menu.addAction(QIcon::fromTheme(QStringLiteral("preferences-desktop")), tr("Import channels settings from server"));

    QAction* chosen = menu.exec(tabBar()->mapToGlobal(pos));
    // This test must come before the comparisons: entries that were not added are null, and so is
    // the result of a cancelled menu, so the two would match. After it, a desktop's entry can
    // match only when `mdi` is set.
    if (!chosen)
        return;
    const QStringList existing = existingDesktopNames();
    if (chosen == rename) {
        QInputDialog dialog(this);
        dialog.setWindowTitle(tr("Enter new name"));
        dialog.setLabelText(tr("New name"));
        dialog.setTextEchoMode(QLineEdit::Normal);
        dialog.setTextValue(tabText(index));
        if (DialogAnswerer::exec(&dialog) == QDialog::Accepted)
            renameDesktop(index, dialog.textValue());
    } else if (chosen == duplicate) {
        duplicateDesktop(index);
    } else if (chosen == window) {
        detachDesktop(index);
    } else if (chosen == lockClosing) {
        mdi->setLockedClosing(!mdi->lockedClosing);
        updateLockedIcon(index);
    } else if (chosen == lockEditing) {
        mdi->setLockedEditing(!mdi->lockedEditing);
        updateLockedIcon(index);
    } else if (chosen == saveFile) {
        const QString path =
            thePathSaver.getSaveFileName(Path::saveXml, tr("Save desktop setup"), tabText(index) + QStringLiteral(".xml"));
        if (path.isEmpty())
            return;
        // Brings the desktop's own file up to date. If the operator chose that very file, nothing
        // is left to write; absolute paths are compared so that a relative spelling makes no
        // difference.
        mdi->slot_saveToFile(true);
        if (QFileInfo(path).absoluteFilePath() == QFileInfo(mdi->desktopFile->fileName()).absoluteFilePath())
            return;
        QString error;
        if (!SafeFileWriter::write(path, mdi->toXml().toUtf8(), &error)) {
            qDebug().noquote() << "Error writing mdi.xml file" << path << error;
            Tools::showError(tr("The desktop could not be saved to %1 (%2). The file keeps its previous content.")
                                 .arg(path, error));
        }
    } else if (chosen == saveImage) {
        // The page is made current so that its viewport is the one on show when the image is
        // taken.
        setCurrentIndex(index);
        // The saver adds the image's extension to the name it proposes.
        thePathSaver.saveWidgetAsImage(mdi->viewport(), tabText(index));
    } else if (chosen == setBackground) {
        const QString path = thePathSaver.getOpenFileName(Path::openImage, tr("Load desktop background image"));
        if (!path.isEmpty())
            mdi->setBackgroundImage(path);
    } else if (chosen == clearBackground) {
        mdi->setBackgroundImage(QString());
    } else if (chosen == loadFile) {
        const QString path = thePathSaver.getOpenFileName(Path::openXml, tr("Load desktop configuration file"));
        if (!path.isEmpty())
            loadDesktopFromFile(path);
    } else if (chosen == loadServer) {
        NetworkFileBrowser browser(NetworkFileBrowser::listAddress(folderName), NetworkFileBrowser::fileAddress(folderName),
                                   QStringLiteral("xml"), this);
        if (!browser.fileContent.isEmpty())
            openDownloadedDesktop(browser.fileName, browser.fileContent);
    } else if (chosen == restore) {
        restoreClosedDesktop();
    } else if (chosen == exportPreset) {
        channelSetupModel->action_exportPreset();
    } else if (chosen == importPreset) {
        channelSetupModel->action_importPreset();
    } else if (chosen == importServer) {
        channelSetupModel->action_importPresetFromServer();
    }
}

// Stops all tabs, then starts at most one, so it can be called after any tab change. With
// mainTabIndex 2 and page 1 of the main tabs in front, nothing is started; without main tabs the
// tab set counts as shown.
void MdiManager::slot_updateActiveUpdates()
{
    for (int i = 0; i < count(); ++i)
        if (AbstractMdi* mdi = mdiWidget(i))
            mdi->stopUpdates();
    QTabWidget* mainTabs = DesktopHooks::instance()->findMainTabs(this);
    const bool shown = !mainTabs || mainTabs->currentIndex() == mainTabIndex;
    if (shown && count() > 0)
        if (AbstractMdi* mdi = mdiWidget(currentIndex()))
            mdi->startUpdates();
}

// Returns the desktop of a closed window to the tabs. Once mainUiCloseClicked has set `closing`,
// the desktop stays in its window instead.
void MdiManager::slot_mdiWindowClosed()
{
    if (closing)
        return;
    auto* dialog = qobject_cast<QDialog*>(sender());
    if (!dialog)
        return;
    auto* mdi = qobject_cast<AbstractMdi*>(dialog->property("mdi").value<QObject*>());
    if (!mdi)
        return;
    detachedDesktops.removeOne(mdi);
    // Adding the tab gives the desktop a new parent, so it has left the dialog before the deferred
    // deletion, which would otherwise destroy it too.
    showMdiInTab(mdi);
    mdi->setStandalone(false);
    dialog->deleteLater();
}

// Reaches the desktops in tabs and in windows, not just those being updated, and calls
// insertDataBrake on each before newRunStarted.
void MdiManager::slot_newRunStarted()
{
    ++newRunCount;
    for (int i = 0; i < count(); ++i) {
        if (AbstractMdi* mdi = mdiWidget(i)) {
            mdi->insertDataBrake();
            mdi->newRunStarted();
        }
    }
    for (AbstractMdi* mdi : std::as_const(detachedDesktops)) {
        mdi->insertDataBrake();
        mdi->newRunStarted();
    }
}

void MdiManager::unpause()
{
    ++unpauseCount;
    for (int i = 0; i < count(); ++i)
        if (AbstractMdi* mdi = mdiWidget(i))
            mdi->unpause();
}

// Belongs before the windows are closed at program end: the flag keeps slot_mdiWindowClosed from
// turning them back into tabs during the shutdown.
void MdiManager::mainUiCloseClicked()
{
    closing = true;
    for (int i = 0; i < count(); ++i)
        if (AbstractMdi* mdi = mdiWidget(i))
            mdi->stopUpdates();
}

// Covers the desktops in windows only, since those in tabs come forward with the window that holds
// them.
void MdiManager::raiseDialogs()
{
    for (AbstractMdi* mdi : std::as_const(detachedDesktops))
        mdi->raiseDialog();
}
