#pragma once
// Host paths as the system resolves them, for code that must know whether two paths name
// one thing (the trash, the thumbnail cache's own files, a log's folder as typed).
//
// Threads: any thread (plain POSIX).
#include <string>

namespace platform {

// The path with every link, "." and ".." resolved; "" when it cannot be (gone, no right).
std::string RealPath(const std::string& path);

// The entry a path names as a rename or an unlink finds it: the folder above resolved, the
// entry's own name kept (a link stays the link). "" when the folder cannot be resolved.
std::string RealEntryPath(const std::string& path);

}  // namespace platform
