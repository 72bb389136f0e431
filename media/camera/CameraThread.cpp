/*
 * Pulls video packets from a network camera in a thread of its own and turns the newest decoded
 * frame into a pixmap on request. A reader first calls getImageTimestampAndRecreatePixmap(), which
 * starts the thread if needed and converts a new frame, then getPixmapAndLockMutex(), and
 * unlockPixmapMutex() when done with the picture. run() decodes into one of two frame slots and
 * publishes it by swapping the slot numbers under frameMutex. pixmapMutex guards the finished
 * picture; where both are held, frameMutex is taken first. Blocking FFmpeg calls can be cut short
 * through AVInterruptCallback(), which looks at start times stored by run().
 */
#include "CameraThread.h"

#include <QDateTime>
#include <QDebug>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

CameraThread* theCameraThread = nullptr;

namespace {
// One clock serves the time limits, the idle check and the frame timestamps, so their values can
// be subtracted from one another.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}
} // namespace

CameraThread::CameraThread(QObject* parent)
    : QThread(parent)
{
}

// run() uses members of this object, so they must outlive the thread. The interruption request
// makes AVInterruptCallback() abort a blocking FFmpeg call and ends pause(); without it wait()
// would last as long as the stream does.
CameraThread::~CameraThread()
{
    if (isRunning()) {
        requestInterruption();
        wait();
    }
}

void CameraThread::init()
{
    const QMutexLocker locker(&pixmapMutex);
    pixmap = QPixmap();
}

QSize CameraThread::streamSize() const
{
    const QMutexLocker locker(&frameMutex);
    return QSize(width, height);
}

// FFmpeg polls this during blocking calls: 1 aborts the call, 0 lets it go on.
int CameraThread::AVInterruptCallback(void* opaque)
{
    auto* self = static_cast<CameraThread*>(opaque);
    // The owner waits for the thread to end: no blocking call may hold it up.
    if (self->isInterruptionRequested())
        return 1;
    const qint64 readStart = self->readStartTime.load();
    // A positive start time means that packets are being read, and the open limit no longer
    // counts. With the default of 5000 ms, a read begun at 20000 goes on at 25000 and is aborted
    // at 25001.
    if (readStart > 0) {
        if (nowMs() - readStart > self->readLimitMs) {
            qDebug() << "static int CameraThread::AVInterruptCallback(void*)"
                     << "timeout";
            return 1;
        }
        return 0;
    }
    // Connecting: an address that never answers must not hang here forever.
    const qint64 openStart = self->openStartTime.load();
    if (openStart > 0 && nowMs() - openStart > self->openLimitMs) {
        qDebug() << "static int CameraThread::AVInterruptCallback(void*)"
                 << "open timeout";
        return 1;
    }
    return 0;
}

QString CameraThread::getAvErrorString(int code)
{
    char text[100] = {};
    av_strerror(code, text, sizeof(text));
    return QString::fromUtf8(text);
}

// Returns the time of the last converted picture, or -1 before the first frame has been decoded.
// An unchanged value tells the caller that there is nothing new to show.
qint64 CameraThread::getImageTimestampAndRecreatePixmap()
{
    ++frameRequests;
    // Must come before start(): a thread that found the request time of an earlier session would
    // judge itself idle and stop again.
    lastRequestTime.store(nowMs());
    if (!testFrame.isNull()) {
        const QMutexLocker locker(&pixmapMutex);
        pixmap = QPixmap::fromImage(testFrame);
        return testFrameTimestamp;
    }
    if (!isRunning() && !streamAddress.isEmpty())
        start(QThread::InheritPriority);

    // Held to the end, so the slot being converted can be neither overwritten nor freed. The
    // decoder can fill the other slot meanwhile and waits just to publish it.
    const QMutexLocker frameLocker(&frameMutex);
    if (readySlot < 0)
        return -1;
    if (!newPicture || !scaler)
        return pictureTimestamp;
    AVFrame* frame = decodeFrames[readySlot];
    sws_scale(scaler, frame->data, frame->linesize, 0, height, rgbFrame->data, rgbFrame->linesize);
    pictureTimestamp = frameTimestamps[readySlot];
    // This QImage wraps rgbBuffer without copying it, so the conversion to a pixmap must finish
    // while frameMutex still keeps release() from freeing the buffer.
    const QImage image(rgbFrame->data[0], width, height, rgbFrame->linesize[0], QImage::Format_RGB888);
    {
        const QMutexLocker pictureLocker(&pixmapMutex);
        // A fresh picture cancels a drop left over from an idle stop; otherwise the next
        // getPixmapAndLockMutex() would empty it.
        dropPicture.store(false);
        pixmap.convertFromImage(image);
    }
    newPicture = false;
    return pictureTimestamp;
}

