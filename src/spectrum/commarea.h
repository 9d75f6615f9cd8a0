#pragma once

#include <QtGlobal>

#include <cstddef>

// One block of the player's sample file: the header as the player writes it (native byte
// order), then this program's own copy of the samples. The samples are read into the copy at
// each poll instead of being touched through a mapping, because the player truncates and
// regrows the file whenever its audio chain is set up again.
struct commArea
{
    static constexpr int headerBytes = 16;
    static constexpr int maxChannels = 8;
    // Samples the copy holds: eight channels of 8192 samples, far above the player's blocks.
    static constexpr int sampleCapacity = 64 * 1024;

    qint32 channels = 0;  // channel count
    qint32 size = 0;      // bytes of sample data, all channels one after another
    quint64 counter = 0;  // changes with every block the player writes
    qint32 available = 0; // sample bytes really read at this poll (the file may be short)
    qint16 samples[sampleCapacity] = {};
};

static_assert(offsetof(commArea, size) == 4 && offsetof(commArea, counter) == 8,
              "the header fields lie as in the player's file");
