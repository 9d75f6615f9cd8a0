#pragma once

#include <QWidget>

class ZelvScreenStack;

// A screen on a screen stack; it covers the main window while it is the top screen.
class ZelvScreenType : public QWidget
{
    Q_OBJECT

public:
    ZelvScreenType(ZelvScreenStack* parent, const QString& name);
    ~ZelvScreenType() override;

    ZelvScreenStack* GetScreenStack() const { return m_stack; }
    // Takes the screen off its stack; the stack deletes it.
    virtual void Close();

private:
    ZelvScreenStack* m_stack;
};
