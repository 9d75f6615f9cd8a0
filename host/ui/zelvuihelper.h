#pragma once

#include <QString>
#include <QStringList>

// Where the user is (a stack of location names) and where the theme lies.
class ZelvUIHelper
{
public:
    ZelvUIHelper();

    void AddCurrentLocation(const QString& location);
    QString RemoveCurrentLocation();
    QString GetCurrentLocation() const;
    QStringList locations() const { return m_locations; }

    // The theme directory, ending with "/": ORVANE_THEME_DIR from the environment, else the
    // directory the frontend was built for.
    QString GetThemeDir() const { return m_themeDir; }
    void SetThemeDir(const QString& dir);

private:
    QStringList m_locations;
    QString m_themeDir;
};

ZelvUIHelper* GetZelvUI();
