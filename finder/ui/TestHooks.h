#pragma once
// What the finder's windows show to tests and benchmarks, and nothing else: the program never
// includes this header.
//
// Threads: set a hook from the test's main thread. A job is handed the hooks of the time it
// is asked for (a copy in its context), so a hook takes effect for jobs asked for after the
// call; the hooks themselves are called on the jobs' threads.
#include <functional>
#include <string>

namespace Morvenic::testhooks {

// Called on the decoding thread once a file is open and before its decode (a slow decode is
// a hook that waits). Empty: none.
using PreviewDecodeHook = std::function<void(const std::string& hostPath)>;
void SetPreviewDecodeHook(PreviewDecodeHook hook);

// Whether a search of the main window shows its lines as they are found (the default) or,
// as a benchmark's baseline, only once its walk is over. Takes effect for searches started
// after the call.
void SetSearchShowsLinesAsFound(bool shown);

// Called on a making thread as each thumbnail job starts, before the cache is looked at (a
// slow job is a hook that waits). Empty: none.
using ThumbnailJobHook = std::function<void(const std::string& line)>;
void SetThumbnailJobHook(ThumbnailJobHook hook);
// Called on a making thread just before a picture is decoded for its thumbnail (never when
// the cache answers). Empty: none.
using ThumbnailDecodeHook = std::function<void(const std::string& hostPath)>;
void SetThumbnailDecodeHook(ThumbnailDecodeHook hook);

// How the decodes' large buffers leave the process, for the benchmark that measures it:
// kept in the threads' heaps as glibc does by default (Heap), mapped and unmapped at once
// (Mapped), or mapped with the heaps trimmed after a large decode (MappedTrimmed, the
// program's own). Set before the first decode of the process.
enum class TDecodeMemory { Heap, Mapped, MappedTrimmed };
void SetDecodeMemory(TDecodeMemory memory);

}  // namespace Morvenic::testhooks
