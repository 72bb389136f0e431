// The IP camera's cost on one RTSP stream (compare_camera.py serves a
// 1280x720 H.264 stream at 25 pictures a second): the decoding thread's CPU
// share without a reader (pictures decoded, never converted) and with one
// asking every 40 ms as the RUN camera widget does, and the reader's
// conversion time per new picture (colour conversion and pixmap).
//
// Usage: bench_camera <rtsp address> <seconds per phase>. Prints one
// "key value" line per result.
#include "CameraThread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = size_t(p * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_camera <rtsp address> <seconds>\n");
        return 2;
    }
    const QString address = QString::fromLocal8Bit(argv[1]);
    const double seconds = std::max(1.0, std::atof(argv[2]));

    CameraThread camera;
    // Decoding goes on without readers for the whole measurement.
    camera.idleLimitMs = 1000LL * 3600;
    camera.streamAddress = address;
    camera.init();

    // Until the first picture.
    QElapsedTimer clock;
    clock.start();
    while (camera.getImageTimestampAndRecreatePixmap() < 0) {
        if (clock.elapsed() > 30000) {
            std::fprintf(stderr, "no picture from %s\n", argv[1]);
            return 1;
        }
        QThread::msleep(40);
    }
    const QSize size = camera.streamSize();
    std::printf("size %dx%d\n", size.width(), size.height());
    QThread::msleep(1000);

    // Without a reader: only the decoding thread works.
    double cpu0 = processCpuSeconds();
    clock.restart();
    QThread::msleep(unsigned(seconds * 1000));
    const double wallIdle = double(clock.nsecsElapsed()) * 1e-9;
    const double decodeIdle = processCpuSeconds() - cpu0;

    // With a reader every 40 ms, converting each new picture in this thread.
    std::vector<double> convertUs;
    qint64 last = -1;
    int requests = 0;
    cpu0 = processCpuSeconds();
    const double reader0 = threadCpuSeconds();
    clock.restart();
    QElapsedTimer call;
    while (double(clock.nsecsElapsed()) * 1e-9 < seconds) {
        call.start();
        const qint64 stamp = camera.getImageTimestampAndRecreatePixmap();
        const double us = double(call.nsecsElapsed()) * 1e-3;
        ++requests;
        if (stamp != last) {
            convertUs.push_back(us);
            last = stamp;
        }
        const qint64 due = qint64(requests) * 40;
        const qint64 now = clock.elapsed();
        if (due > now)
            QThread::msleep(unsigned(due - now));
    }
    const double wallRead = double(clock.nsecsElapsed()) * 1e-9;
    const double readerCpu = threadCpuSeconds() - reader0;
    const double decodeRead = processCpuSeconds() - cpu0 - readerCpu;
    camera.requestInterruption();
    camera.wait();

    std::printf("decode_share_without_reader %.4f\n", decodeIdle / wallIdle);
    std::printf("decode_share_with_reader %.4f\n", decodeRead / wallRead);
    std::printf("reader_share %.4f\n", readerCpu / wallRead);
    std::printf("pictures_converted %zu\n", convertUs.size());
    std::printf("pictures_per_second %.2f\n", double(convertUs.size()) / wallRead);
    std::printf("convert_us_p50 %.1f\n", percentile(convertUs, 0.5));
    std::printf("convert_us_p99 %.1f\n", percentile(convertUs, 0.99));
    return 0;
}
