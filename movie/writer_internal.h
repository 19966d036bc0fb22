// writer_internal.h - not for callers: small helpers that the movie writer's
// files share (the pre-pass, the sound, the frames, the end and both
// writers, and the driver's lines).  Everything here is in namespace
// movie_detail; copyname and shownpath are defined in prepass.cpp, filesize
// and outpos in finish.cpp.

#ifndef REELKILN_MOVIE_WRITER_INTERNAL_H
#define REELKILN_MOVIE_WRITER_INTERNAL_H

#include <cstddef>
#include <cstdint>

namespace movie_detail {

// Copies src into dst of cap bytes, cut to fit, always terminated.
void copyname(char* dst, const char* src, size_t cap);

// The length of a file on disk by the path of the mode in use, through RD:
// true with *out, false when it cannot be opened.
bool filesize(const char* name, const char16_t* nameW, uint8_t wide, int64_t* out);

// The output's position (WR).
uint64_t outpos();

// A path of the mode in use in 8-bit form, for a line: the 8-bit path as it
// is, or the 16-bit one in Shift_JIS (wstr2sjis converts at most 9998
// units, two bytes each at most).  Defined in prepass.cpp.
struct shownpath {
    char buf[2 * 9999 + 2];
    const char* s;
    shownpath(const char* path, const char16_t* pathW, uint8_t wide);
};

}  // namespace movie_detail

#endif
