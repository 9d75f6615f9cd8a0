/*
 * Decides what to try after a failure: the other servers in turn, then, if one has played, a
 * growing pause and a new round from that one.
 */
#include "retryplan.h"

#include <algorithm>

void RetryPlan::begin(const QStringList &addresses)
{
    urls = addresses;
    index = 0;
    playedIndex = 0;
    roundLeft = std::max(0, int(urls.size()) - 1);
    attempts = 0;
    played = false;
}

QString RetryPlan::currentUrl() const
{
    return urls.isEmpty() ? QString() : urls.at(index);
}

void RetryPlan::playing()
{
    played = true;
    playedIndex = index;
    attempts = 0;
    roundLeft = std::max(0, int(urls.size()) - 1);
}

RetryPlan::Step RetryPlan::failed(bool reconnect, int tries, int pauseLimitSeconds)
{
    if (urls.isEmpty())
        return {};
    // With reconnecting off, a stream that played and dropped has simply stopped.
    if (roundLeft > 0 && (reconnect || !played)) {
        --roundLeft;
        // Wraps around, since a round may begin anywhere: with three addresses, index 2 goes on to
        // 0.
        index = (index + 1) % int(urls.size());
        return {Next, 0};
    }
    if (played && reconnect && attempts < tries) {
        ++attempts;
        index = playedIndex;
        // After the pause the others get their turn again before the next one.
        roundLeft = int(urls.size()) - 1;
        return {Pause, pauseFor(attempts, pauseLimitSeconds)};
    }
    return {};
}

int RetryPlan::pauseFor(int attempt, int limitSeconds)
{
    const int limit = std::max(1, limitSeconds);
    if (attempt <= 1)
        return 1;
    // Past 2^30 the shift would overflow; the limit is reached long before.
    if (attempt > 30)
        return limit;
    // With a limit of 60, attempt 5 gives 16 and attempt 7 gives 60, not 64.
    return std::min(limit, 1 << (attempt - 1));
}
