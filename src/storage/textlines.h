#pragma once

#include <QString>
#include <QStringList>

// Reads one of the small text files of the config folder (settings, schedules, history) as
// lines: bounded in size, UTF-8, a CR before a line end dropped. A missing file is no error and
// gives no lines; otherwise error says in plain words why nothing was read.
bool readTextLines(const QString &path, qint64 maxSize, QStringList &lines, QString &error);

// How a problem of such a file is told: "settings.conf line 3: what" (line 0: the whole file).
QString textLineProblem(const QString &path, int line, const QString &what);
