// The USB-serial library on the simulated bus, read the way the OBD
// transport reads (queue status, then exactly that many bytes):
//  - a chip streaming at 3 Mbaud for 10 s: bytes delivered ÷ sent, and CPU
//    time per MB of the library's threads against a pipe pair carrying the
//    same chunks, in alternating one-second turns, with the turns' ratios
//    and how often each side was put on a CPU;
//  - idle at 1 ms latency: CPU share of the library's threads, latency from a
//    byte leaving the chip to USS_Read returning it (p50, p99) beside a bare
//    chain of the same waits without the library (the machine's own
//    scheduling, measured in the same run), and the CPU share of a USS_Read
//    waiting 2,000 ms.
#include <SimulatedUsbSerialBus.h>
#include <usbserial.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

pid_t tid() { return pid_t(syscall(SYS_gettid)); }

// Nanoseconds on the CPU of one thread of this process.
uint64_t threadCpu(pid_t t)
{
    std::ifstream f("/proc/self/task/" + std::to_string(t) + "/schedstat");
    uint64_t ns = 0;
    f >> ns;
    return ns;
}

// Times one thread of this process was put on a CPU: its wake-ups.
uint64_t threadRuns(pid_t t)
{
    std::ifstream f("/proc/self/task/" + std::to_string(t) + "/schedstat");
    uint64_t ns = 0, waited = 0, runs = 0;
    f >> ns >> waited >> runs;
    return runs;
}

std::vector<pid_t> threads()
{
    std::vector<pid_t> out;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(pid_t(std::stoi(e->d_name)));
        closedir(d);
    }
    return out;
}

// CPU of every thread except the ones named.
uint64_t cpuExcept(const std::set<pid_t>& skip)
{
    uint64_t sum = 0;
    for (pid_t t : threads())
        if (!skip.count(t))
            sum += threadCpu(t);
    return sum;
}

