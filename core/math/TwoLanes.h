#pragma once
// Two lists through one filter's pass at once, each as the pass alone would
// leave it: while both lanes are in the state the vector step handles, one
// vector operation takes the same step of both (the same operations on each
// lane, so the same values); a sample it cannot take is taken one lane at a
// time by the filter's own step, from the state before it.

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

} // namespace TwoLanes
