// prepass.cpp - before a movie is planned: the list pre-pass (every name
// counted and test-opened), the first-image probe and the writers' steps
// before the plan; see prepass.h.
//
// Every listed name reaches a file through joinlisted (framelist.h), the one
// join of a name to the program directory in the mode in use.

#include "movie/prepass.h"

#include <cstdio>

#include "image/image.h"
#include "movie/writer_internal.h"
#include "platform/platform.h"
#include "stream/stream.h"
#include "text/text.h"

char badpngname[BADPNGNAME_CAP];
char16_t badpngnameW[BADPNGNAME_CAP];
uint32_t badpngerror;

void movie_detail::copyname(char* dst, const char* src, size_t cap) {
    size_t k = 0;
    for (; src[k] && k + 1 < cap; k++) dst[k] = src[k];
    dst[k] = 0;
}

movie_detail::shownpath::shownpath(const char* path, const char16_t* pathW, uint8_t wide) : s(buf) {
    buf[0] = 0;
    if (!wide) s = path ? path : "";
    else wstr2sjis(buf, pathW ? pathW : u"");
}

using movie_detail::copyname;
using movie_detail::shownpath;

int listopen(const moviepaths& p) {
    return p.wide ? tfopenW(p.listW ? p.listW : u"") : tfopen(p.list ? p.list : "");
}

namespace {

// Opens a joined path quietly on RD and closes it again: 0 / -1.
int openclose(const char* path, const char16_t* pathW, uint8_t wide) {
    if ((wide ? rfopenqW(pathW) : rfopenq(path)) != 0) return -1;
    rfclose();
    return 0;
}

int idof(const char* path, const char16_t* pathW, uint8_t wide, os_fileid* out) {
    return wide ? g_os.file_idW(pathW, out) : g_os.file_id(path, out);
}

}  // namespace

int testopen(const char* name, uint8_t wide) {
    char path[JOINED_CAP];
    char16_t pathW[JOINED_CAP];
    if (!joinlisted(path, pathW, name, wide)) return -1;
    return openclose(path, pathW, wide);
}

// ---- The movie and its inputs ---------------------------------------------------------

bool movieid(const moviepaths& p, os_fileid* out) { return idof(p.avi, p.aviW, p.wide, out) == 1; }

int notaninput(const moviepaths& p, const os_fileid& movie, const char* path, const char16_t* pathW) {
    os_fileid in;
    if (idof(path, pathW, p.wide, &in) != 1 || !(in == movie)) return 0;
    printf("%s is the same file as the input %s: nothing is written. \n", shownpath(p.avi, p.aviW, p.wide).s,
           shownpath(path, pathW, p.wide).s);
    return AVI1_FAILED;
}

int createmovie(const moviepaths& p) {
    if ((p.wide ? wfcreateW(p.aviW) : wfcreate(p.avi)) == 0) return 0;
    heldline(lastopenerror(), shownpath(p.avi, p.aviW, p.wide).s);
    return AVI1_FAILED;
}

// ---- The pre-pass -------------------------------------------------------------------

int listprepass(const moviepaths& p, listfacts* out, const os_fileid* movie) {
    badpngname[0] = 0;
    badpngnameW[0] = 0;
    badpngerror = 0;
    *out = listfacts{};
    uint32_t count = 0;
    if (listopen(p) == 0) {
        char name[LISTNAME_BUF];
        char path[JOINED_CAP];
        char16_t pathW[JOINED_CAP];
        while (listgetname(name) == 0) {
            if (count == 0) {
                copyname(out->first, name, sizeof out->first);
                name2wide(out->firstW, name);
            }
            const bool joined = joinlisted(path, pathW, name, p.wide);
            if (!joined || openclose(path, pathW, p.wide) != 0) {
                if (joined) badpngerror = lastopenerror();
                tfclose();
                copyname(badpngname, name, BADPNGNAME_CAP);
                name2wide(badpngnameW, name);
                g_os.sleep_ms(1);
                return AVI1_BAD_IMAGE;
            }
            // The one look at the frame's identity, while it is at hand.
            if (movie) {
                if (int r = notaninput(p, *movie, path, pathW)) {
                    tfclose();
                    return r;
                }
            }
            g_os.sleep_ms(0);
            count++;
            printf("%d:  %s \n", (int)count, name);
        }
        tfclose();
        // A list cut by a failed read would make a shorter movie that looks
        // whole.
        if (tferror()) {
            printf("Read failed in the list of images (list.txt). \n");
            return AVI1_FAILED;
        }
    }
    out->n = count;
    printf("  => %d frames. \n", (int)count);
    return 0;
}

// ---- The first image ----------------------------------------------------------------

int firstimage(const moviepaths& p, const listfacts& lf, bool odml) {
    const char* mode = p.wide ? "Could not open in UTF-16 mode. \n"
                              : "Could not open in ANSI/UTF-8 mode. \n";
    g_os.sleep_ms(100);
    if ((odml && lf.n == 0) || testopen(lf.first, p.wide) != 0) {
        printf("%s", mode);
        if (odml) {
            printf(" PNG files unavailable. \n");
            return AVI1_STOP;
        }
        printf("Sorry. This Folder does not support access in ANSI/UTF-8 mode. \n");
        return AVI1_FOURCC_IFF;
    }
    g_os.sleep_ms(100);
    char path[JOINED_CAP];
    char16_t pathW[JOINED_CAP];
    joinlisted(path, pathW, lf.first, p.wide);  // fits: the test-open above joined it
    if ((p.wide ? pngscanW(pathW) : pngscan(path)) != 0) {
        printf("Sorry. Cannot access in PNG file(s) in ANSI/UTF-8 mode. \n");
        return AVI1_STOP;
    }
    printf("  => %s : (%d,%d) %d-bit ", lf.first, (int)pngwidth, (int)pngheight, pngdepth);
    printf(pnghasalpha ? " ALPHA exist. \n" : " RGB planes only. \n");
    return 0;
}

// ---- Before the plan ------------------------------------------------------------------

int beforeplan(const moviepaths& p, bool odml, listfacts* lf, soundfacts* snd) {
    // An earlier movie.avi that is another name of an input (a link, another
    // spelling) would be emptied by the create and take the input with it:
    // its identity is learnt once here and compared with the list's, the
    // sound's and, in the pre-pass, each frame's.  A movie.avi that does not
    // exist yet is nobody's input.
    os_fileid id;
    const bool movie = movieid(p, &id);
    if (movie) {
        if (int r = notaninput(p, id, p.list, p.listW)) return r;
        const bool sound = p.wide ? p.wavW && p.wavW[0] : p.wav && p.wav[0];
        if (sound)
            if (int r = notaninput(p, id, p.wav, p.wavW)) return r;
    }
    if (int r = listprepass(p, lf, movie ? &id : nullptr)) return r;
    if (int r = firstimage(p, *lf, odml)) return r;
    soundscan(p, snd);
    if (snd->readfail) return AVI1_COPY_FAILED;
    return 0;
}
