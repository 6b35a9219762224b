// The private working directory of a fuzz target process.
//
// VELDORIN works on the files of the current directory, and a script's FILE
// items create files there, so each fuzz process runs inside a directory of
// its own and empties it after every input; the directory goes when the
// process exits normally. It is made under $VELDORIN_FUZZ_TMPDIR when that is
// set (scripts/fuzz.sh sets it, to sweep up after crashed processes), else
// under /dev/shm where it exists, for speed, else under $TMPDIR or /tmp.
#pragma once

namespace fuzz_support {

// For LLVMFuzzerInitialize. Since the process leaves the directory it was
// started in, the path arguments of the command line (corpus directories,
// input files, -artifact_prefix and the like) are first made absolute, and an
// -artifact_prefix naming the starting directory is added when none was given,
// so that crash files land where libFuzzer would put them anyway. A process
// that only starts others (-jobs, -fork, -merge, -minimize_crash) runs no
// input and stays where it is: it starts them through argv[0], which may be
// relative, and -jobs writes its fuzz-N.log files there.
void enter_private_directory(int* argc, char*** argv, const char* tag);

// Removes everything the last input left in the private directory.
void clear_private_directory();

}  // namespace fuzz_support
