// prepass.h - what a movie writer does before it plans the movie: the list
// read once to count and test-open every listed name, the probe of the
// first image that fixes the frame size and pixel format, and the two with
// the sound's scan as both writers take them (prepass.cpp).
//
// Both print the movie writers' own console lines; results are the writers'
// codes (writer.h).  The streams are the process-wide singletons, each
// opened and closed inside the call; one thread.

#ifndef REELKILN_MOVIE_PREPASS_H
#define REELKILN_MOVIE_PREPASS_H

#include <cstdint>

#include "movie/framelist.h"
#include "platform/platform.h"
#include "movie/sound.h"
#include "movie/writer.h"

// Opens the list with the text reader (tfopenW when wide, else tfopen).
// 0, or -1 when it cannot be opened (a list that reads as empty).
int listopen(const moviepaths& p);

// Test-opens exedir(W) + name quietly on RD and closes it again: 0 / -1
// (also for a name whose join does not fit, joinlisted).
int testopen(const char* name, uint8_t wide);

struct listfacts {
    uint32_t n;                   // valid names
    char first[LISTNAME_BUF];     // the first valid name ("" when none)
    char16_t firstW[LISTNAME_BUF];
};

// listprepass: reads the whole list once, test-opens every valid name joined
// to the program directory and counts them ("%d:  %s \n" each, then
// "  => %d frames. \n").  Empties badpngname(W) and badpngerror first.
// Returns 0, or -6 with badpngname(W) set to the first name that cannot be
// opened and badpngerror to its open's code.  movie: the identity of an
// existing output (movieid), with which each frame is compared as it is
// test-opened (notaninput: -1 after its line); null when there is none.
// The list is closed on return.
int listprepass(const moviepaths& p, listfacts* out, const os_fileid* movie);

// The output and the inputs.  The movie's create empties whatever file its
// path names; when that is an input under another name (a hard or symbolic
// link, another spelling), the input would be lost.
// movieid: the identity of the file p's movie path names (the mode's form),
//   learnt once: false when there is none (nothing to compare then).
// notaninput: 0 when path (the mode's form) is not the file of identity
//   movie (one look at path); else prints "%s is the same file as the input
//   %s: nothing is written. \n" with both paths and returns AVI1_FAILED (-1).
// createmovie: creates (empties) the movie by the mode's path on WR: 0, or
//   AVI1_FAILED after the stream's line and, when another program holds the
//   file, heldline's.
bool movieid(const moviepaths& p, os_fileid* out);
int notaninput(const moviepaths& p, const os_fileid& movie, const char* path, const char16_t* pathW);
int createmovie(const moviepaths& p);

// firstimage: test-opens and probes the first listed image (after the pauses
// of 100 ms before each step) and prints its facts.  On success the probe's
// facts are in pngwidth, pngheight, pngdepth, pnghasalpha.
//   odml false (AVI 1.0): a failed open prints "Could not open in ..." and
//     "Sorry. This Folder does not support access in ANSI/UTF-8 mode. \n" and
//     gives 2; a failed probe gives 3.
//   odml true: an empty list or a failed open prints "Could not open in ..."
//     and " PNG files unavailable. \n" and gives 3; a failed probe gives 3.
int firstimage(const moviepaths& p, const listfacts& lf, bool odml);

// beforeplan: the writers' steps before the plan, in their order: when the
// movie exists, notaninput for the list and the sound (when one is given);
// listprepass, firstimage (odml as there) and soundscan (sound.h).  0 with
// *lf and *snd filled; else the result of the step that failed, or
// AVI1_COPY_FAILED when the sound's scan met a failed read (such a sound is
// neither left out nor guessed: the run fails, as when its copy fails).
int beforeplan(const moviepaths& p, bool odml, listfacts* lf, soundfacts* snd);

#endif
