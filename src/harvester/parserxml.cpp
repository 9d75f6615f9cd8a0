/*
 * Parses parser documents after a streaming scan of their nesting depth, and looks up element text
 * in the tree.
 */
#include "harvester/parserxml.h"

#include <QDomNodeList>
#include <QXmlStreamReader>

QString firstValue(const QDomElement &element, const QString &name, bool *present)
{
    const QDomNodeList found = element.elementsByTagName(name);
    // Tells a missing element from an empty one, which both give empty text.
    if (present)
        *present = !found.isEmpty();
    return found.isEmpty() ? QString() : found.item(0).toElement().text();
}

bool readParserDocument(const QString &text, QDomDocument &document, bool *tooDeep)
{
    if (tooDeep)
        *tooDeep = false;
    QXmlStreamReader reader(text);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // The root counts as level 1: 64 nested elements pass, the 65th start tag is refused.
        if (token == QXmlStreamReader::StartElement && ++depth > maxParserDocumentDepth) {
            if (tooDeep)
                *tooDeep = true;
            return false;
        }
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    // A text the scan cannot read is left to the document parser, which says why.
    return bool(document.setContent(text, false));
}
