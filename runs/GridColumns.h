#pragma once

#include <QList>

#include <functional>

class VectorChannel;

// The columns one calculation step has put on the analysis grid, each with a
// way to read its values again from the records. A column equal to one of
// them, bit for bit, over the same times, comes out of the resampling as that
// one did: it takes that one's grid list instead of being put there again
// into fresh memory of its own (a board's idle controllers and PID terms are
// columns of zeros, and its two analog tables often hold the same words).
// The step's records stay in memory while it runs, so the readers stay valid.
class GridColumns
{
public:
    // Writes values `from` .. `from + count - 1` of a column into `out`.
    using Reader = std::function<void(qsizetype from, qsizetype count, double* out)>;

    // A key of the values in full (and of anything else that sets the list on
    // the grid, folded in by the caller): equal columns give equal keys.
    static quint64 key(const double* values, qsizetype count, quint64 seed = 0);

    // The vector of an earlier column equal to `values` over `times` with the
    // same key, or null.
    VectorChannel* find(const QList<double>& times, const double* values, qsizetype count, quint64 key) const;
    // A column just put on the grid into `vector`; `read` gives its values again.
    void add(const QList<double>& times, qsizetype count, quint64 key, Reader read, VectorChannel* vector);

private:
    struct Placed
    {
        QList<double> times;
        qsizetype count = 0;
        quint64 key = 0;
        Reader read;
        VectorChannel* vector = nullptr;
    };
    QList<Placed> placed;
};
