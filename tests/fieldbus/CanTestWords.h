#pragma once

#include <QtGlobal>

#include <initializer_list>

// A CAN frame's data word from its bytes as they go on the bus: the first
// byte in the top eight bits; bytes not given are zero.
inline quint64 canWord(std::initializer_list<int> bytes)
{
    quint64 w = 0;
    int shift = 56;
    for (int b : bytes) {
        w |= quint64(quint8(b)) << shift;
        shift -= 8;
    }
    return w;
}
