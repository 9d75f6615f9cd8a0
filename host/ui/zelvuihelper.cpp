/*
 * Keeps the stack of location names and the theme directory in one shared object, made at the
 * first GetZelvUI() call.
 */
#include "zelvuihelper.h"

ZelvUIHelper::ZelvUIHelper()
{
    const QString env = qEnvironmentVariable("ORVANE_THEME_DIR");
    SetThemeDir(env.isEmpty() ? QStringLiteral(ORVANE_THEME_DIR) : env);
}

void ZelvUIHelper::AddCurrentLocation(const QString& location)
{
    m_locations.append(location);
}

QString ZelvUIHelper::RemoveCurrentLocation()
{
    // An empty stack gives an empty string, so one removal too many does no harm.
    return m_locations.isEmpty() ? QString() : m_locations.takeLast();
}

QString ZelvUIHelper::GetCurrentLocation() const
{
    return m_locations.isEmpty() ? QString() : m_locations.last();
}

void ZelvUIHelper::SetThemeDir(const QString& dir)
{
    m_themeDir = dir;
    if (!m_themeDir.endsWith(QLatin1Char('/')))
        m_themeDir += QLatin1Char('/');
}

ZelvUIHelper* GetZelvUI()
{
    static ZelvUIHelper helper;
    return &helper;
}
