#pragma once
// Two lists through one filter's pass at once, each as the pass alone would
// leave it: while both lanes are in the state the vector step handles, one
// vector operation takes the same step of both (the same operations on each
// lane, so the same values); a sample it cannot take is taken one lane at a
// time by the filter's own step, from the state before it.

#include <QList>
#include <QtGlobal>

namespace TwoLanes {

// One vector register of two doubles: GCC and Clang make it SSE2 on x86-64
// and NEON on AArch64.
typedef double Pair __attribute__((vector_size(2 * sizeof(double))));

// Over n samples of `first` and `second` in place, i running up (Step 1) or
// down (Step -1):
//   bool ready(const Lane&)             the lane's state suits the vector step
//   void together(qsizetype& k, qsizetype& i)
//       vector steps from sample i (the k-th of the pass) while they can be
//       taken, each result written, k and i moved past them and the lanes'
//       state set to where they stopped
//   double step(Lane&, double x)         the filter's own step of one lane
template<int Step, class Lane, class Ready, class Together, class StepOne>
void pass(qsizetype n, double* first, double* second, Lane (&lanes)[2], Ready&& ready, Together&& together,
          StepOne&& step)
{
    static_assert(Step == 1 || Step == -1, "a pass runs up or down");
    double* const lists[2] = {first, second};
    qsizetype i = Step > 0 ? 0 : n - 1;
    qsizetype k = 0;
    while (k < n) {
        if (ready(lanes[0]) && ready(lanes[1])) {
            together(k, i);
            if (k == n)
                break;
        }
        for (int l = 0; l < 2; ++l)
            lists[l][i] = step(lanes[l], lists[l][i]);
        ++k;
        i += Step;
    }
}

// Two lists changed in place at once (`both(a, b, n)` over their samples)
// where each must end as `alone` leaves it: lists of other lengths, or one
// list held by both, go through `alone` one after the other.
template<class Both, class Alone>
void inPlaceTogether(QList<double>* first, QList<double>* second, Both&& both, Alone&& alone)
{
    const qsizetype n = first->size();
    if (second->size() != n || first == second || (n > 0 && first->constData() == second->constData())) {
        alone(first);
        if (second != first)
            alone(second);
        return;
    }
    if (n > 0)
        both(first->data(), second->data(), n);
}

// A zero-phase filter of two lists of one length in place, forward then
// backward with a `Pass` made from (fs, fc) that has runPair; lists that
// cannot go together go through `alone(list, fs, fc)` one after the other.
template<class Pass, class Alone>
void filterInPlace(QList<double>* first, QList<double>* second, double fs, double fc, Alone&& alone)
{
    inPlaceTogether(
        first, second,
        [fs, fc](double* a, double* b, qsizetype n) {
            const Pass pass(fs, fc);
            pass.template runPair<1>(n, a, b);
            pass.template runPair<-1>(n, a, b);
        },
        [&](QList<double>* list) { alone(list, fs, fc); });
}

} // namespace TwoLanes
