// The run's notes for the sysop under the preview's own name. The run
// begins each line of its notes with "veldorin: "; a sysop who started the
// preview must not read them as the words of a run that changed the board,
// so they reach standard error as "veldorin-preview: ...", each as soon as
// the run writes it (a wait for the lock is said while it lasts).
#pragma once

#include <cstdio>
#include <string>

namespace veldorin::preview {

// A stream that passes what is written to `target`, with `from` replaced by
// `to` wherever a line begins with it. Unbuffered. Null when the C library
// cannot make one; the caller then writes to `target` itself.
std::FILE* open_relabelled(std::FILE* target, std::string from, std::string to);

}  // namespace veldorin::preview
