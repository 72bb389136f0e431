#pragma once

#include <QProcessEnvironment>
#include <QString>

class QProcess;

// Environment for starting the real program in a test: its own home folder,
// its own single-instance key, and a board whose first-run set-up is done
// (system password replaced, USB access and CPU isolation in place under a
// stand-in system root), so no set-up notice waits for an answer at start.
class ProgramFixture
{
public:
    static QProcessEnvironment settledBoard(const QString& home, const QString& instanceName);
    static void writeFile(const QString& path, const QByteArray& content);
    // Every day log below the home, oldest first, as one text. The program
    // names its log by the day it started and keeps writing there past
    // midnight; a check reading only today's file missed what a run that
    // crossed midnight logged.
    static QString logText(const QString& home);
    // Sends a signal to the program the test started, and to nothing else.
    // Returns whether it was sent: false once the program has ended.
    static bool signalProgram(const QProcess& program, int signal);
};
