#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QString>

// Shared by the readers of the parser script's documents (harvest results and player-service
// screens).

// Text of the first descendant element of that name; present tells whether there is one.
QString firstValue(const QDomElement &element, const QString &name, bool *present = nullptr);

// Parser documents need a handful of levels; far deeper ones come from a broken or hostile page.
constexpr int maxParserDocumentDepth = 64;

// Parses text into document. Nesting deeper than maxParserDocumentDepth is refused before a
// tree is built (building one that deep takes seconds, and its recursion can exhaust the stack);
// tooDeep then becomes true.
bool readParserDocument(const QString &text, QDomDocument &document, bool *tooDeep = nullptr);
