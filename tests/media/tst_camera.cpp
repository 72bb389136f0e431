// The IP camera against GStreamer's RTSP server on loopback: pictures with
// rising time stamps, the RUN camera widget and its saved picture, a camera
// that only offers MJPEG, one that stops sending, one that never answers,
// and the idle stop.

#include "CameraThread.h"
#include "LogCapture.h"
#include "MdiManager.h"
#include "RMdiCamera.h"
#include "RecordingAnswerer.h"
#include "RunMdi.h"
#include "lib/DialogAnswerer.h"

#include <QComboBox>
#include <QDateTime>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Runs CameraThread against a Python RTSP server started once for all tests, whose two ports are
// read from its first output line. Each test makes its own camera, and asking that camera for a
// time stamp both starts the thread and brings the picture up to date, so the tests poll as a
// widget would. Widgets reach the camera through a raw pointer set on RMdiCamera, which is
// withdrawn before the camera is destroyed. Dialogs are answered by a shared recorder, and
// failures inside the thread are seen through captured log messages.
class TestCamera : public QObject
{
    Q_OBJECT
    QProcess server;
    int rtspPort = 0;
    int relayPort = 0;
    RecordingAnswerer answerer;
    std::unique_ptr<CameraThread> camera;

    // Only sets the address; the thread starts with the first request for a picture. The text
    // before a colon picks the port and the text after it the path: "relay:h264" asks the relay
    // port for h264, plain "h264" asks the server's own port for the same path.
    void startCamera(const QString& path)
    {
        camera = std::make_unique<CameraThread>();
        camera->init();
        camera->streamAddress = QStringLiteral("rtsp://127.0.0.1:%1/%2").arg(path.startsWith(QLatin1String("relay"))
                                                                                 ? relayPort
                                                                                 : rtspPort)
                                    .arg(path.section(QLatin1Char(':'), -1));
        RMdiCamera::setCameraSource(camera.get());
    }
    // Asks like a reader every 40 ms until a picture newer than `after` is there.
    qint64 waitForPicture(qint64 after, int limitMs = 15000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < limitMs) {
            // The request itself matters as much as its result: it keeps the thread at work. A
            // stamp equal to `after` does not count, and -1 comes back when the limit passes.
            const qint64 t = camera->getImageTimestampAndRecreatePixmap();
            if (t > after)
                return t;
            QTest::qWait(40);
        }
        return -1;
    }

    bool hasPicture()
    {
        // The picture stays locked from this call until the unlock, so the answer is copied out in
        // between. A null picture has to be unlocked too.
        const bool has = !camera->getPixmapAndLockMutex().isNull();
        camera->unlockPixmapMutex();
        return has;
    }

