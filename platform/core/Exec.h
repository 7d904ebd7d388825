#pragma once
// Starting a program (WinExec's place): no shell is involved. The command is split into
// words (double quotes group a word with spaces), a word that is a DOS path on a mapped drive
// becomes its host path, each extra argument is passed as one word (translated the same way),
// and the program starts detached in a normal window.
//
// Threads: any thread (a started program is reaped by a thread of its own).
#include <string>
#include <vector>

namespace platform {

// Splits a command line into words: blanks, tabs and line ends separate words; double
// quotes group (and are removed), and inside quotes a doubled "" stands for one ". A
// backslash is a path separator, never an escape. The one splitter of command lines: the
// program start and the Program Manager's items both use it.
std::vector<std::string> SplitCommandLine(const std::string& command);
// The form of a word that SplitCommandLine gives back as exactly that one word: the word
// itself when it holds nothing the splitter reads, else double-quoted with each " doubled.
std::string CommandWord(const std::string& word);
// The host form of one word: the host path when it is a DOS path on a mapped drive
// (X:\... or X:/...), else the word unchanged.
std::string TranslateWord(const std::string& word);
// Starts the program; returns a value of 32 or more when it started, below 32 on failure
// (2: the program was not found), as WinExec did.
int StartProgram(const std::string& command, const std::vector<std::string>& extraArgs,
                 int showMode = 1);

}  // namespace platform
