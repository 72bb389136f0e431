#pragma once

#include <QByteArray>
#include <QString>

class QTcpSocket;

class MainUI;

// Builds, in the test's own process, what main builds before the main window
// (colours, fonts, the channel-setup loader, the thread objects) on a board
// whose first-run set-up is done, then the main window itself.
namespace MainWindowFixture {

// Call once, before any main window; `simulatedController` becomes
// ZEMBO_SIM_CONTROLLER (empty: the default controller).
void prepareProcess(const QString& simulatedController = QString());
MainUI* createWindow();
// Destroys the window as main does when the event loop has ended.
void destroyWindow(MainUI* window);
// Until two of the window's once-a-second ambient readings went to the run
// being logged (one to spare): a run without one cannot be recalculated, and
// so is not analysed. The writer lives in the run thread, so a reading sent
// once the run logs is queued there before the stop. False when they did not
// come.
bool ambientRecorded(MainUI* window);
// Connects `socket` to the window's own remote-control server and reads its
// greeting; false when either does not come.
bool connectToRemote(QTcpSocket& socket);
// Sends one line to that server and gives its reply without the line end;
// empty when none came within ten seconds.
QByteArray askRemote(QTcpSocket& socket, const QByteArray& line);

} // namespace MainWindowFixture