uint64_t runsExcept(const std::set<pid_t>& skip)
{
    uint64_t sum = 0;
    for (pid_t t : threads())
        if (!skip.count(t))
            sum += threadRuns(t);
    return sum;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Percentiles
{
    double p25 = 0;
    double p50 = 0;
    double p75 = 0;
    double p99 = 0;
    double max = 0;
};

Percentiles percentiles(std::vector<double> v)
{
    Percentiles p;
    if (v.empty())
        return p;
    std::sort(v.begin(), v.end());
    p.p25 = v[v.size() / 4];
    p.p50 = v[v.size() / 2];
    p.p75 = v[std::min(v.size() - 1, v.size() * 3 / 4)];
    p.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    p.max = v.back();
    return p;
}

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Milliseconds of 200 sleeps of 1 ms.
Percentiles sleepOvershoot()
{
    static Percentiles measured = [] {
        std::vector<double> v;
        for (int i = 0; i < 200; ++i) {
            const Clock::time_point t = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            v.push_back(seconds(Clock::now() - t) * 1000);
        }
        return percentiles(v);
    }();
    return measured;
}

// The threads of this process with this name.
std::set<pid_t> named(const char* name)
{
    std::set<pid_t> out;
    for (pid_t t : threads()) {
        std::ifstream f("/proc/self/task/" + std::to_string(t) + "/comm");
        std::string comm;
        std::getline(f, comm);
        if (comm == name)
            out.insert(t);
    }
    return out;
}

uint64_t cpuOf(const std::set<pid_t>& only)
{
    uint64_t sum = 0;
    for (pid_t t : only)
        sum += threadCpu(t);
    return sum;
}

uint64_t runsOf(const std::set<pid_t>& only)
{
    uint64_t sum = 0;
    for (pid_t t : only)
        sum += threadRuns(t);
    return sum;
}

// The library's receive path reduced to its waits: a pacing thread that looks
// for a byte once every millisecond (the chip's latency timer), hands it to a
// second thread, which hands it to the reader; each hand-off a mutex and a
// condition variable. Its threads run for its whole life, as the library's do.
class BareChain
{
public:
    BareChain()
        : pacer([this] { pace(); }), middle([this] { pass(); })
    {
    }
    ~BareChain()
    {
        stop = true;
        {
            std::lock_guard<std::mutex> g(wire.m);
            wire.cv.notify_all();
        }
        {
            std::lock_guard<std::mutex> g(processor.m);
            processor.cv.notify_all();
        }
        pacer.join();
        middle.join();
    }
    // Milliseconds from a byte put on the wire to the reader holding it.
    double measure(int byte, std::chrono::microseconds before)
    {
        std::this_thread::sleep_for(before);
        const Clock::time_point sentAt = Clock::now();
        {
            std::lock_guard<std::mutex> g(wire.m);
            wire.value = byte & 0xFF;
        }
        std::unique_lock<std::mutex> g(reader.m);
        reader.cv.wait(g, [&] { return reader.value >= 0; });
        reader.value = -1;
        return seconds(Clock::now() - sentAt) * 1000;
    }

private:
    struct Stage
    {
        std::mutex m;
        std::condition_variable cv;
        int value = -1;
    };
    void pace()
    {
        Clock::time_point last = Clock::now();
        while (!stop) {
            int byte;
            {
                std::unique_lock<std::mutex> g(wire.m);
                wire.cv.wait_until(g, last + std::chrono::milliseconds(1), [&] { return stop.load(); });
                byte = wire.value;
                wire.value = -1;
            }
            // As the chip: the next period counts from this packet.
            last = Clock::now();
            if (byte >= 0) {
                std::lock_guard<std::mutex> g(processor.m);
                processor.value = byte;
                processor.cv.notify_all();
            }
        }
    }
    void pass()
    {
        for (;;) {
            int byte;
            {
                std::unique_lock<std::mutex> g(processor.m);
                processor.cv.wait(g, [&] { return processor.value >= 0 || stop; });
                if (stop)
                    return;
                byte = processor.value;
                processor.value = -1;
            }
            std::lock_guard<std::mutex> g(reader.m);
            reader.value = byte;
            reader.cv.notify_all();
        }
    }
    Stage wire, processor, reader;
    std::atomic<bool> stop{false};
    std::thread pacer;
    std::thread middle;
};
// One streaming measurement: the library and a pipe pair carrying the same
// chunks take turns of one second, so both meet the same load of the machine
// without running at the same moment (measured one after the other, the ratio
// swung by a factor of three from run to run on a busy machine; given each
// chunk at the same moment, the two sides' wake-ups met and the library's
// cost grew by half). The figure is the ratio of the sums; the turns' own
// ratios are kept beside it (their median reads higher: the pipe's cost has a
// long tail of dear turns, the library's is dear more evenly), with how often
// each side woke and what a wake-up cost it.
struct StreamFigures
{
    uint64_t sent = 0;
    uint64_t delivered = 0;
    double libraryCpu = 0; // ns
    double pipeCpu = 0;    // ns
    uint64_t chipCpu = 0;  // ns
    uint64_t libraryRuns = 0;
    uint64_t pipeRuns = 0;
    std::vector<double> libraryPerMb, pipePerMb, ratios;
    bool failed = false;

    double mb() const { return double(sent) / 1e6; }
    double ratio() const { return libraryCpu / std::max(1.0, pipeCpu); }
};

// 300,000 bytes a second: a chunk every millisecond.
constexpr int kChunk = 300;

// `turns` one-second turns of each side.
StreamFigures stream(SimulatedUsbSerialChip* chip, USS_HANDLE h, int turns)
{
    StreamFigures f;
    const int chunk = kChunk;
    const int chunksPerTurn = 1000;
    std::vector<uint8_t> data(chunk);
    for (int i = 0; i < chunk; ++i)
        data[size_t(i)] = uint8_t(i);
    const uint64_t bytesPerTurn = uint64_t(chunk) * chunksPerTurn;
    f.sent = bytesPerTurn * uint64_t(turns);
    int fds[2];
    if (pipe(fds) != 0) {
        f.failed = true;
        return f;
    }
    std::atomic<pid_t> pipeReaderTid{0};
    std::atomic<uint64_t> pipeReceived{0};
    const pid_t mainTid = tid();
    std::thread pipeReader([&] {
        pipeReaderTid = tid();
        std::vector<uint8_t> in(65536);
        uint64_t total = 0;
        // Until the pipe is closed, so its figures can be read after the last turn.
        for (;;) {
            const ssize_t n = read(fds[0], in.data(), in.size());
            if (n <= 0)
                break;
            total += uint64_t(n);
            pipeReceived = total;
        }
    });
    while (pipeReaderTid == 0)
        std::this_thread::yield();
    // The simulated chips' clock stands in for the chip's own timers (its
    // latency timer above all), which on the board cost the library nothing:
    // its time is shown apart.
    const std::set<pid_t> chipClock = named("sim-usb-clock");
    const std::set<pid_t> pipeSide = {pipeReaderTid.load()};
    std::set<pid_t> notLibrary = {mainTid, pipeReaderTid.load()};
    notLibrary.insert(chipClock.begin(), chipClock.end());
    uint64_t delivered = 0;
    std::vector<uint8_t> buffer(65536);
    // Whatever the load of the machine, every byte must arrive; the limit only
    // keeps a broken build from hanging here.
    const Clock::time_point streamEnd = Clock::now() + std::chrono::seconds(12 * turns);
    bool failed = false;
    const double turnMb = double(bytesPerTurn) / 1e6;
    for (int turn = 0; turn < turns && !failed; ++turn) {
        const uint64_t turnEnd = bytesPerTurn * uint64_t(turn + 1);
        // The feeder's thread exists only inside the library's turn, so its
        // CPU counts in neither sum.
        const uint64_t libraryBefore = cpuExcept(notLibrary);
        const uint64_t libraryRunsBefore = runsExcept(notLibrary);
        const uint64_t chipBefore = cpuOf(chipClock);
        std::thread feeder([&] {
            Clock::time_point next = Clock::now();
            for (int i = 0; i < chunksPerTurn; ++i) {
                chip->sendFromPeer(0, data);
                next += std::chrono::milliseconds(1);
                std::this_thread::sleep_until(next);
            }
        });
        while (delivered < turnEnd && Clock::now() < streamEnd) {
            uint32_t rx = 0, tx = 0, ev = 0;
            if (USS_GetStatus(h, &rx, &tx, &ev) != USS_OK)
                break;
            // As the transport: nothing queued yet, so rest rather than spin
            // on the library's locks.
            if (rx == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                continue;
            }
            uint32_t got = 0;
            if (USS_Read(h, buffer.data(), rx, &got) != USS_OK)
                break;
            delivered += got;
        }
        feeder.join();
        const uint64_t libraryNs = cpuExcept(notLibrary) - libraryBefore;
        const double library = double(libraryNs) / 1e6 / turnMb;
        f.libraryRuns += runsExcept(notLibrary) - libraryRunsBefore;
        f.chipCpu += cpuOf(chipClock) - chipBefore;

        const uint64_t pipeBefore = cpuOf(pipeSide);
        const uint64_t pipeRunsBefore = runsOf(pipeSide);
        Clock::time_point next = Clock::now();
        for (int i = 0; i < chunksPerTurn; ++i) {
            if (write(fds[1], data.data(), size_t(chunk)) != chunk)
                break;
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
        while (pipeReceived < turnEnd && Clock::now() < streamEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const uint64_t pipeNs = cpuOf(pipeSide) - pipeBefore;
        const double pipeReader = double(pipeNs) / 1e6 / turnMb;
        f.pipeRuns += runsOf(pipeSide) - pipeRunsBefore;

        f.libraryCpu += double(libraryNs);
        f.pipeCpu += double(pipeNs);
        f.libraryPerMb.push_back(library);
        f.pipePerMb.push_back(pipeReader);
        f.ratios.push_back(library / std::max(pipeReader, 1e-3));
        failed = delivered < turnEnd || pipeReceived < turnEnd;
    }
    close(fds[1]);
    pipeReader.join();
    close(fds[0]);
    f.delivered = delivered;
    f.failed = failed || delivered != f.sent;
    return f;
}
} // namespace

int main()
{
    SimulatedUsbSerialChipConfig config;
    config.serial = QStringLiteral("BENCH1");
    config.peerBaud = 3000000;
    SimulatedUsbSerialChip* chip = SimulatedUsbSerialBus::instance().plug(config);
    USS_HANDLE h = nullptr;
    if (USS_OpenEx(const_cast<char*>("BENCH1"), USS_OPEN_BY_SERIAL_NUMBER, &h) != USS_OK) {
        std::fprintf(stderr, "cannot open the simulated chip\n");
        return 1;
    }
    // The transport's set-up.
    USS_SetUSBParameters(h, 64, 64);
    USS_SetBaudRate(h, 3000000);
    USS_SetDataCharacteristics(h, 8, 0, 0);
    USS_SetFlowControl(h, 0, 0, 0);
    USS_SetTimeouts(h, 2000, 100);
    USS_SetLatencyTimer(h, 1);
    USS_Purge(h, 3);

    // --- Streaming: 300,000 bytes a second in 1 ms chunks, for 10 s.
    const StreamFigures all = stream(chip, h, 10);
    if (all.ratios.empty()) {
        std::fprintf(stderr, "the stream did not start\n");
        return 1;
    }
    const double mb = all.mb();
    const Percentiles ratio = percentiles(all.ratios);
    std::printf("stream 3 Mbaud, 10 s: delivered / sent = %.3f\n", double(all.delivered) / double(all.sent));
    std::printf("CPU per MB: library threads %.2f ms, pipe reader %.2f ms, ratio %.1f\n", all.libraryCpu / 1e6 / mb,
                all.pipeCpu / 1e6 / mb, all.ratio());
    std::printf("ratio per turn of 1 s: lower quartile %.1f, median %.1f, upper quartile %.1f over %zu turns\n",
                ratio.p25, ratio.p50, ratio.p75, all.ratios.size());
    std::printf("times on a CPU per MB: library threads %.0f, pipe reader %.0f (%.0f chunks per MB)\n",
                double(all.libraryRuns) / mb, double(all.pipeRuns) / mb, 1e6 / kChunk);
    std::printf("least of the turns: library threads %.2f ms, pipe reader %.2f ms per MB, ratio %.1f\n",
                *std::min_element(all.libraryPerMb.begin(), all.libraryPerMb.end()),
                *std::min_element(all.pipePerMb.begin(), all.pipePerMb.end()),
                *std::min_element(all.libraryPerMb.begin(), all.libraryPerMb.end())
                    / std::max(1e-3, *std::min_element(all.pipePerMb.begin(), all.pipePerMb.end())));
    std::printf("CPU per time on a CPU: library threads %.1f us, pipe reader %.1f us\n",
                all.libraryCpu / 1e3 / std::max<double>(1.0, double(all.libraryRuns)),
                all.pipeCpu / 1e3 / std::max<double>(1.0, double(all.pipeRuns)));
    std::printf("simulated chip's clock thread (the chip's own timers, not counted above): %.2f ms per MB\n",
                double(all.chipCpu) / 1e6 / mb);

    // The same with every thread of the process on one CPU: what a wake-up
    // costs then no longer depends on where each thread lands and which
    // lines other CPUs hold, so this ratio is the work each side does (on
    // eight cores the pipe reader's own cost swung twofold between runs).
    bool pinnedDelivered = true;
    cpu_set_t before;
    if (sched_getaffinity(0, sizeof(before), &before) == 0) {
        int cpu = 0;
        while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &before))
            ++cpu;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        for (pid_t t : threads())
            sched_setaffinity(t, sizeof(one), &one);
        const StreamFigures pinned = stream(chip, h, 6);
        for (pid_t t : threads())
            sched_setaffinity(t, sizeof(before), &before);
        pinnedDelivered = !pinned.failed;
        std::printf("all threads on one CPU, 6 s: library threads %.2f ms, pipe reader %.2f ms per MB, ratio %.1f "
                    "(median of the turns %.1f)\n",
                    pinned.libraryCpu / 1e6 / pinned.mb(), pinned.pipeCpu / 1e6 / pinned.mb(), pinned.ratio(),
                    percentiles(pinned.ratios).p50);
    }

    // --- Idle at 1 ms latency, with nothing left over from the stream.
    const pid_t mainTid = tid();
    const std::set<pid_t> chipClock = named("sim-usb-clock");
    USS_Purge(h, USS_PURGE_RX);
    const Clock::time_point idleStart = Clock::now();
    std::set<pid_t> notIdleLibrary = {mainTid};
    notIdleLibrary.insert(chipClock.begin(), chipClock.end());
    const uint64_t idleBefore = cpuExcept(notIdleLibrary);
    const uint64_t idleChipBefore = cpuOf(chipClock);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double idleSeconds = seconds(Clock::now() - idleStart);
    const double idleShare = double(cpuExcept(notIdleLibrary) - idleBefore) / 1e9 / idleSeconds;
    const double idleChipShare = double(cpuOf(chipClock) - idleChipBefore) / 1e9 / idleSeconds;
    std::printf("idle at 1 ms latency: library threads use %.2f %% of one CPU\n", idleShare * 100);
    std::printf("idle at 1 ms latency: simulated chip's clock thread uses %.2f %% of one CPU\n", idleChipShare * 100);

    // Latency: one byte from the chip to USS_Read, each round followed by one
    // through a bare chain of the same waits without the library (a thread
    // paced like the chip, two condition-variable hand-offs: event thread to
    // processor, processor to reader), so both meet the same load. What the
    // chain adds beyond the latency period is the machine's scheduling.
    std::vector<double> latencies;
    std::vector<double> bareLatencies;
    BareChain chain;
    for (int i = 0; i < 500; ++i) {
        const auto before = std::chrono::microseconds(500 + (i % 7) * 100);
        std::atomic<bool> reading{false};
        Clock::time_point sentAt;
        std::thread sender([&] {
            while (!reading)
                std::this_thread::yield();
            std::this_thread::sleep_for(before);
            sentAt = Clock::now();
            chip->sendFromPeer(0, {uint8_t(i)});
        });
        reading = true;
        uint8_t b = 0;
        uint32_t got = 0;
        USS_Read(h, &b, 1, &got);
        const Clock::time_point readAt = Clock::now();
        sender.join();
        if (got == 1)
            latencies.push_back(seconds(readAt - sentAt) * 1000);
        bareLatencies.push_back(chain.measure(i, before));
    }
    const Percentiles ours = percentiles(latencies);
    const Percentiles bare = percentiles(bareLatencies);
    std::printf("chip byte -> USS_Read: p50 %.2f ms, p99 %.2f ms, max %.2f ms (latency timer 1 ms, bound 2 ms)\n",
                ours.p50, ours.p99, ours.max);
    std::printf("bare hand-off chain paced at 1 ms: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", bare.p50, bare.p99,
                bare.max);
    std::printf("ratio library / bare chain: p50 %.2f, p99 %.2f\n", ours.p50 / bare.p50, ours.p99 / bare.p99);
    std::printf("sleep_for(1 ms) on this thread: p50 %.3f ms, p99 %.3f ms\n", sleepOvershoot().p50,
                sleepOvershoot().p99);
    std::printf("load average %.2f over %ld CPUs\n", loadAverage(), sysconf(_SC_NPROCESSORS_ONLN));

    // A read that waits its whole 2,000 ms.
    uint64_t waitCpu = 0;
    std::thread waiter([&] {
        const uint64_t before = threadCpu(tid());
        uint8_t b;
        uint32_t got = 0;
        USS_Read(h, &b, 1, &got);
        waitCpu = threadCpu(tid()) - before;
    });
    waiter.join();
    std::printf("USS_Read waiting 2,000 ms: %.3f %% of one CPU\n", double(waitCpu) / 2e9 * 100);
    USS_Close(h);
    return !all.failed && pinnedDelivered ? 0 : 1;
}
