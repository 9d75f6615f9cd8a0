#pragma once

#include <QtGlobal>

// One spectrum: a level per band, about 0 to 90 for normal programme material; the smallest
// int marks a band without any power.
struct SpectrumValues
{
    static constexpr int maxBands = 100;

    qint32 values[maxBands] = {};

    qint32 &operator[](int band) { return values[band]; }
    qint32 operator[](int band) const { return values[band]; }
};
