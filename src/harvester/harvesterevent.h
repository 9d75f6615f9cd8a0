#pragma once

#include <QEvent>

// A notification the harvester hands to its own customEvent: 1000 "result", 1001 "linkcount".
class HarvesterEvent : public QEvent
{
public:
    enum { Result = 1000, LinkCount = 1001 };

    HarvesterEvent(int type, int value);
    int value() const { return m_value; }

private:
    int m_value;
};
