/*
 * Stores address and name; the other fields keep their defaults.
 */
#include "newurl.h"

NewUrl::NewUrl(const QString &url, const QString &name) : url(url), name(name)
{
}
