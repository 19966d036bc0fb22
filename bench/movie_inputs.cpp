// movie_inputs.cpp - what the writers' pre-pass pays for comparing every
// listed frame with "movie.avi" (so that the movie never empties one of its
// own inputs), against the pass without the comparison.
//
// Makes (once, then reuses) a folder of 100,000 listed frames: four small
// PNGs and 100,000 hard links to them, each a name of its own for the file
// system to resolve, a list naming each once, and an unrelated "movie.avi".  Then,
// in rounds, runs the pre-pass (every name test-opened and closed) in three
// ways, each timed alone:
//   without   the pass as it was before the comparison (listprepass with
//             the comparison off): the baseline;
//   absent    the writers' steps as they run on a first run, no "movie.avi"
//             yet: one look at the movie, no comparison;
//   present   an earlier "movie.avi" there: the comparison at every frame;
// by 8-bit names, and "without" and "present" again by 16-bit names.
// Prints the best of the rounds of each and its ratio to "without" of the
// same names.  The writers' pauses (0 ms
// after each test-open) are skipped, so the ratios show the comparison
// itself; the pre-pass's console lines go to /dev/null.
//
//   bench_movie_inputs [--rounds R]
// The folder lives in $RK_BENCH_SCENE_INPUTS, else bench-inputs-scene beside
// this program.  Linux only (hard links, the descriptor shuffle).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/scene.h"
#include "movie/framelist.h"
#include "movie/prepass.h"
#include "platform/platform.h"
#include "stream/stream.h"
#include "text/text.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 100000;

void nosleep(uint32_t) {}

#ifndef _WIN32

// The folder, made once: its stamp file says it is whole.
bool makefolder(const fs::path& dir) {
    const char stamp[] = "inputs-v1 100000";
    {
        std::ifstream s(dir / "stamp");
        std::string line;
        if (std::getline(s, line) && line == stamp) return true;
    }
    std::printf("making the folder in %s ...\n", dir.string().c_str());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A file system caps the names of one file (ext4: 65,000): four files
    // give the names.
    constexpr int kFiles = 4;
    for (int k = 0; k < kFiles; k++) {
        std::vector<uint8_t> px(16 * 16 * 3, (uint8_t)(64 * k));
        if (!benchscene::writepng(dir / ("f" + std::to_string(k) + ".png"), 16, 16, px)) return false;
    }
    std::string list;
    char name[32];
    for (int i = 0; i < kFrames; i++) {
        std::snprintf(name, sizeof name, "f%06d.png", i);
        const fs::path from = dir / ("f" + std::to_string(i % kFiles) + ".png");
        if (link(from.c_str(), (dir / name).c_str()) != 0) return false;
        list += name;
        list += "\r\n";
    }
    std::ofstream(dir / "list.txt", std::ios::binary) << list;
    std::ofstream(dir / "stamp") << stamp << "\n";
    return true;
}

void setexedir(const std::string& d) {
    std::snprintf(exedir, EXEDIR_CAP, "%s", d.c_str());
    sjis2wstr(exedirW, exedir);
}

// Seconds of one pre-pass, stdout silenced; -1 when it did not count every
// frame.
double timed(const moviepaths& p, bool withmovie, bool compare) {
    std::fflush(stdout);
    int saved = dup(1), null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    auto t0 = std::chrono::steady_clock::now();
    listfacts lf;
    int r;
    if (compare) {
        os_fileid id;
        const bool movie = movieid(p, &id);
        r = movie != withmovie ? -99 : listprepass(p, &lf, movie ? &id : nullptr);
    } else {
        r = listprepass(p, &lf, nullptr);
    }
    auto t1 = std::chrono::steady_clock::now();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    if (r != 0 || lf.n != (uint32_t)kFrames) return -1;
    return std::chrono::duration<double>(t1 - t0).count();
}

#endif

}  // namespace

#ifdef _WIN32
int main() {
    std::fprintf(stderr, "bench_movie_inputs: Linux only\n");
    return 1;
}
#else
int main(int argc, char** argv) {
    int rounds = 5;
    for (int i = 1; i < argc; i++)
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    const char* env = std::getenv("RK_BENCH_SCENE_INPUTS");
    const fs::path dir = env ? fs::path(env) : fs::absolute(fs::path(argv[0])).parent_path() / "bench-inputs-scene";
    if (!makefolder(dir)) {
        std::fprintf(stderr, "bench_movie_inputs: cannot make the folder in %s\n", dir.string().c_str());
        return 1;
    }
    g_os.sleep_ms = nosleep;
    const std::string root = dir.string() + "/";
    setexedir(root);
    const std::string avi = root + "movie.avi", list = root + "list.txt";
    char16_t aviW[1024], listW[1024];
    sjis2wstr(aviW, avi.c_str());
    sjis2wstr(listW, list.c_str());
    const moviepaths p8{avi.c_str(), u"", list.c_str(), u"", "", u"", 0};
    const moviepaths pW{"", aviW, "", listW, "", u"", 0xFF};

    struct way {
        const char* name;
        const moviepaths* p;
        bool movie, compare;
        int base;  // the way its ratio is to
        double best;
    } ways[] = {
        {"without (baseline)", &p8, true, false, 0, 1e9},
        {"absent", &p8, false, true, 0, 1e9},
        {"present", &p8, true, true, 0, 1e9},
        {"without, 16-bit names", &pW, true, false, 3, 1e9},
        {"present, 16-bit names", &pW, true, true, 3, 1e9},
    };
    for (int r = 0; r < rounds; r++)
        for (way& w : ways) {
            if (w.movie) std::ofstream(avi, std::ios::binary) << "an earlier movie";
            else fs::remove(avi);
            double s = timed(*w.p, w.movie, w.compare);
            if (s < 0) {
                std::fprintf(stderr, "bench_movie_inputs: the %s pass failed\n", w.name);
                return 1;
            }
            w.best = std::min(w.best, s);
        }
    std::printf("pre-pass of %d listed frames, best of %d rounds:\n", kFrames, rounds);
    for (const way& w : ways)
        std::printf("  %-24s %7.3f s  %.3f\n", w.name, w.best, w.best / ways[w.base].best);
    return 0;
}
#endif
