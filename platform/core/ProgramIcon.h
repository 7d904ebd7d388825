#pragma once
// A program's own icon, carried inside its program file as Windows programs carried theirs:
// an SVG drawing in the ELF section named kProgramIconSection (the build puts the program's
// drawing there). The Program Manager service copies it into the user's icon theme for the
// menu entry it makes.
//
// Threads: any thread (it only reads the program file).
#include <string>

namespace platform {

inline constexpr char kProgramIconSection[] = "desktop_icon";

// The SVG drawing in the program file, up to its first NUL; empty when the file is no ELF
// file of this machine's kind, has no such section, or the section holds no SVG drawing.
std::string ProgramIcon(const std::string& programFile);

}  // namespace platform
