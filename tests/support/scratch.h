// Scratch folders for the tests: each is made fresh under the temporary
// area (TMPDIR, else /tmp) and removed, with all it holds, when the test
// program ends, unless MIRVALEN_KEEP_RUNS is set (to look at traces and
// shots afterwards). Every file a test writes belongs in one of them, so
// that a run of the suite leaves its temporary area as it found it.
#pragma once

#include <string>

namespace testsupport {

// A fresh folder named after stem; "" when none can be made.
std::string NewDirectory(const std::string& stem);
// The path of name in one folder of this test program's own, made on first
// use and removed with the others.
std::string ScratchPath(const std::string& name);
// Removes the folders made so far, now.
void RemoveRunDirectories();
// Forgets the folders made so far: they stay after the test program.
void KeepRunDirectories();

} // namespace testsupport
