#pragma once

class ReposStorage;
class StreamStorage;

// Opens in streams the storage that the repository marks as active.
void selectStorages(ReposStorage *repository, StreamStorage *streams, int ident);
