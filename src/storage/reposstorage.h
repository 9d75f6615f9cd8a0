#pragma once

#include "storage/mstorage.h"

class StreamStorage;

// The front of the storage repository, which names the user's storages and the active one.
// Building it installs the user's files on the first start.
class ReposStorage : public MStorage
{
    Q_OBJECT
public:
    ReposStorage();

    bool openRepository();
    bool getDefaultRepository(QVector<QString> &values);
    bool getStorageValuesByName(QVector<QString> &values, const QString &name);
    bool openStorage(StreamStorage *storage, int ident, QVector<QString> &values, QString &error);
    bool checkParsers();

    bool createStorageRepos(const QString &path, const QString &home);
    bool copyFile(const QString &from, const QString &to);
    bool copyFiles(const QString &from, const QString &to);

    // $HOME/.orvane/quivaner
    static QString userDir();
    // $HOME/.orvane/quivaner/parsers/, ending in "/": the user's parser scripts, which the
    // installation fills and the harvester and the player service run there.
    static QString parserDir();

private:
    // Copies a default file into the user's folder unless it is there; false when that failed.
    bool installDefault(const QString &fileName);
    // The whole file and its permission bits.
    static bool readSource(const QString &from, QByteArray &data, int &mode);
    // A list's "[shared]/" values with the shared folder put in.
    static QByteArray withSharedDir(const QByteArray &list);
};