private Q_SLOTS:
    void initTestCase()
    {
        RunMdi::registerRunDesktop();
        // With a starter that does nothing, no timer refreshes the widgets behind the test's back.
        // The tests call refreshTick themselves, which the counting of scalings relies on.
        RunMdi::setTimerStarter([](RunMdi*, int) {});
        DialogAnswerer::install(&answerer);
        server.setProgram(QStringLiteral("/usr/bin/python3"));
        server.setArguments({qEnvironmentVariable("ZEMBO_SOURCE_DIR") + QStringLiteral("/tests/media/rtsp_camera.py")});
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start();
        QVERIFY2(server.waitForStarted(), "the RTSP server (python3-gi, gir1.2-gst-rtsp-server-1.0) did not start");
        // A hang guard: a busy machine takes many seconds to start the server.
        QVERIFY2(server.waitForReadyRead(90000), "the RTSP server did not report its ports");
        // Four words are expected, with the ports as the second and the fourth. The fourth still
        // carries the line end, hence the trimming below.
        const QStringList words = QString::fromLatin1(server.readLine()).split(QLatin1Char(' '));
        QCOMPARE(words.size(), 4);
        rtspPort = words.at(1).toInt();
        relayPort = words.at(3).trimmed().toInt();
        QVERIFY(rtspPort > 0 && relayPort > 0);
    }
    void cleanupTestCase()
    {
        // The widgets' pointer goes first, so that it never points at a destroyed camera.
        RMdiCamera::setCameraSource(nullptr);
        camera.reset();
        server.write("quit\n");
        // The server gets 5 s to end by itself after "quit" before it is killed.
        if (!server.waitForFinished(5000))
            server.kill();
    }
    void cleanup()
    {
        // Also runs after a test that failed halfway, so the next one starts without a camera or a
        // pointer to one.
        RMdiCamera::setCameraSource(nullptr);
        camera.reset();
    }

    void emptyAddressNeverStarts()
    {
        camera = std::make_unique<CameraThread>();
        camera->init();
        QCOMPARE(camera->getImageTimestampAndRecreatePixmap(), qint64(-1));
        // Asked twice, since the first refusal must not leave a state in which the second request
        // starts the thread.
        QCOMPARE(camera->getImageTimestampAndRecreatePixmap(), qint64(-1));
        QVERIFY(!camera->isRunning());
        QVERIFY(camera->getPixmapAndLockMutex().isNull());
        camera->unlockPixmapMutex();
    }

    void h264PicturesAndTheWidget()
    {
        startCamera(QStringLiteral("h264"));
        const qint64 first = waitForPicture(0);
        QVERIFY2(first > 0, "no picture from the H.264 stream");
        const qint64 second = waitForPicture(first);
        QVERIFY(second > first);
        QCOMPARE(camera->streamSize(), QSize(320, 240));
        {
            const QPixmap& picture = camera->getPixmapAndLockMutex();
            QCOMPARE(picture.size(), QSize(320, 240));
            camera->unlockPixmapMutex();
        }
        // A second reader right after gets the same time stamp without a conversion.
        const qint64 again = camera->getImageTimestampAndRecreatePixmap();
        // Not an equality: the stream runs on, and a newer frame may have come since.
        QVERIFY(again >= second);

        MdiManager manager(nullptr, MdiType_run);
        manager.resize(800, 600);
        manager.show();
        auto* mdi = static_cast<RunMdi*>(manager.newMdi(QStringLiteral("camera"), QString(), false));
        QVERIFY(QTest::qWaitForWindowExposed(&manager));
        auto* widget = qobject_cast<RMdiCamera*>(mdi->addWidget(11, QRect(0, 0, 200, 200), false));
        QVERIFY(widget);
        // The layout gives the label its size only once events are handled; a tick before that
        // would scale to a label of the wrong size.
        QTRY_VERIFY(widget->label->width() > 100);
        widget->refreshTick(0);
        QVERIFY(!widget->label->pixmap().isNull());
        // Kept aspect ratio inside the label.
        QCOMPARE(widget->label->pixmap().width(), widget->label->width());
        QVERIFY(widget->label->pixmap().height() < widget->label->height());
        // The same frame is scaled once; a resize rescales it without a new frame.
        QImage still(64, 48, QImage::Format_RGB32);
        still.fill(Qt::green);
        // A frame set by hand keeps picture and stamp still over the next ticks. With the live
        // stream, a new frame could come between two ticks and be scaled as well, and the count
        // would rise.
        camera->setTestFrame(still, QDateTime::currentMSecsSinceEpoch() + 100000);
        widget->refreshTick(0);
        const int scaled = widget->scaleCount;
        widget->refreshTick(0);
        widget->refreshTick(0);
        QCOMPARE(widget->scaleCount, scaled);
        widget->resize(300, 250);
        QTRY_VERIFY(widget->label->width() > 250);
        widget->refreshTick(0);
        QCOMPARE(widget->scaleCount, scaled + 1);
        // A null image takes the test frame away again. The wait that follows is needed because
        // the saved file must have the stream's 320x240, not the 64x48 of the test frame.
        camera->setTestFrame(QImage(), 0);
        QTRY_VERIFY(camera->getImageTimestampAndRecreatePixmap() > 0 && hasPicture());

        // "Save image": the camera's resolution, not the widget's.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("frame.png"));
        // saveImage asks for a file name in a dialog; the answerer has to hold the name and the
        // acceptance before the call.
        answerer.files = {file};
        answerer.result = QDialog::Accepted;
        widget->saveImage();
        QCOMPARE(QImage(file).size(), QSize(320, 240));

        // Scaling mode through the desktop file and back.
        widget->scalingMode->setCurrentIndex(1);
        QCOMPARE(widget->transformationMode(), Qt::SmoothTransformation);
        QDomDocument doc;
        QDomElement setup = doc.createElement(QStringLiteral("setup"));
        widget->writeToDomElement(&setup);
        QCOMPARE(setup.attribute(QStringLiteral("transformationMode")), QStringLiteral("1"));
        auto* copy = qobject_cast<RMdiCamera*>(mdi->addWidget(11, QRect(300, 0, 100, 100), false));
        copy->parseDomElement(&setup);
        QCOMPARE(copy->transformationMode(), Qt::SmoothTransformation);
        // Not a number. The copy was smooth until now, so the fast mode afterwards shows that a
        // bad value resets the mode instead of leaving the old one.
        setup.setAttribute(QStringLiteral("transformationMode"), QStringLiteral("x"));
        copy->parseDomElement(&setup);
        QCOMPARE(copy->transformationMode(), Qt::FastTransformation);
    }

    void saveWithoutStreamReportsIt()
    {
        camera = std::make_unique<CameraThread>();
        camera->init();
        RMdiCamera::setCameraSource(camera.get());
        MdiManager manager(nullptr, MdiType_run);
        auto* mdi = static_cast<RunMdi*>(manager.newMdi(QStringLiteral("camera"), QString(), false));
        auto* widget = qobject_cast<RMdiCamera*>(mdi->addWidget(11, QRect(0, 0, 200, 200), false));
        widget->refreshTick(0);
        QVERIFY(widget->label->pixmap().isNull());
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("none.jpg"));
        answerer.files = {file};
        answerer.result = QDialog::Accepted;
        // Emptied so that the last text shown can only come from the save below, not from an
        // earlier test's dialog.
        answerer.shown.clear();
        widget->saveImage();
        QVERIFY(!QFile::exists(file));
        QVERIFY(!answerer.shown.isEmpty());
        QCOMPARE(answerer.shown.last().text, QStringLiteral("Camera stream not available"));
    }

    void mjpegOnlyIsRefusedAndRetried()
    {
        LogCapture log;
        startCamera(QStringLiteral("mjpeg"));
        QElapsedTimer timer;
        timer.start();
        // The second refusal is what proves the retry. The loop also ends after 20 s, so the count
        // is checked again after it, with the whole log as the failure text.
        while (log.count(QStringLiteral("No suitable video stream detected.")) < 2 && timer.elapsed() < 20000) {
            QCOMPARE(camera->getImageTimestampAndRecreatePixmap(), qint64(-1));
            QTest::qWait(50);
        }
        QVERIFY2(log.count(QStringLiteral("No suitable video stream detected.")) >= 2, qPrintable(log.messages().join('\n')));
        QVERIFY(log.count(QStringLiteral("The current video encoding format is temporarily not supported")) >= 2);
        QVERIFY(log.count(QStringLiteral("Number of streams in video: 1")) >= 2);
    }

    void streamWithoutPictureSizeIsRefused()
    {
        // An H.264 stream whose parameter sets never come: its picture size
        // and pixel format stay unknown. The converter must never see it
        // (it aborts on an unknown format); the stream is refused and tried
        // again like an unsuitable one.
        QTemporaryDir dir;
        const QString full = dir.filePath(QStringLiteral("full.h264"));
        QProcess ffmpeg;
        // 50 pictures at 25 a second make a stream of 2 s.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("testsrc=size=320x240:rate=25"), QStringLiteral("-frames:v"),
                      QStringLiteral("50"), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-f"),
                      QStringLiteral("h264"), full});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        QFile in(full);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray stream = in.readAll();
        // Without its sequence and picture parameter sets (NAL types 7 and 8).
        QByteArray stripped;
        // The length is given because the text starts with zero bytes; without it the array would
        // end at the first of them and be empty.
        const QByteArray startCode("\x00\x00\x01", 3);
        qsizetype at = stream.indexOf(startCode);
        int dropped = 0;
        while (at >= 0) {
            // Searching 3 bytes further on skips the start code of the current unit, which would
            // otherwise be found again without end.
            const qsizetype next = stream.indexOf(startCode, at + 3);
            const QByteArray unit = stream.mid(at, next < 0 ? -1 : next - at);
            // The byte after the start code holds the type in its low five bits: 0x67 gives 7,
            // 0x68 gives 8. A unit too short to have that byte counts as type 0 and is kept.
            const int type = unit.size() > 3 ? (uchar(unit.at(3)) & 0x1F) : 0;
            if (type == 7 || type == 8)
                ++dropped;
            else
                stripped += QByteArray(1, '\0') + unit;
            at = next;
        }
        // One set of each kind makes two. With fewer dropped, the stream might still tell its
        // picture size and the test would prove nothing.
        QVERIFY(dropped >= 2);
        const QString bare = dir.filePath(QStringLiteral("bare.h264"));
        QFile out(bare);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(stripped);
        // Closing writes out what is still buffered, before the camera opens the file by its path.
        out.close();

        LogCapture log;
        camera = std::make_unique<CameraThread>();
        camera->init();
        camera->streamAddress = bare;
        QElapsedTimer timer;
        timer.start();
        while (log.count(QStringLiteral("No suitable video stream detected.")) < 2 && timer.elapsed() < 20000) {
            QCOMPARE(camera->getImageTimestampAndRecreatePixmap(), qint64(-1));
            QTest::qWait(50);
        }
        QVERIFY2(log.count(QStringLiteral("No suitable video stream detected.")) >= 2, qPrintable(log.messages().join('\n')));
        QVERIFY(log.count(QStringLiteral("Video stream without picture size or pixel format")) >= 2);
        QVERIFY(!hasPicture());
        // The same stream with its parameter sets plays.
        camera.reset();
        camera = std::make_unique<CameraThread>();
        camera->init();
        camera->streamAddress = full;
        // Starting from -1 accepts a first picture stamped 0 as well.
        QVERIFY(waitForPicture(-1) >= 0);
        // The file is short: a loaded machine may look only after it was read
        // to its end, while the stream is opened again (no size meanwhile).
        QTRY_COMPARE_WITH_TIMEOUT(camera->streamSize(), QSize(320, 240), 10000);
    }

    void frozenCameraReconnectsKeepingThePicture()
    {
        LogCapture log;
        startCamera(QStringLiteral("relay:h264"));
        const qint64 before = waitForPicture(0);
        QVERIFY(before > 0);
        server.write("freeze\n");
        QByteArray answer;
        // The answer may arrive in pieces, such as "fro" and "zen", so each try adds what has come
        // to what was read before.
        QTRY_VERIFY((answer += server.readAll()).contains("frozen"));
        QElapsedTimer timer;
        timer.start();
        while (log.count(QStringLiteral("Can't read camera frame. Trying to reconnect.")) == 0 && timer.elapsed() < 15000) {
            camera->getImageTimestampAndRecreatePixmap();
            // The last picture stays while the stream hangs.
            QVERIFY(!camera->getPixmapAndLockMutex().isNull());
            camera->unlockPixmapMutex();
            QTest::qWait(100);
        }
        QVERIFY(log.count(QStringLiteral("Can't read camera frame. Trying to reconnect.")) == 1);
        QVERIFY(log.count(QStringLiteral("timeout")) >= 1);
        // A read is given its 5 s before it is aborted.
        QVERIFY2(timer.elapsed() >= 4000, qPrintable(QString::number(timer.elapsed())));
        // The new connection brings new pictures.
        QVERIFY(waitForPicture(before) > before);
    }

    void idleCameraStopsAndEmptiesThePicture()
    {
        startCamera(QStringLiteral("h264"));
        // Set before the first request, so the thread runs with it from the start. The polling for
        // a picture asks every 40 ms, well within the 300.
        camera->idleLimitMs = 300;
        QVERIFY(waitForPicture(0) > 0);
        // Looks only at the thread and asks for no picture: a request would count as use and keep
        // the camera from becoming idle.
        QTRY_VERIFY_WITH_TIMEOUT(!camera->isRunning(), 10000);
        QVERIFY(camera->getPixmapAndLockMutex().isNull());
        camera->unlockPixmapMutex();
        // The next request decodes again.
        const qint64 old = camera->getImageTimestampAndRecreatePixmap();
        QVERIFY(camera->isRunning() || camera->isFinished());
        // Raised so that a pause of more than 300 ms between two requests on a loaded machine does
        // not stop the thread before its new picture.
        camera->idleLimitMs = 60000;
        QVERIFY(waitForPicture(old) > old);
    }

    void addressThatNeverAnswers()
    {
        // Accepts and then says nothing.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket*> held;
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            // The sockets are kept open and never written to. The camera thus meets silence, not a
            // closed connection that would fail at once.
            while (QTcpSocket* s = silent.nextPendingConnection())
                held.append(s);
        });
        LogCapture log;
        camera = std::make_unique<CameraThread>();
        camera->init();
        camera->streamAddress = QStringLiteral("rtsp://127.0.0.1:%1/none").arg(silent.serverPort());
        // Short, so that the failed opening is logged well within the 10 s waited for below.
        camera->openLimitMs = 800;
        camera->getImageTimestampAndRecreatePixmap();
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("Unable to open camera web address:")) >= 1, 10000);
        camera->requestInterruption();
        // The thread must have ended before the limit is changed, so that the next request starts
        // it anew with the new one.
        QVERIFY(camera->wait(5000));

        // With a limit far beyond the wait, an owner that wants the thread
        // to end is not held up: only the interruption can end it in time.
        camera->openLimitMs = 600000;
        camera->getImageTimestampAndRecreatePixmap();
        QTRY_VERIFY(!held.isEmpty());
        camera->requestInterruption();
        // The open limit is 600 s, so an end within these 60 s cannot come from the limit running
        // out.
        QVERIFY(camera->wait(60000));
        qDeleteAll(held);
    }
};

// Widgets and pixmaps need the full GUI application, which the guiless main does not set up.
QTEST_MAIN(TestCamera)
#include "tst_camera.moc"
