#pragma once
// The three Program Manager command lines of an installation.
#include <string>
#include <vector>

namespace Brevanor {

// "[CreateGroup(" GroupName ")]", "[AddItem(" DrivePath DirName "\" AppliName ".exe)]",
// "[ShowGroup(" GroupName ",8)]", each cut to 255 characters. A value goes in as it stands
// unless it holds characters of the command language (commas, brackets, quotes, line ends,
// surrounding blanks): then it goes in quoted, so that it stays one argument of one command.
// A program path with blanks is put in double quotes first, as one word of a command line.
std::vector<std::string> BuildProgManCommands(const std::string& DrivePath,
                                              const std::string& DirName,
                                              const std::string& GroupName,
                                              const std::string& AppliName);

}  // namespace Brevanor
