#pragma once

#include <QString>

// The text with its control characters written as \xNN, so that a value read from a file
// shows on a terminal as it is instead of acting on it.
QString escapedText(const QString &text);
