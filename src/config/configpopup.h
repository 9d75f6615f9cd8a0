#pragma once

#include <QString>
#include <QStringList>

class QEvent;
class ZelvMainWindow;

// The small boxes of the settings dialogs, run over them until answered: a list of choices
// (Up/Down, Enter) and the host's edit box for typed text. Escape cancels either.
class ConfigPopup
{
public:
    // The index of the chosen entry, -1 when cancelled. The cursor starts on focused.
    static int choose(ZelvMainWindow* window, const QString& caption, const QStringList& choices,
                      int focused = 0);
    // false when cancelled; text is the default on the way in and the answer on the way out.
    static bool askText(ZelvMainWindow* window, const QString& label, QString& text);
    // "yes" and "no, keep it", the cursor on "no": a slip of the finger changes nothing.
    static bool confirm(ZelvMainWindow* window, const QString& caption, const QString& yes);
    // Whether event is a key press that the host's bindings make "SELECT" (Enter, Space, ...).
    static bool isSelectKey(ZelvMainWindow* window, QEvent* event);
};
