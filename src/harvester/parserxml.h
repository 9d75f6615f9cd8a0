#pragma once

#include <QDomElement>
#include <QString>

// Shared by the readers of the parser script's documents (harvest results and player-service
// screens).

// Text of the first descendant element of that name; present tells whether there is one.
QString firstValue(const QDomElement &element, const QString &name, bool *present = nullptr);

// Writes text to standard error as it stands (the caller ends its lines) and flushes.
void errText(const QString &text);
