/*
 * Carries out one edit on the repository records handed to apply(). The static makers only note
 * the kind of edit and its one or two strings; nothing is looked up until apply() runs, so a list
 * that has gone in the meantime is noticed there. Each case makes all its checks before its first
 * change, which is what keeps the records untouched when it returns false.
 */
#include "storage/repositorychange.h"

#include "storage/filestorage.h"

#include <algorithm>

namespace {
// These positions must agree with RepositoryField, which the readers of the same records use.
enum Position { MarkValue = 0, TypeValue = 1, NameValue = 2, PathValue = 3 };
constexpr int kUsableLength = 4;

// Gives the first exact match or -1. value() yields an empty string for a record too short to have
// a name, so short records need no check of their own.
int findList(const QList<RecordEdit::Values> &records, const QString &name)
{
    for (int i = 0; i < records.size(); ++i) {
        if (records[i].value(NameValue) == name)
            return i;
    }
    return -1;
}

QString goneText(const QString &name)
{
    return QStringLiteral("The stream list \"%1\" is no longer in the repository").arg(name);
}

// Tests a name about to be given to a list. Blanks around it are not cut off, and case counts:
// "News" and "news" are two names.
bool checkName(const QList<RecordEdit::Values> &records, const QString &name, QString &error)
{
    if (name.trimmed().isEmpty()) {
        error = QStringLiteral("The name is empty");
        return false;
    }
    // The file holds one value per line under "[item]" lines, so such a value would not be read
    // back as the one value it was.
    if (!FileStorage::storableValue(name)) {
        error = QStringLiteral("cannot save: a value holds a line break or is \"[item]\" or "
                               "\"[emptystring]\"");
        return false;
    }
    if (findList(records, name) >= 0) {
        error = QStringLiteral("A stream list named \"%1\" exists already").arg(name);
        return false;
    }
    return true;
}
} // namespace

RepositoryChange RepositoryChange::add(const QString &name, const QString &path)
{
    RepositoryChange c(AddList);
    c.name = name;
    c.value = path;
    return c;
}

RepositoryChange RepositoryChange::rename(const QString &name, const QString &newName)
{
    RepositoryChange c(RenameList);
    c.name = name;
    c.value = newName;
    return c;
}

RepositoryChange RepositoryChange::remove(const QString &name)
{
    RepositoryChange c(RemoveList);
    c.name = name;
    return c;
}

RepositoryChange RepositoryChange::makeActive(const QString &name)
{
    RepositoryChange c(MakeActive);
    c.name = name;
    return c;
}

bool RepositoryChange::apply(QList<Values> &records, QString &error) const
{
    switch (changeKind) {
    case AddList: {
        if (!checkName(records, name, error))
            return false;
        if (value.trimmed().isEmpty() || !FileStorage::storableValue(value)) {
            error = QStringLiteral("Not a file path: ") + value;
            return false;
        }
        // Paths are compared as plain text, with no look at the disk.
        const auto samePath = std::find_if(records.cbegin(), records.cend(),
                                           [this](const Values &r) { return r.value(PathValue) == value; });
        if (samePath != records.cend()) {
            error = QStringLiteral("The file is in the repository already, as \"%1\"").arg(samePath->value(NameValue));
            return false;
        }
        // Added to an empty repository, the list becomes {"*", "file", name, path}; with another
        // list active, the first value is empty.
        const bool noneActive = std::none_of(records.cbegin(), records.cend(),
                                             [](const Values &r) { return r.value(MarkValue) == activeMark(); });
        records.append({noneActive ? activeMark() : QString(), QStringLiteral("file"), name, value});
        return true;
    }
    case RenameList: {
        const int at = findList(records, name);
        if (at < 0) {
            error = goneText(name);
            return false;
        }
        // Must come before checkName(), which would find this very list and refuse the name as
        // taken.
        if (value == name)
            return true;
        if (!checkName(records, value, error))
            return false;
        records[at][NameValue] = value;
        return true;
    }
    case RemoveList: {
        const int at = findList(records, name);
        if (at < 0) {
            error = goneText(name);
            return false;
        }
        // Removing it would leave the repository with no list to open.
        if (records[at].value(MarkValue) == activeMark()) {
            error = QStringLiteral("\"%1\" is the active list: make another list active first").arg(name);
            return false;
        }
        records.removeAt(at);
        return true;
    }
    case MakeActive: {
        const int at = findList(records, name);
        if (at < 0) {
            error = goneText(name);
            return false;
        }
        const Values &target = records[at];
        // Checked before any mark is cleared, so a refusal leaves the present list active.
        if (target.size() < kUsableLength || target.value(TypeValue) != QLatin1String("file")
            || target.value(PathValue).isEmpty()) {
            error = QStringLiteral("\"%1\" cannot be used: it names no file").arg(name);
            return false;
        }
        // Clears every mark, not just the first, so that exactly one is left even if several
        // records carried it.
        for (Values &record : records) {
            if (record.value(MarkValue) == activeMark())
                record[MarkValue] = QString();
        }
        records[at][MarkValue] = activeMark();
        return true;
    }
    }
    return false;
}
