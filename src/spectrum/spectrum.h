#pragma once

#include "spectrum/spectrumvalues.h"

// The name under which the display receives a converter record; it is the same object.
using Spectrum = SpectrumValues;
