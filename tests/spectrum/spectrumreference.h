#pragma once

#include <QVector>
#include <QtGlobal>

#include <climits>
#include <cmath>
#include <complex>

// A plain computation of the converter's steps, for comparison: sine window, a direct DFT in
// double precision, and the folding of bins into bands.
namespace reference {

// The band each bin j (output bin j + 1) is added to.
inline QVector<int> bandOfBins(int N, int P)
{
    const int n = N / 2;
    const int q = N / 8;
    const double L = std::log10(n / 10.0);
    QVector<int> bandOf(n);
    int b = 0;
    for (int j = 0; j < n; ++j) {
        double l = double(q - j) / q;
        if (l < 0)
            l = 0;
        const double h = j <= 9 ? 0 : std::log10(j / 10.0) * P / L;
        const int position = int(l * 0.28 * j + (1 - l) * h);
        if (b < position)
            ++b;
        bandOf[j] = b;
    }
    return bandOf;
}

inline int bandOfBin(int k, int N = 512, int P = 20)
{
    return bandOfBins(N, P)[k - 1];
}

// Levels of the bands written for one block; the list is as long as the bands written.
inline QVector<int> levels(const QVector<qint16> &samples, int N, int P)
{
    QVector<double> x(N);
    for (int i = 0; i < N; ++i)
        x[i] = std::trunc(std::sin(i * M_PI / N) * samples[i]);
    const QVector<int> bandOf = bandOfBins(N, P);
    QVector<double> power(bandOf.last() + 1, 0.0);
    QVector<int> count(bandOf.last() + 1, 0);
    for (int j = 0; j < N / 2; ++j) {
        const int k = j + 1;
        std::complex<double> sum = 0;
        for (int i = 0; i < N; ++i)
            sum += x[i] * std::polar(1.0, -2 * M_PI * double(qint64(k) * i % N) / N);
        const double re = sum.real() / N, im = sum.imag() / N;
        power[bandOf[j]] += re * re + im * im;
        ++count[bandOf[j]];
    }
    QVector<int> result;
    for (int b = 0; b < power.size(); ++b) {
        const double level = std::log10(power[b] / count[b]) * 80 / 9;
        result.append(std::isfinite(level) ? int(level) : INT_MIN);
    }
    return result;
}

} // namespace reference
