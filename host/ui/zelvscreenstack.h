#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

class ZelvMainWindow;
class ZelvScreenType;

// Screens shown one above the other; the top one is visible and has the keyboard.
class ZelvScreenStack : public QObject
{
    Q_OBJECT

public:
    ZelvScreenStack(ZelvMainWindow* mainWindow, const QString& name);
    ~ZelvScreenStack() override;

    ZelvMainWindow* mainWindow() const { return m_mainWindow; }

    // The stack owns the screen from now on.
    void AddScreen(ZelvScreenType* screen, bool allowFade = true);
    // Removes the screen (the top one when null) and deletes it later.
    void PopScreen(ZelvScreenType* screen = nullptr);
    ZelvScreenType* GetTopScreen() const;
    int TotalScreens() const { return int(m_screens.size()); }

    void fitScreens(const QRect& area);
    void forget(ZelvScreenType* screen);

signals:
    void screenAdded(ZelvScreenType* screen);
    void screenRemoved(ZelvScreenType* screen);

private:
    void showTop();

    ZelvMainWindow* m_mainWindow;
    QList<ZelvScreenType*> m_screens;
};
