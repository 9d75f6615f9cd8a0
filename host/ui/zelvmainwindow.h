#pragma once

#include "zelvkeybindings.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QWidget>

class QKeyEvent;
class ZelvScreenStack;

// The frontend's one top-level window: every screen, dialog and popup lives inside it.
class ZelvMainWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ZelvMainWindow(QWidget* parent = nullptr);
    ~ZelvMainWindow() override;

    static ZelvMainWindow* instance();

    ZelvScreenStack* GetMainStack() const { return m_mainStack; }

    void RegisterKey(const QString& context, const QString& action, const QString& description,
                     const QString& keys);
    void RegisterJump(const QString& destination, const QString& description, const QString& key,
                      void (*callback)(), bool exitToMain = true,
                      const QString& localAction = QString());
    // Fills actions with what the key means in context, followed by the "Global" actions.
    // With allowJumps a key bound to a jump point runs the jump instead. True when the key
    // meant something.
    bool TranslateKeyPress(const QString& context, QKeyEvent* event, QStringList& actions,
                           bool allowJumps = true);

    // Runs the callback of a registered jump point; false for an unknown or running one.
    bool JumpTo(const QString& destination);
    QStringList jumpDestinations() const;
    const ZelvKeyBindings& keyBindings() const { return m_keys; }

    // The theme's background scaled to size (a dark fill when the theme has none).
    QPixmap background(const QSize& size) const;
    // Lets go of the scaled background kept for the next call; that one reads it again.
    void releaseBackground() { m_background = QPixmap(); }

signals:
    void jumpStarted(const QString& destination);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Jump
    {
        QString description;
        void (*callback)();
        bool exitToMain;
        QString localAction;
    };

    ZelvKeyBindings m_keys;
    ZelvScreenStack* m_mainStack;
    QHash<QString, Jump> m_jumps;
    QSet<QString> m_runningJumps;
    mutable QPixmap m_background;
};

// The main window; made on first use (800x600, hidden) when the frontend has not made one.
ZelvMainWindow* GetZelvMainWindow();
