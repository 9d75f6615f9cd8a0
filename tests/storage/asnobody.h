#pragma once

#include <functional>

// Runs check in a forked child that has dropped root for the user nobody, so that permission
// bits bind. The child's return value (0 for success) becomes the result; -1 when it died.
int runAsNobody(const std::function<int()> &check);
