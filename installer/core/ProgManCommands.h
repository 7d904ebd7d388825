#pragma once
// The three Program Manager command lines of an installation.
#include <string>
#include <vector>

namespace Brevanor {

// The longest command line Program Manager takes; a longer one is cut to it.
inline constexpr size_t kProgManLineMax = 255;

// "[CreateGroup(" GroupName ")]", "[AddItem(" DrivePath DirName "\" AppliName ".exe)]",
// "[ShowGroup(" GroupName ",8)]", each cut to 255 characters. A value goes in as it stands
// unless it holds characters of the command language (commas, brackets, quotes, line ends,
// surrounding blanks): then it goes in quoted, so that it stays one argument of one command.
// The program path is one word of the item's command line, whatever it holds: in double
// quotes (each " doubled) when it holds blanks, tabs, line ends or quotes.
std::vector<std::string> BuildProgManCommands(const std::string& DrivePath,
                                              const std::string& DirName,
                                              const std::string& GroupName,
                                              const std::string& AppliName);

// The place of the AddItem line among the three.
inline constexpr size_t kAddItemLine = 1;

// The lines of BuildProgManCommands before any cut, so that a caller can tell whether one
// would be cut (a cut command is refused by Program Manager as a whole).
std::vector<std::string> ProgManCommandsUncut(const std::string& DrivePath,
                                              const std::string& DirName,
                                              const std::string& GroupName,
                                              const std::string& AppliName);

}  // namespace Brevanor
