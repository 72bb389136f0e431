#include "InputDeviceSource.h"

#include "EvdevInputDeviceSource.h"
#include "PlatformMode.h"
#include "SimulatedInputDeviceSource.h"

#include <QThreadPool>

#include <atomic>

#if defined(ZEMBO_SANITIZER_THREAD)
#include <sanitizer/tsan_interface.h>
#endif

namespace {
std::atomic<InputDeviceSource*> g_override {nullptr};
}

void InputDeviceSource::discard(std::unique_ptr<InputDevice> device)
{
    if (!device)
        return;
    InputDevice* raw = device.release();
    // The pool hands the job to its thread under a lock inside Qt, which the
    // thread sanitizer cannot see (Qt is not built with it); the hand-over of
    // the device is stated here, as core's ThreadHandOver does above this layer.
#if defined(ZEMBO_SANITIZER_THREAD)
    __tsan_release(raw);
#endif
    QThreadPool::globalInstance()->start([raw] {
#if defined(ZEMBO_SANITIZER_THREAD)
        __tsan_acquire(raw);
#endif
        delete raw;
    });
}

InputDeviceSource* InputDeviceSource::instance()
{
    if (InputDeviceSource* source = g_override.load())
        return source;
    if (PlatformMode::simulated())
        return SimulatedInputDeviceSource::instance();
    static EvdevInputDeviceSource real;
    return &real;
}

void InputDeviceSource::setInstance(InputDeviceSource* source)
{
    g_override.store(source);
}
