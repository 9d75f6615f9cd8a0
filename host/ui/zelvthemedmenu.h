#pragma once

#include "zelvscreentype.h"

#include <QList>
#include <QString>

#include <memory>

class XMLParse;
class ZelvThemedMenuState;

// A menu screen: its entries (text, description, action) come from a menu file, its look
// from the window "menu" of the theme file "menu-ui.xml". Up and Down choose, Enter calls
// back with the entry's action, Escape closes a killable menu.
class ZelvThemedMenu : public ZelvScreenType
{
    Q_OBJECT

public:
    ZelvThemedMenu(const QString& themeDir, const QString& menuFile, ZelvScreenStack* parent,
                   const QString& name, bool allowReorder = false,
                   ZelvThemedMenuState* state = nullptr);
    ~ZelvThemedMenu() override;

    typedef void (*Callback)(void* data, QString& selection);
    void setCallback(Callback callback, void* data);
    void setKillable() { m_killable = true; }
    bool isKillable() const { return m_killable; }
    // The menu file and the menu look were both read.
    bool foundTheme() const { return m_foundTheme; }

    QString title() const { return m_title; }
    int count() const { return int(m_entries.size()); }
    QString entryText(int index) const;
    QString entryAction(int index) const;
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);

    // A line under the entries for what the user should know (errors of the host, say).
    void setMessage(const QString& message);
    QString message() const { return m_message; }

signals:
    void selected(const QString& action);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Entry
    {
        QString text;
        QString description;
        QString action;
    };

    bool readMenuFile(const QString& path);
    bool readLook();
    void select();
    void paintEntries(QPainter& painter);

    QString m_themeDir;
    std::unique_ptr<XMLParse> m_theme;
    QString m_title;
    QList<Entry> m_entries;
    int m_current = 0;
    QString m_message;
    Callback m_callback = nullptr;
    void* m_callbackData = nullptr;
    bool m_killable = false;
    bool m_foundTheme = false;
};
