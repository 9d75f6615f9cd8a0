#pragma once

// The identifiers callers give their storage requests; storageEvent hands them back so a
// receiver picks out the events of its own requests. The storage gives them no meaning.
namespace StorageIdent {
enum Ident {
    Unwatched = 0, // the repository, the configuration entry, the re-open after a save
    StreamScreen = 100, // the stream screen's list; a failed load there is shown there
    StorageDialog = 103,
};
} // namespace StorageIdent
