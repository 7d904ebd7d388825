#pragma once
// Threads with a descriptor table of their own. Every open and close takes the lock of the
// descriptor table it works in; with one table for the whole process, threads that open and
// close many files at once (the drive walk's workers, the duplicate finder's readers) queue
// on that lock, on many cores for most of their time. A thread that calls
// unshare(CLONE_FILES) works in a copy of the process's table from then on, and its opens and
// closes take only its own table's lock. A descriptor it opens there means nothing on any
// other thread, so it is used and closed on that thread alone.
//
// ThreadSanitizer follows descriptors by number across the process, so one number in two
// threads' tables shows to it as one descriptor used by both without order. Calls on a
// table of a thread's own go through functions named *InOwnTable, which tests/tsan.supp
// passes over; each is a bare call that touches nothing but its arguments.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace platform {

// Whether a thread of this process may have a descriptor table of its own (a system-call
// filter may refuse unshare): tried once, on a thread started for it (the calling thread
// keeps the process's table), and kept. False, and not kept, when no thread could be started.
bool OwnTablesAllowed();

// Bare calls on the calling thread's own table.
int OpenInOwnTable(const char* path, int flags);
int CloseInOwnTable(int fd);
int FstatInOwnTable(int fd, struct stat* st);
ssize_t PreadInOwnTable(int fd, void* buf, size_t n, off_t at);
int FadviseInOwnTable(int fd, int advice);

}  // namespace platform
