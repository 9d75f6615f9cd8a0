#pragma once

#include <QString>
#include <QStringList>

// What to do when a stream ends without being asked to: the addresses of one station (its
// first server and the fall-backs) and the count of starts again after a drop. Knows no
// processes or timers, only the order of the tries and the length of the pauses.
class RetryPlan
{
public:
    enum Kind {
        GiveUp, // nothing more to try
        Next,   // another server of the station, at once
        Pause   // the same station again after pauseSeconds
    };
    struct Step {
        Kind kind = GiveUp;
        int pauseSeconds = 0;
    };

    // A new stream: the first address plays first, the others are its fall-backs.
    void begin(const QStringList &addresses);
    QString currentUrl() const;
    int count() const { return int(urls.size()); }
    int attempt() const { return attempts; }
    bool hasPlayed() const { return played; }

    // The current address plays: the count of tries starts again.
    void playing();
    // The current address failed or dropped; the step says what comes next and moves the
    // current address on.
    Step failed(bool reconnect, int tries, int pauseLimitSeconds);

    // 1, 2, 4 ... seconds, never more than the limit.
    static int pauseFor(int attempt, int limitSeconds);

private:
    QStringList urls;
    int index = 0;
    int playedIndex = 0;
    int roundLeft = 0; // servers not yet tried since the last one that played or the last pause
    int attempts = 0;
    bool played = false;
};
