#pragma once

#include <QString>

// Diagnostics of the storage layer: one line on standard error, flushed at once.
void writeErrorLine(const QString &text);
