#pragma once

#include "storage/recordedit.h"

// One edit of the repository: the records name the user's stream lists (active mark, type,
// name, path). A list is named by its name, which is unique. No edit leaves the repository
// without an active list when it had one, and none touches a list's own file.
class RepositoryChange : public RecordEdit
{
public:
    enum Kind { AddList, RenameList, RemoveList, MakeActive };

    // A file list at the end; the active one when no list is active.
    static RepositoryChange add(const QString &name, const QString &path);
    static RepositoryChange rename(const QString &name, const QString &newName);
    // Refused for the active list.
    static RepositoryChange remove(const QString &name);
    static RepositoryChange makeActive(const QString &name);

    bool apply(QList<Values> &records, QString &error) const override;

    Kind kind() const { return changeKind; }

    // The mark of the list in use.
    static QString activeMark() { return QStringLiteral("*"); }

private:
    explicit RepositoryChange(Kind kind) : changeKind(kind) {}

    Kind changeKind;
    QString name;
    QString value; // the new name, or the path of a new list
};
