/*
 * Creates a hidden screen inside its stack's main window and takes it off that stack when it is
 * closed or destroyed.
 */
#include "zelvscreentype.h"

#include "zelvmainwindow.h"
#include "zelvscreenstack.h"

ZelvScreenType::ZelvScreenType(ZelvScreenStack* parent, const QString& name)
    : QWidget(parent ? parent->mainWindow() : nullptr)
    , m_stack(parent)
{
    setObjectName(name);
    setFocusPolicy(Qt::StrongFocus);
    hide();
}

ZelvScreenType::~ZelvScreenType()
{
    if (m_stack)
        m_stack->forget(this);
}

void ZelvScreenType::Close()
{
    if (m_stack)
        m_stack->PopScreen(this);
}
