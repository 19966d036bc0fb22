// setfps.cpp - gives a movie a new frame rate with the AVI toolkit:
// "rk_setfps movie.avi 24", or "rk_setfps" to choose the movie (30 fps).
#include <cstdio>
#include <cstdlib>

#include "avitool/avitool.h"
#include "dialog/dialog.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    argv = os_init(argc, argv);  // first, before any file is opened

    char chosen[260];  // a dialog's answer: room for 260 units
    if (argc < 2 && fopendlg(chosen, FDK_IMAGE, "movie.avi") != 0)
        return 1;  // cancelled, or no terminal to ask on: the dialog said which
    const char* movie = argc > 1 ? argv[1] : chosen;
    float fps = argc > 2 ? std::strtof(argv[2], nullptr) : 30.0f;

    int result = avisetfps(movie, fps);  // prints its own lines
    if (result != 0) {
        std::printf("%s keeps its frame rate (avisetfps: %d).\n", movie, result);
        return 1;
    }
    std::printf("%s now plays at %g frames per second.\n", movie, fps);
    return 0;
}
