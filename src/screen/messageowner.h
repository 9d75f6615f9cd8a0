#pragma once

// Who wrote the stream screen's message line last (Sorvyn::getMessageOwner): an empty harvester
// message clears only the harvester's own text.
namespace MessageOwner {
enum Owner {
    Harvester = 0,
    PlayerService = 2,
    UserMessage = 3, // cleared by the guard timer
    Nobody = 4,
};
} // namespace MessageOwner