// The mutex is still locked on return, and the reference may be used until unlockPixmapMutex().
// The mutex is not recursive: converting a new picture in between from the same thread would
// deadlock.
const QPixmap& CameraThread::getPixmapAndLockMutex()
{
    pixmapMutex.lock();
    if (dropPicture.exchange(false))
        pixmap = QPixmap();
    return pixmap;
}

void CameraThread::unlockPixmapMutex()
{
    pixmapMutex.unlock();
}

void CameraThread::setTestFrame(const QImage& image, qint64 timestampMs)
{
    const QMutexLocker locker(&pixmapMutex);
    testFrame = image;
    testFrameTimestamp = timestampMs;
    if (image.isNull())
        pixmap = QPixmap();
}

// Naps of at most 50 ms keep the reaction to an interruption short: 120 ms is slept as 50, 50 and
// about 20.
void CameraThread::pause(int ms)
{
    const qint64 end = nowMs() + ms;
    while (!isInterruptionRequested()) {
        const qint64 left = end - nowMs();
        if (left <= 0)
            break;
        msleep(static_cast<unsigned long>(std::min<qint64>(left, 50)));
    }
}

// Frees what a connection attempt built, whatever stage it reached, since the FFmpeg free
// functions used here accept null. readySlot and pictureTimestamp stay, so readers go on getting
// the time of the last converted picture.
void CameraThread::release(AVFormatContext** format)
{
    {
        const QMutexLocker locker(&frameMutex);
        av_frame_free(&decodeFrames[0]);
        av_frame_free(&decodeFrames[1]);
        av_frame_free(&rgbFrame);
        av_freep(&rgbBuffer);
        avcodec_free_context(&decoder);
        sws_freeContext(scaler);
        scaler = nullptr;
        newPicture = false;
        width = 0;
        height = 0;
    }
    // Done outside the lock, so readers need not wait while the connection closes. Closing sets
    // the pointer to null, which the call after it accepts.
    if (*format)
        avformat_close_input(format);
    avformat_free_context(*format);
    *format = nullptr;
}

