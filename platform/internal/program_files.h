// Where a program's files lie: its own folder, and the data folder that an
// installation puts beside it (PREFIX/bin/NAME, PREFIX/share/NAME/).
#pragma once

#include <string>

namespace w16::files {

// The folder of the running program's file (from /proc/self/exe), or ".".
std::string ProgramFolder();
// The running program's file name without its folder.
std::string ProgramName();
// The name an installation gives the package's own folders, the same for
// every program of the package: PREFIX/share/NAME holds the program's
// data, PREFIX/libexec/NAME the help viewer and the platform's help file.
const char* PackageName();
// PROGRAM FOLDER/../share/PACKAGE NAME, without the "..", when it is a
// folder; else empty. In the build tree there is none: a program there
// finds its files in its current directory only.
std::string FindDataFolder();

// From now on _lopen looks for a relative name that the current directory
// does not hold in folder too (when it is not empty), and says on
// standard error which paths it tried for a file it cannot open. The
// platform's entry turns this on for the programs it starts.
void SearchDataFolder(const std::string& folder);

} // namespace w16::files
