#pragma once

// Where a value sits in a record. The storage gives the positions no meaning; its readers do.

// A record of a stream list.
namespace StreamField {
enum Index {
    Folder = 0,
    Name = 1,
    Url = 2,
    Descr = 3,
    Handler = 4,
    Count = 5, // a stream record has exactly this many values
};
} // namespace StreamField

// A record of the storage repository: one stream list.
namespace RepositoryField {
enum Index {
    Active = 0, // "*" for the list that is opened
    Type = 1, // "file"
    Name = 2,
    Path = 3,
    Needed = 4, // fewer values and the record cannot be opened
};
} // namespace RepositoryField