// One round of the outer loop is one connection. A failure before reading pauses, releases and
// starts over, while a failed read reconnects without a pause.
void CameraThread::run()
{
    while (!isInterruptionRequested()) {
        // 1. The stream, with our callback watching every blocking call.
        AVFormatContext* format = avformat_alloc_context();
        readStartTime.store(-1);
        openStartTime.store(nowMs());
        // The context is allocated by hand because the callback has to be in place before
        // avformat_open_input(), which itself can block.
        format->interrupt_callback.callback = &CameraThread::AVInterruptCallback;
        format->interrupt_callback.opaque = this;

        AVDictionary* options = nullptr;
        av_dict_set(&options, "rtsp_transport", "tcp", 0);
        av_dict_set(&options, "npt", "now-", 0);
        av_dict_set(&options, "tcp_nodelay", "1", 0);
        const QByteArray address = streamAddress.toUtf8();
        int result = avformat_open_input(&format, address.constData(), nullptr, &options);
        // avformat_open_input() leaves the options it did not use in the dictionary, and freeing
        // them is up to the caller.
        av_dict_free(&options);
        if (result < 0) {
            // A failed open frees the context itself.
            format = nullptr;
            qDebug() << "Unable to open camera web address:" << streamAddress << getAvErrorString(result);
            pause(5000);
            release(&format);
            continue;
        }

        // 2. Its information.
        result = avformat_find_stream_info(format, nullptr);
        if (result < 0) {
            qDebug() << "Unable to get stream information:" << getAvErrorString(result);
            pause(1000);
            release(&format);
            continue;
        }
        openStartTime.store(-1);

        // 3. The first video stream we can decode.
        int streamIndex = -1;
        // Null unless a decoder was opened; ownership then passes to the member decoder, which
        // release() frees.
        AVCodecContext* context = nullptr;
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVCodecParameters* parameters = format->streams[i]->codecpar;
            if (parameters->codec_type != AVMEDIA_TYPE_VIDEO)
                continue;
            // Another pixel format is logged, not refused: the converter is created for whatever
            // format the decoder reports.
            if (parameters->format != AV_PIX_FMT_YUV420P) {
                qDebug() << "pixel format is not YUV420P";
                qDebug() << "stream format" << parameters->format;
            }
            // A stream whose picture size or pixel format stayed unknown
            // (no parameter sets seen) cannot be converted: the converter
            // would abort the program.
            if (parameters->width <= 0 || parameters->height <= 0 || parameters->format < 0) {
                qDebug() << "Video stream without picture size or pixel format";
                continue;
            }
            if (parameters->codec_id != AV_CODEC_ID_H264 && parameters->codec_id != AV_CODEC_ID_HEVC) {
                qDebug() << "The current video encoding format is temporarily not supported. Currently only "
                            "supported: H264 and H265 (HEVC)";
                qDebug() << "Type of encoded data:" << parameters->codec_id;
                continue;
            }
            const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
            if (!codec)
                continue;
            context = avcodec_alloc_context3(codec);
            if (!context)
                continue;
            if (avcodec_parameters_to_context(context, parameters) < 0) {
                avcodec_free_context(&context);
                continue;
            }
            if (avcodec_open2(context, codec, nullptr) < 0) {
                qDebug() << parameters->codec_id << "Decoder open failed.\n";
                avcodec_free_context(&context);
                continue;
            }
            streamIndex = int(i);
            break;
        }
        if (streamIndex < 0) {
            qDebug() << "No suitable video stream detected.";
            qDebug() << "Number of streams in video:" << format->nb_streams;
            pause(1000);
            release(&format);
            continue;
        }

        // 4. Conversion to RGB and the frames.
        {
            const QMutexLocker locker(&frameMutex);
            decoder = context;
            width = context->width;
            height = context->height;
            scaler = sws_getContext(width, height, context->pix_fmt, width, height, AV_PIX_FMT_RGB24, SWS_BICUBIC,
                                    nullptr, nullptr, nullptr);
            decodeFrames[0] = av_frame_alloc();
            decodeFrames[1] = av_frame_alloc();
            rgbFrame = av_frame_alloc();
            // Three bytes per pixel without row padding: 1920 x 1080 needs 6220800 bytes in rows
            // of 5760.
            const int bytes = av_image_get_buffer_size(AV_PIX_FMT_RGB24, width, height, 1);
            if (bytes > 0)
                rgbBuffer = static_cast<unsigned char*>(av_malloc(size_t(bytes)));
            // A null scaler is the one sign of failure, tested below and by readers; release()
            // frees whatever else was allocated.
            if (!scaler || !decodeFrames[0] || !decodeFrames[1] || !rgbFrame || !rgbBuffer) {
                sws_freeContext(scaler);
                scaler = nullptr;
            } else {
                av_image_fill_arrays(rgbFrame->data, rgbFrame->linesize, rgbBuffer, AV_PIX_FMT_RGB24, width, height,
                                     1);
            }
            // readySlot can still name a slot filled during the previous connection, whose new
            // frame is empty. Readers leave it alone until a decoded frame sets this flag.
            newPicture = false;
        }
        if (!scaler) {
            qDebug() << "No suitable video stream detected.";
            pause(1000);
            release(&format);
            continue;
        }

        // 5. Packets until the stream breaks, nobody watches, or we are told to stop.
        AVPacket* packet = av_packet_alloc();
        while (!isInterruptionRequested()) {
            readStartTime.store(nowMs());
            result = av_read_frame(format, packet);
            if (result < 0) {
                qDebug() << "Can't read camera frame. Trying to reconnect.";
                qDebug() << getAvErrorString(result);
                break;
            }
            if (packet->stream_index == streamIndex) {
                result = avcodec_send_packet(decoder, packet);
                if (result < 0) {
                    av_packet_unref(packet);
                    qDebug() << "Error sending camera packet to decoder" << getAvErrorString(result);
                    continue;
                }
                // Needs no lock: readers use readySlot, which differs from writeSlot whenever the
                // mutex is free.
                result = avcodec_receive_frame(decoder, decodeFrames[writeSlot]);
                if (result < 0) {
                    av_packet_unref(packet);
                    qDebug() << "Error getting decoded video data from codec" << getAvErrorString(result);
                    continue;
                }
                frameTimestamps[writeSlot] = nowMs();
                // Publishing swaps the roles: after slot 0 is filled, readySlot is 0 and writeSlot
                // 1, after the next frame 1 and 0. A frame nobody converted is simply overwritten
                // later.
                const QMutexLocker locker(&frameMutex);
                readySlot = writeSlot;
                newPicture = true;
                writeSlot = 1 - writeSlot;
            }
            av_packet_unref(packet);
            // An idle stop uses the interruption flag, so both loops end. A later picture request
            // starts the thread anew.
            if (nowMs() - lastRequestTime.load() > idleLimitMs) {
                requestInterruption();
                const QMutexLocker locker(&pixmapMutex);
                dropPicture.store(true);
            }
        }
        // Otherwise a callback during release() would still measure from the last read and could
        // abort the closing.
        readStartTime.store(-1);
        av_packet_free(&packet);
        release(&format);
    }
}
