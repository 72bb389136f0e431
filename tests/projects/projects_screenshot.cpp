// Not a test: pictures of the PROJECTS tab with a few projects and runs, and
// of the dyno usage profile over those runs, for looking at under Xvfb.
// Usage: projects_screenshot <folder>
#include "DialogAnswerer.h"
#include "MySQLTableView.h"
#include "OpenedRunsManager.h"
#include "ProjectListModel.h"
#include "Projects.h"
#include "ProjectsTestSupport.h"
#include "RunFileTestSupport.h"
#include "RunListModel.h"
#include "SettingsFixture.h"
#include "UsageHistogram.h"
#include "UsageProfileDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QMessageBox>
#include <QTableView>
#include <QVBoxLayout>
#include <QTabWidget>
#include <QTest>

#include <cstdio>

namespace {

// Sets up a project list with three named projects and three written runs, shows them in a
// Projects widget and saves up to three PNG files into the folder given as argument. Two pictures
// are grabbed straight from the window. The third is taken by the answerer, which stands in for
// the user when the usage profile is opened through DialogAnswerer. The process and settings
// fixtures must be ready before the database and the widgets are built.
class GrabbingAnswerer : public DialogAnswerer
{
public:
    explicit GrabbingAnswerer(const QDir& folder) : out(folder) {}
    int answer(QDialog* dialog) override
    {
        // Only this title is pictured; other dialogs just get Yes, so none of them waits for a
        // user.
        if (dialog->windowTitle() == QStringLiteral("Dyno Usage Profile")) {
            dialog->show();
            // Lets the event loop lay out and paint the dialog before it is grabbed.
            QTest::qWait(300);
            dialog->grab().save(out.filePath(QStringLiteral("usage-profile.png")));
            dialog->hide();
        }
        return QMessageBox::Yes;
    }
    QDir out;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Checked after QApplication has taken its own options, such as -platform, out of argc and
    // argv, so argv[1] is the folder.
    if (argc < 2) {
        std::fprintf(stderr, "usage: projects_screenshot <folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    RunFileTest::prepareProcess();
    SettingsFixture::prepareProcess();
    SettingsFixture settings(3);
    if (!settings.start())
        return 1;
    RunFileTest::Database database(out.filePath(QStringLiteral("projects2.db")));
    GrabbingAnswerer answerer(out);
    DialogAnswerer::install(&answerer);

    ProjectListModel& projects = *database.projects;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const char* names[][3] = {{"WX 1234A", "Golf GTI", "Volkswagen"}, {"KR 55510", "Octavia RS", "Skoda"},
                              {"PO 9Z", "CB500F", "Honda"}};
    for (int i = 0; i < 3; ++i) {
        const int row = projects.action_new();
        projects.setDataRawByRowAndId(row, ProjectListFields::vehicleId, QString::fromLatin1(names[i][0]));
        projects.setDataRawByRowAndId(row, ProjectListFields::projectName, QString::fromLatin1(names[i][1]));
        projects.setDataRawByRowAndId(row, ProjectListFields::brand, QString::fromLatin1(names[i][2]));
        // The third project was last opened 30 * 3600 = 108000 seconds ago, the others now.
        projects.setDataRawByRowAndId(row, ProjectListFields::lastAccessTimestamp, i == 2 ? now - 30 * 3600 : now);
    }
    QWidget window;
    window.resize(1100, 800);
    auto* layout = new QVBoxLayout(&window);
    auto* projectsTab = new Projects(&window);
    layout->addWidget(projectsTab);
    projectsTab->setModels(&projects, database.runs.get());
    database.runs->setProjectId(database.projectId);
    ProjectsTest::setUpRoller();
    // Runs of 3, 4 and 5 seconds; setRunLength stores the length and closes the file before the
    // model takes it in.
    for (int i = 0; i < 3; ++i) {
        const QString file = ProjectsTest::writeRun(3.0 + i);
        ProjectsTest::setRunLength(file, 3.0 + i);
        database.runs->newRunFromFile(file);
    }
    window.show();
    projectsTab->tableView_projects->selectRow(projects.rowFromProjectId(database.projectId));
    QTest::qWait(300);
    window.grab().save(out.filePath(QStringLiteral("projects-runs.png")));
    projectsTab->tableView_projects->tableView->clearSelection();
    projectsTab->tableView_projects->selectRow(projects.rowCount() - 1);
    projectsTab->tabWidget->setCurrentIndex(1);
    QTest::qWait(300);
    window.grab().save(out.filePath(QStringLiteral("projects-locked-form.png")));
    {
        UsageHistogram histogram;
        // Without a finished profile no third picture is written, and the exit status is still 0.
        if (database.runs->calculateUsageProfile(histogram).done()) {
            UsageProfileDialog profile(histogram, UsageProfileDialog::resampleFrequency());
            DialogAnswerer::exec(&profile);
        }
    }
    theOpenedRunsManager.closeAllRuns();
    // The installed pointer refers to a local of main, so it is withdrawn before that object goes.
    DialogAnswerer::install(nullptr);
    return 0;
}
