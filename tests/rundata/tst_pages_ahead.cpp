// A buffer's pages made present on a pool thread ahead of the thread that
// fills it: every whole page of the buffer and no page beside it, and what
// the filler wrote stays as written.
#include "PagesAhead.h"

#include <QTest>
#include <QThread>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

constexpr qsizetype page = 4096;

// Fresh anonymous memory in small pages, so that residency is per page.
struct Mapping
{
    explicit Mapping(qsizetype bytes)
        : bytes(bytes)
    {
        void* at = ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = at == MAP_FAILED ? nullptr : static_cast<char*>(at);
        if (base)
            ::madvise(base, size_t(bytes), MADV_NOHUGEPAGE);
    }
    ~Mapping()
    {
        if (base)
            ::munmap(base, size_t(bytes));
    }
    QList<bool> resident() const
    {
        std::vector<unsigned char> flags(size_t(bytes / page));
        QList<bool> out;
        if (::mincore(base, size_t(bytes), flags.data()) != 0)
            return out;
        for (unsigned char flag : flags)
            out.append((flag & 1u) != 0);
        return out;
    }
    char* base = nullptr;
    qsizetype bytes = 0;
};

} // namespace

class TestPagesAhead : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (!PagesAhead::supported())
            QSKIP("this kernel makes no pages present on request");
    }

    // A buffer that starts and ends inside a page, with nothing filled: its
    // whole pages become present, the partial pages at its ends and the
    // pages around it do not.
    void wholePagesOfTheBufferAndNoOther()
    {
        Mapping mapping(12 * 1024 * 1024);
        QVERIFY(mapping.base);
        const qsizetype offset = 100;
        const qsizetype bytes = 8 * 1024 * 1024;
        PagesAhead ahead(mapping.base + offset, bytes);
        const qsizetype firstWhole = 1;
        const qsizetype endWhole = (offset + bytes) / page; // the page holding the end is partial
        const auto allWholePresent = [&] {
            const QList<bool> resident = mapping.resident();
            for (qsizetype p = firstWhole; p < endWhole; ++p) {
                if (!resident.value(p))
                    return false;
            }
            return !resident.isEmpty();
        };
        // The pool thread's pace is not ours to know; the condition is.
        for (int tries = 0; tries < 2000 && !allWholePresent(); ++tries)
            QThread::msleep(10);
        ahead.stop();
        const QList<bool> resident = mapping.resident();
        QCOMPARE(resident.size(), mapping.bytes / page);
        for (qsizetype p = 0; p < resident.size(); ++p) {
            const bool inside = p >= firstWhole && p < endWhole;
            if (resident.at(p) != inside)
                QFAIL(qPrintable(QStringLiteral("page %1 of %2: resident %3").arg(p).arg(resident.size()).arg(resident.at(p))));
        }
    }

    // The filler writes a piece at a time while the pool thread runs ahead
    // of it: every byte reads back as written, behind and ahead of where the
    // pool thread was at each moment.
    void filledBytesStayAsWritten()
    {
        Mapping mapping(16 * 1024 * 1024);
        QVERIFY(mapping.base);
        const qsizetype bytes = mapping.bytes - 3 * page - 7;
        char* buffer = mapping.base + 3 * page + 7;
        const auto pattern = [](qsizetype i) { return char(((i * 131 + i / 4096) & 0xFF) | 1); };
        {
            PagesAhead ahead(buffer, bytes);
            const qsizetype piece = 65536 + 12;
            for (qsizetype start = 0; start < bytes; start += piece) {
                const qsizetype end = std::min(bytes, start + piece);
                ahead.filledTo(end);
                for (qsizetype i = start; i < end; ++i)
                    buffer[i] = pattern(i);
            }
        }
        qsizetype wrong = 0;
        for (qsizetype i = 0; i < bytes; ++i)
            wrong += buffer[i] != pattern(i) ? 1 : 0;
        QCOMPARE(wrong, qsizetype(0));
    }
};

QTEST_GUILESS_MAIN(TestPagesAhead)
#include "tst_pages_ahead.moc"
