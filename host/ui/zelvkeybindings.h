#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>

class QKeyEvent;

// Actions bound to keys, grouped by context. The context "Global" holds the navigation actions
// that every context falls back on.
class ZelvKeyBindings
{
public:
    ZelvKeyBindings();

    // "[,{,F10" -> three keys; a comma key is written as an empty item ("<,," binds "<" and ",").
    static QList<QKeySequence> parseKeyList(const QString& keys, QStringList* unknown = nullptr);

    void registerKey(const QString& context, const QString& action, const QString& description,
                     const QString& keys);
    // The context's actions for the key, then those of "Global", without repeats.
    QStringList actions(const QString& context, const QKeyEvent* event) const;
    QStringList actionsForKey(const QString& context, int keyCombination) const;

    QList<QKeySequence> keys(const QString& context, const QString& action) const;
    QString description(const QString& context, const QString& action) const;

private:
    struct Action
    {
        QString name;
        QString description;
        QList<QKeySequence> keys;
    };

    QStringList matching(const QString& context, int keyCombination) const;
    const Action* find(const QString& context, const QString& action) const;

    QHash<QString, QList<Action>> m_contexts;
};
