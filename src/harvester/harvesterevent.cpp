/*
 * Carries one integer in an event whose type the caller chooses.
 */
#include "harvesterevent.h"

HarvesterEvent::HarvesterEvent(int type, int value) : QEvent(QEvent::Type(type)), m_value(value)
{
}
