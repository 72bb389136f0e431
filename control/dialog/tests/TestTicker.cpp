#include "TestTicker.h"

#include "lib/ThreadHandOver.h"

#include <QSemaphore>
#include <QTimer>

#include <memory>

TestTicker::TestTicker(QObject* owner, std::function<void()> tick, QThread::Priority priority)
    : QObject(nullptr)
    , owner(owner)
{
    thread = new QThread(owner);
    timer = new QTimer;
    timer->setInterval(10);
    timer->moveToThread(thread);
    connect(timer, &QTimer::timeout, timer, std::move(tick), Qt::DirectConnection);
    connect(thread, &QThread::finished, timer, &QObject::deleteLater);
    // The worker's end, taken by finish() after its wait: the window may then
    // free what the ticks used (Qt's wait for a thread is invisible to the
    // thread sanitizer).
    connect(
        thread, &QThread::finished, this, [this] { ThreadHandOver::release(this); }, Qt::DirectConnection);
    thread->start(priority);
}

TestTicker::~TestTicker()
{
    finish();
}

void TestTicker::callInWorker(const std::function<void()>& call)
{
    if (finishing.load() || !thread->isRunning())
        return;
    // A tick waiting in runInGui sees this and gives up its wait, so the
    // worker can serve the call.
    guiWaiting.fetch_add(1);
    // The ticks that follow see what the window set before (its editors'
    // values, the channels it found).
    ThreadHandOver::blockingCall(timer, call);
    guiWaiting.fetch_sub(1);
}

void TestTicker::startTimer()
{
    QTimer* t = timer;
    callInWorker([this, t] {
        t->start();
        timerActive.store(true);
    });
}

void TestTicker::stopTimer()
{
    QTimer* t = timer;
    callInWorker([this, t] {
        t->stop();
        timerActive.store(false);
    });
}

void TestTicker::stopFromTick()
{
    timer->stop();
    timerActive.store(false);
}

void TestTicker::finish()
{
    if (finishing.exchange(true))
        return;
    thread->quit();
    thread->wait();
    ThreadHandOver::acquire(this);
    timerActive.store(false);
}

void TestTicker::runInGui(const std::function<void()>& request)
{
    if (finishing.load() || guiWaiting.load() > 0)
        return;
    struct Pending {
        QSemaphore done;
    };
    // Made here, let go in the GUI thread, after the request ran or when it is
    // dropped: the queued call is the hand-over, stated for the sanitizer
    // before the GUI side touches the shared state, even only to free it.
    struct Shared {
        std::shared_ptr<Pending> pending;
        Shared(std::shared_ptr<Pending> p) : pending(std::move(p)) {}
        Shared(const Shared&) = default;
        ~Shared()
        {
            if (pending)
                ThreadHandOver::acquire(pending.get());
        }
    };
    auto pending = std::make_shared<Pending>();
    ThreadHandOver::release(pending.get());
    // Queued to the window: a request still queued when the window goes is
    // never delivered.
    QMetaObject::invokeMethod(
        owner,
        [this, shared = Shared(pending), request] {
            ThreadHandOver::acquire(shared.pending.get());
            if (!finishing.load())
                request();
            shared.pending->done.release();
        },
        Qt::QueuedConnection);
    while (!pending->done.tryAcquire(1, 2)) {
        if (finishing.load() || guiWaiting.load() > 0)
            return;
    }
}
