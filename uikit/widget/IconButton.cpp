/*
 * A push button whose icon is chosen by name from the user icons. A click opens a dialog with a
 * list, a right click a menu with a clear entry. Picking, clearing and restoring from settings all
 * go through setIconFromName, which stores the name, updates the picture and announces both.
 */
#include "IconButton.h"

#include "DialogAnswerer.h"
#include "Icons.h"
#include "MyMenu.h"
#include "MySettings.h"

#include <QDialog>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
constexpr int kIconSide = 128;
}

IconButton::IconButton(QWidget* parent)
    : QPushButton(parent)
{
    setIconSize(QSize(kIconSide, kIconSide));
    setMinimumHeight(kIconSide);
    connect(this, &QPushButton::clicked, this, &IconButton::slot_changeIcon);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &IconButton::slot_contextMenuRequested);
    // In a dialog, Enter could otherwise press this button and open the picker.
    setAutoDefault(false);
}

void IconButton::setIconFromName(const QString& name)
{
    iconName = name;
    setIcon(theIcons.userIcons.value(name));
    Q_EMIT signal_iconNameChanged(name);
    Q_EMIT signal_iconChanged(icon());
}

void IconButton::slot_changeIcon()
{
    QDialog dialog(nullptr);
    dialog.setWindowTitle(tr("Select icon with double click"));
    dialog.setFixedSize(150, 700);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new QListWidget(&dialog);
    list->setIconSize(QSize(kIconSide, kIconSide));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (auto it = theIcons.userIcons.constBegin(); it != theIcons.userIcons.constEnd(); ++it)
        list->addItem(new QListWidgetItem(it.value(), it.key()));
    layout->addWidget(list);
    connect(list, &QListWidget::itemDoubleClicked, this, &IconButton::slot_newIconSelected);
    // slot_newIconSelected closes the dialog through this pointer; it is reset below because the
    // dialog lives on this stack frame.
    picker = &dialog;
    DialogAnswerer::exec(&dialog);
    picker = nullptr;
}

void IconButton::slot_newIconSelected(QListWidgetItem* iconItem)
{
    setIconFromName(iconItem->text());
    if (picker)
        picker->accept();
}

void IconButton::slot_contextMenuRequested(const QPoint& pos)
{
    auto* menu = new MyMenu(this);
    QAction* clear = menu->addAction(QIcon::fromTheme(QStringLiteral("edit-clear")), tr("Clear"));
    // A dismissed menu gives null, which differs from the entry, so the icon is left alone.
    if (MyMenu::execForOwner(menu, mapToGlobal(pos), MyMenu::Answer::byOperator) == clear)
        setIconFromName(QString());
}

void IconButton::bindToSettings(MySettings& settings)
{
    const QString key = settings.bindingKey(this);
    if (settings.contains(key)) {
        // Restoring stays silent, so that listeners hear one announcement below, whether or not a
        // name was stored.
        const QSignalBlocker blocker(this);
        setIconFromName(settings.value(key).toString());
    }
    connect(this, &IconButton::signal_iconNameChanged, &settings, &MySettings::setting_variant_ChangedSlot);
    Q_EMIT signal_iconChanged(icon());
    Q_EMIT signal_iconNameChanged(iconName);
}
