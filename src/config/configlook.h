#pragma once

class QTreeWidget;

// The look of the lists in the configuration dialogs: the dialog's font and colours (the
// host's look for settings screens), a bold header, stripes and an indentation that suit
// reading from the sofa.
class ConfigLook
{
public:
    static void apply(QTreeWidget* list);
};
