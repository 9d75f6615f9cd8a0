#pragma once

#include "zelvfont.h"

#include <QDomDocument>
#include <QHash>
#include <QRect>
#include <QString>

#include <map>
#include <memory>

class LayerSet;
class QDomElement;

// Reads theme windows: fonts and containers with their elements. Coordinates in the files
// are for an 800x600 screen and are scaled by the multipliers.
class XMLParse
{
public:
    explicit XMLParse(float wmult = 1.0f, float hmult = 1.0f);
    ~XMLParse();
    XMLParse(const XMLParse&) = delete;
    XMLParse& operator=(const XMLParse&) = delete;

    void SetWMult(float wmult) { m_wmult = wmult; }
    void SetHMult(float hmult) { m_hmult = hmult; }
    float GetWMult() const { return m_wmult; }
    float GetHMult() const { return m_hmult; }
    // Where theme files and pictures are found; the host's theme directory by default.
    void SetThemeDir(const QString& dir) { m_themeDir = dir; }
    QString GetThemeDir() const;

    // The document the window's element came from, kept until the caller has read it.
    void releaseDocument() { m_document = QDomDocument(); }

    // Reads the XML file at path; false with the reason (file, line and column) when it cannot.
    static bool readDocument(const QString& path, QDomDocument& doc, QString& problem);

    // Fills element with the window winName of the file prefix + "ui.xml" in the theme
    // directory; false (and a message) when the file or the window is missing.
    bool LoadTheme(QDomElement& element, const QString& winName, const QString& prefix = QString());
    // Reads a container into a LayerSet; gives its name, context and (scaled) area.
    void parseContainer(QDomElement& element, QString& name, int& context, QRect& area);
    void parseFont(QDomElement& element);

    LayerSet* GetSet(const QString& name) const;
    const ZelvFont* GetFont(const QString& name) const;

    // "x,y,w,h" for 800x600, scaled; an invalid rectangle when malformed.
    QRect parseRect(const QString& text) const;
    QPoint parsePoint(const QString& text) const;

private:
    void parseText(LayerSet* set, QDomElement& element, int order, int context);
    void parseTextButton(LayerSet* set, QDomElement& element, int order, int context);
    void parseStatusBar(LayerSet* set, QDomElement& element, int order, int context);
    void parseImage(LayerSet* set, QDomElement& element, int order, int context);
    ZelvFont fontOf(const QDomElement& element, const QString& child, const QString& owner) const;
    void report(const QString& message) const;

    float m_wmult;
    float m_hmult;
    QString m_themeDir;
    QString m_fileName;
    QDomDocument m_document;
    QHash<QString, ZelvFont> m_fonts;
    std::map<QString, std::unique_ptr<LayerSet>> m_sets;
};
