// The GUI thread's share of the communication log at one adapter transfer
// every 3 ms (a request and its reply every 6 ms), the view shown and full:
// the log as built against a view rebuilt whole at each 100 ms refresh (how
// it was done before), in one run. CPU time of this thread over the traffic's
// duration.
#include "SerialCommLog.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <cstdio>
#include <ctime>

namespace {

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

const QByteArray kRequest("010C\r");
const QByteArray kReply("410C1AF8\r\r>");
// 100 ms of traffic: 17 request/reply pairs.
constexpr int kPairsPerRefresh = 17;
constexpr int kRefreshes = 100; // 10 s of traffic

// Share of 10 s of traffic spent in the log with its file on.
double logShare()
{
    SerialCommLog log;
    log.resize(800, 600);
    log.show();
    log.createLogFile(QStringLiteral("bench_obd"));
    auto feed = [&log](int refreshes) {
        for (int r = 0; r < refreshes; ++r) {
            for (int i = 0; i < kPairsPerRefresh; ++i) {
                log.slot_newData(SerialCommDir::Tx, kRequest, 0);
                log.slot_newData(SerialCommDir::Rx, kReply, 2);
            }
            log.slot_refreshDisplay();
            QCoreApplication::processEvents();
        }
    };
    feed(40); // full: 1000 lines
    const double start = threadCpuSeconds();
    feed(kRefreshes);
    return (threadCpuSeconds() - start) / (kRefreshes * 0.1);
}

// The same lines, the view rebuilt whole at each refresh.
double rebuildShare()
{
    QPlainTextEdit view;
    view.setReadOnly(true);
    view.resize(800, 600);
    view.show();
    QStringList lines;
    auto feed = [&](int refreshes) {
        for (int r = 0; r < refreshes; ++r) {
            for (int i = 0; i < kPairsPerRefresh; ++i) {
                const QTime now = QTime::currentTime();
                lines.append(SerialCommLog::formatLine(SerialCommDir::Tx, kRequest, 0, false, now));
                lines.append(SerialCommLog::formatLine(SerialCommDir::Rx, kReply, 2, false, now));
                while (lines.size() > SerialCommLog::maxLines)
                    lines.removeFirst();
            }
            QScrollBar* bar = view.verticalScrollBar();
            view.setPlainText(lines.join(QLatin1Char('\n')));
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
        }
    };
    feed(40);
    const double start = threadCpuSeconds();
    feed(kRefreshes);
    return (threadCpuSeconds() - start) / (kRefreshes * 0.1);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.zembo/log"));
    const double rebuilt = rebuildShare();
    const double appended = logShare();
    std::printf("communication log: %.2f %% of the GUI thread at one transfer every 3 ms "
                "(view rebuilt whole at each refresh: %.2f %%, %.1f x as much)\n",
                appended * 100.0, rebuilt * 100.0, rebuilt / appended);
    return 0;
}
