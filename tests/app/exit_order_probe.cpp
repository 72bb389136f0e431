// Ends as the program ends: the application object made in main, and a
// global object made before it that logs from its destructor, as the cache of
// opened runs does when a run file's close fails at exit. Its line must reach
// the day log, after every function's static has gone.
#include "DynoApplication.h"

#include <QDebug>

namespace {

struct LogsAtExit {
    ~LogsAtExit() { qDebug() << "Logged by a global at exit"; }
};

LogsAtExit logsAtExit;

} // namespace

int main(int argc, char** argv)
{
    DynoApplication app(argc, argv);
    qDebug() << "Exit order probe started";
    return 0;
}
