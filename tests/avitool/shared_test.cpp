// shared_test.cpp - files shared between processes: edits and program runs
// in processes of their own, at the same time, in one folder.  Each side
// waits for what the other does (an edit that says it holds its files, a
// movie that has reached a size, a stopped process), never for a time.
// Whatever the order, every movie ends as its old bytes or as its own
// edit's result, and an edit returns 0 only for the latter.

#include <gtest/gtest.h>

#include "avitool_fixtures.h"

using namespace avifix;

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"

#if !defined(_WIN32)
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using childproc::child;

std::string driver() { return RK_AVITOOL_DRIVER; }

// A driver edit run to its end: the edit's result.  An edit that never
// ended (killed at the bound) fails the test.
int edit(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), driver());
    child c(args, dir, false);
    int r = c.wait();
    EXPECT_GE(r, 0) << "the edit did not end: " << args[1] << " " << args[2];
    return r - 16;
}

// Two movies of the same size, and what each edit makes of them on its own.
struct twomovies {
    scene sc;
    std::vector<uint8_t> a0, b0, a1, b1;
    twomovies() {
        makemovie(sc, "orig.avi", {64, 48, 12, false, 8000, false});
        a0 = sc.get("orig.avi");
        // The same movie with other pixels in its first frame: the same
        // size, other bytes.
        b0 = a0;
        const std::string bytes(a0.begin(), a0.end());
        const size_t frame = bytes.find("00db", 2048);
        EXPECT_NE(frame, std::string::npos);
        b0[frame + 8 + 10] ^= 0x5A;
        sc.put("a.avi", a0);
        sc.put("b.avi", b0);
        EXPECT_EQ(edit(sc.root(), {"setfps", "a.avi", "25"}), 0);
        EXPECT_EQ(edit(sc.root(), {"setfps", "b.avi", "24"}), 0);
        a1 = sc.get("a.avi");
        b1 = sc.get("b.avi");
        EXPECT_NE(a1, a0);
        EXPECT_NE(b1, b0);
        sc.put("a.avi", a0);
        sc.put("b.avi", b0);
    }
};

// One edit holds its files (at the temporary file's creation, and just
// before its replace, after its close) while a second edit in the same
// folder runs to its end: the second refuses and leaves its movie; the first
// then finishes with its own result.
TEST(SharedFiles, SecondEditInTheFolderRefusesWhileOneHoldsItsFiles) {
    twomovies m;
    scene& sc = m.sc;
    for (const char* point : {"created", "replace"}) {
        SCOPED_TRACE(point);
        sc.put("a.avi", m.a0);
        sc.put("b.avi", m.b0);
        child a({driver(), "setfps", "a.avi", "25", std::string("hold:") + point}, sc.root(), true);
        ASSERT_TRUE(a.said(point));
        EXPECT_NE(edit(sc.root(), {"setfps", "b.avi", "24"}), 0);
        EXPECT_EQ(sc.get("b.avi"), m.b0);
        // And an edit of the held movie itself.
        EXPECT_NE(edit(sc.root(), {"frame", "a.avi", "2", "64", "48", "200", "60"}), 0);
        a.go();
        EXPECT_EQ(a.wait(), 16);
        EXPECT_EQ(sc.get("a.avi"), m.a1);
        EXPECT_FALSE(sc.exists("~qeltmp.avi"));
    }
}

// Two edits started together, again and again, on two movies of one folder
// and on one movie: whatever the order they meet in, each movie is its old
// bytes or an edit's result, and an edit's 0 means its result is there.
TEST(SharedFiles, EditsAtOnceNeverMixTheirMovies) {
    twomovies m;
    scene& sc = m.sc;
    for (int round = 0; round < 12; round++) {
        SCOPED_TRACE(round);
        sc.put("a.avi", m.a0);
        sc.put("b.avi", m.b0);
        child a({driver(), "setfps", "a.avi", "25"}, sc.root(), false);
        child b({driver(), "setfps", "b.avi", "24"}, sc.root(), false);
        int ra = a.wait() - 16, rb = b.wait() - 16;
        EXPECT_EQ(sc.get("a.avi"), ra == 0 ? m.a1 : m.a0) << ra;
        EXPECT_EQ(sc.get("b.avi"), rb == 0 ? m.b1 : m.b0) << rb;
    }
    // One movie, two rates: the movie is the old one, or the rate of an
    // edit that returned 0 (the later one when both did).
    for (int round = 0; round < 12; round++) {
        SCOPED_TRACE(round);
        sc.put("a.avi", m.a0);
        child a({driver(), "setfps", "a.avi", "25"}, sc.root(), false);
        child b({driver(), "setfps", "a.avi", "24"}, sc.root(), false);
        int ra = a.wait() - 16, rb = b.wait() - 16;
        std::vector<uint8_t> now = sc.get("a.avi");
        float fps = scan(sc.path("a.avi")).fps;
        if (ra != 0 && rb != 0) EXPECT_EQ(now, m.a0);
        else if (ra == 0 && rb != 0) EXPECT_EQ(now, m.a1);
        else if (rb == 0 && ra != 0) EXPECT_NEAR(fps, 24.0f, 0.01f);
        else EXPECT_TRUE(std::fabs(fps - 24.0f) < 0.01f || std::fabs(fps - 25.0f) < 0.01f) << fps;
        EXPECT_EQ(now.size(), m.a0.size());
    }
}

// An edit killed while it holds its files leaves no lock behind: the next
// edit, and the same edit again, takes its temporary file over and
// finishes.
TEST(SharedFiles, KilledEditLeavesNoLock) {
    twomovies m;
    scene& sc = m.sc;
    {
        child a({driver(), "setfps", "a.avi", "25", "hold:created"}, sc.root(), true);
        ASSERT_TRUE(a.said("created"));
        a.kill();
        EXPECT_EQ(a.wait(), 128 + 9);
    }
    EXPECT_TRUE(sc.exists("~qeltmp.avi"));
    EXPECT_EQ(sc.get("a.avi"), m.a0);
    EXPECT_EQ(edit(sc.root(), {"setfps", "b.avi", "24"}), 0);
    EXPECT_EQ(sc.get("b.avi"), m.b1);
    EXPECT_FALSE(sc.exists("~qeltmp.avi"));
    // Killed just before its replace, after its close: the same edit again
    // finishes.
    {
        child a({driver(), "setfps", "a.avi", "25", "hold:replace"}, sc.root(), true);
        ASSERT_TRUE(a.said("replace"));
        a.kill();
        EXPECT_EQ(a.wait(), 128 + 9);
    }
    EXPECT_EQ(sc.get("a.avi"), m.a0);
    EXPECT_EQ(edit(sc.root(), {"setfps", "a.avi", "25"}), 0);
    EXPECT_EQ(sc.get("a.avi"), m.a1);
    EXPECT_FALSE(sc.exists("~qeltmp.avi"));
}

// ---- Held files, in this process ---------------------------------------------------

// A file the test holds with the platform's own open (exclusive, or sharing
// reads as a player does), as another program would: refused opens say so
// in one more line, and the edit changes nothing.  An edit that will replace
// a movie a reader holds says so before it copies anything.
TEST(HeldFiles, EditOfAHeldFileSaysSoAndChangesNothing) {
    scene sc;
    makemovie(sc, "orig.avi", {6, 4, 3, false, 800, false});
    makemovie(sc, "mute.avi", {6, 4, 3, false, 0, false});
    sc.put("music.wav", soundof(400, 2).file);
    std::vector<uint8_t> grey(6 * 4, 90);
    auto frame = [&](const std::string& m) {
        return avireplaceframe(sc.path(m).c_str(), 1, 0, 6, 4, grey.data(), grey.data(), grey.data(), grey.data(),
                               60.0f, 0);
    };
    const struct {
        const char* what;
        const char* held;
        int how;
        const char* movie;
        std::function<int(const std::string&)> edit;
        int want;
        const char* before;  // the line printed ahead of the held line ("" none)
    } cases[] = {
        {"setfps, held", "m.avi", OS_OPEN_READ, "orig.avi", [&](const std::string& m) { return avisetfps(sc.path(m).c_str(), 25.0f); }, -1, "AVI file not found: "},
        {"setfps, read", "m.avi", OS_OPEN_READ_SHARED, "orig.avi", [&](const std::string& m) { return avisetfps(sc.path(m).c_str(), 25.0f); }, -1, ""},
        {"frame, held", "m.avi", OS_OPEN_READ, "orig.avi", frame, -1, "Cannot find AVI."},
        {"frame, read", "m.avi", OS_OPEN_READ_SHARED, "orig.avi", frame, -1, ""},
        {"remove, read", "m.avi", OS_OPEN_READ_SHARED, "orig.avi", [&](const std::string& m) { return aviremovewav(sc.path(m).c_str()); }, -1, ""},
        {"append, WAV held", "music.wav", OS_OPEN_READ, "mute.avi", [&](const std::string& m) { return aviappendwav(sc.path(m).c_str(), sc.path("music.wav").c_str(), 0); }, -1, "Cannot find WAV."},
        {"append, read", "m.avi", OS_OPEN_READ_SHARED, "mute.avi", [&](const std::string& m) { return aviappendwav(sc.path(m).c_str(), sc.path("music.wav").c_str(), 0); }, -1, ""},
        {"replace sound, read", "m.avi", OS_OPEN_READ_SHARED, "orig.avi", [&](const std::string& m) { return aviappendwav(sc.path(m).c_str(), sc.path("music.wav").c_str(), 1); }, -1, ""},
        // An edit with nothing to do does nothing, held or not.
        {"remove nothing, read", "m.avi", OS_OPEN_READ_SHARED, "mute.avi", [&](const std::string& m) { return aviremovewav(sc.path(m).c_str()); }, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sc.put("m.avi", sc.get(c.movie));
        const std::vector<uint8_t> movie = sc.get("m.avi"), wav = sc.get("music.wav");
        os_file holder = g_os.openW(sc.pathW(c.held).c_str(), c.how);
        ASSERT_NE(holder, nullptr);
        int r = 0;
        std::string out = moviefix::capture([&] { r = c.edit("m.avi"); });
        g_os.close(holder);
        EXPECT_EQ(r, c.want) << out;
        const std::string line = "File in use by another program: " + sc.path(c.held) + " \n";
        if (c.before) {
            const size_t at = out.find(line);
            EXPECT_NE(at, std::string::npos) << "[" << line << "]\n" << out;
            EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "printed twice\n" << out;
            if (*c.before) {
                EXPECT_LT(out.find(c.before), at) << out;
            }
            // Refused before the copy: nothing was copied or written.
            EXPECT_EQ(out.find("Copying"), std::string::npos) << out;
            EXPECT_EQ(out.find("Cannot finish copy"), std::string::npos) << out;
        } else {
            EXPECT_EQ(out.find("in use by another program"), std::string::npos) << out;
        }
        EXPECT_EQ(sc.get("m.avi"), movie);
        EXPECT_EQ(sc.get("music.wav"), wav);
        EXPECT_FALSE(sc.exists("~qeltmp.avi"));
    }
}

#if !defined(_WIN32)

// A temporary name that is not a plain file of its own (a link to another
// file, a second name of it, a FIFO, a folder) is never written through,
// emptied or removed: the edit refuses with its open line.
TEST(SharedFiles, TemporaryNameThatIsNotAPlainFileIsLeftAsItIs) {
    twomovies m;
    scene& sc = m.sc;
    const std::string tmp = sc.path("~qeltmp.avi"), victim = sc.path("victim.txt");
    struct Case {
        const char* what;
        int (*make)(const std::string& tmp, const std::string& victim);
    } cases[] = {
        {"symbolic link", [](const std::string& t, const std::string& v) { return symlink(v.c_str(), t.c_str()); }},
        {"hard link", [](const std::string& t, const std::string& v) { return link(v.c_str(), t.c_str()); }},
        {"FIFO", [](const std::string& t, const std::string&) { return mkfifo(t.c_str(), 0600); }},
        {"folder", [](const std::string& t, const std::string&) { return mkdir(t.c_str(), 0700); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sc.put("victim.txt", "someone else's file");
        ASSERT_EQ(c.make(tmp, victim), 0);
        struct stat before, after;
        ASSERT_EQ(lstat(tmp.c_str(), &before), 0);
        int r = 0;
        std::string out = moviefix::capture([&] { r = avisetfps(sc.path("a.avi").c_str(), 25.0f); });
        EXPECT_EQ(r, -1) << out;
        EXPECT_NE(out.find("Cannot open (WR) for replacing image in AVI (-1)."), std::string::npos) << out;
        EXPECT_EQ(sc.get("a.avi"), m.a0);
        EXPECT_EQ(sc.get("victim.txt").size(), 19u);
        ASSERT_EQ(lstat(tmp.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        fs::remove(tmp);
    }
    // A plain leftover nobody holds is taken over.
    sc.put("~qeltmp.avi", "left by a killed edit");
    EXPECT_EQ(edit(sc.root(), {"setfps", "a.avi", "25"}), 0);
    EXPECT_EQ(sc.get("a.avi"), m.a1);
    EXPECT_FALSE(sc.exists("~qeltmp.avi"));
}

// ---- The program and the edits ----------------------------------------------------

// A folder with the program, many frames (one PNG listed again and again)
// and a sound, and the movie the program makes there alone.
struct programscene {
    scene sc;
    std::vector<uint8_t> whole;
    programscene() {
        sc.png("f.png", moviefix::pattern(160, 120, false, 3));
        std::string list;
        for (int i = 0; i < 400; i++) list += "f.png\r\n";
        sc.put("list.txt", list);
        sc.put("music.wav", soundof(64000).file);
        fs::copy_file(RK_REELKILN_BIN, sc.path("reelkiln"));
        EXPECT_EQ(run(), 0);
        whole = sc.get("movie.avi");
        fs::remove(sc.path("movie.avi"));
    }
    int run() {
        child p({sc.path("reelkiln")}, sc.root(), false);
        return p.wait();
    }
    // Starts the program and stops it (SIGSTOP) once its movie has frames
    // written and before it has all: true with the stopped process in *p,
    // which then still holds the movie open; false when it had ended or
    // written the whole movie first (a busy machine held the test up; the
    // caller tries again).
    bool stopped(std::unique_ptr<child>* p) {
        fs::remove(sc.path("movie.avi"));
        *p = std::make_unique<child>(std::vector<std::string>{sc.path("reelkiln")}, sc.root(), false);
        for (;;) {
            struct stat st;
            if (stat(sc.path("movie.avi").c_str(), &st) == 0 && st.st_size > 100000) {
                kill((*p)->pid, SIGSTOP);
                if ((*p)->ended()) return false;
                if (stat(sc.path("movie.avi").c_str(), &st) == 0 && (size_t)st.st_size < whole.size()) return true;
                kill((*p)->pid, SIGCONT);
                (*p)->wait();
                return false;
            }
            if ((*p)->ended()) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
};

// While the program writes "movie.avi", an edit of it and a second program
// in the same folder refuse and touch nothing; the program's movie is the
// one it makes alone.
TEST(SharedFiles, EditsAndASecondProgramRefuseWhileTheProgramWrites) {
    programscene ps;
    scene& sc = ps.sc;
    int rounds = 0;
    for (int tries = 0; tries < 20 && rounds < 2; tries++) {
        std::unique_ptr<child> p;
        if (!ps.stopped(&p)) continue;
        rounds++;
        const std::vector<uint8_t> sofar = sc.get("movie.avi");
        EXPECT_NE(edit(sc.root(), {"setfps", "movie.avi", "25"}), 0);
        EXPECT_NE(edit(sc.root(), {"frame", "movie.avi", "0", "160", "120", "9", "60"}), 0);
        EXPECT_NE(edit(sc.root(), {"remove", "movie.avi"}), 0);
        EXPECT_NE(ps.run(), 0) << "a second program wrote the movie";
        EXPECT_EQ(sc.get("movie.avi"), sofar);
        kill(p->pid, SIGCONT);
        EXPECT_EQ(p->wait(), 0);
        EXPECT_EQ(sc.get("movie.avi"), ps.whole);
        EXPECT_FALSE(sc.exists("~qeltmp.avi"));
    }
    EXPECT_EQ(rounds, 2) << "the program always ended before it could be stopped";
    // The other way round: the program started while an edit holds the
    // movie refuses, and the edit finishes.
    sc.put("movie.avi", ps.whole);
    child a({driver(), "setfps", "movie.avi", "25", "hold:created"}, sc.root(), true);
    ASSERT_TRUE(a.said("created"));
    EXPECT_NE(ps.run(), 0);
    EXPECT_EQ(sc.get("movie.avi"), ps.whole);
    a.go();
    EXPECT_EQ(a.wait(), 16);
    EXPECT_NEAR(scan(sc.path("movie.avi")).fps, 25.0f, 0.01f);
}

// Inputs that are not files: "list.txt", a frame or "music.wav" naming a
// device (read without end before) is refused as a folder of that name is,
// with the same lines and exit code.
TEST(SharedFiles, InputsThatAreDevicesAreRefusedAsFoldersAre) {
    programscene ps;
    scene& sc = ps.sc;
    auto output = [&](const char* name, bool device) {
        fs::remove(sc.path(name));
        if (device) fs::create_symlink("/dev/zero", sc.path(name));
        else fs::create_directory(sc.path(name));
        std::string out = sc.path("out.txt");
        int rc = e2e::sh("cd " + e2e::quote(sc.root()) + " && ./reelkiln > out.txt", sc.root());
        std::string text = e2e::slurp(out);
        fs::remove(sc.path(name));
        fs::remove(sc.path("movie.avi"));
        return std::to_string(rc) + "\n" + text;
    };
    for (const char* name : {"list.txt", "music.wav", "f.png"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> was = sc.get(name);
        EXPECT_EQ(output(name, true), output(name, false));
        sc.put(name, was);
    }
}

// Started with its standard descriptors closed, the program makes the movie
// it makes otherwise (before, "movie.avi" took descriptor 1 and the
// program's own lines went into it).
TEST(SharedFiles, ProgramWithClosedStandardDescriptorsMakesItsMovie) {
    programscene ps;
    scene& sc = ps.sc;
    for (const char* closed : {">&-", "<&- >&- 2>&-"}) {
        SCOPED_TRACE(closed);
        EXPECT_EQ(e2e::sh("cd " + e2e::quote(sc.root()) + " && ./reelkiln " + closed, sc.root()), 0);
        EXPECT_EQ(sc.get("movie.avi"), ps.whole);
        fs::remove(sc.path("movie.avi"));
    }
}

#endif  // !_WIN32

#if defined(_WIN32)

// Names that Windows takes for devices, in the list and given to the
// toolkit: a serial port or a console would block a read forever, NUL
// reads as empty.  Every one is refused at once, the program's earlier
// movie is kept, and nothing waits.
TEST(SharedFiles, DeviceNamesAreRefusedWithoutWaiting) {
    twomovies m;
    scene& sc = m.sc;
    sc.png("f.png", moviefix::pattern(32, 24, false, 3));
    fs::copy_file(childproc::winpath(RK_REELKILN_BIN), sc.path("reelkiln.exe"));
    const std::string old = "an earlier movie";
    for (const char* dev : {"NUL", "nul.png", "\\\\.\\NUL", "CON", "AUX", "aux.png", "COM1", "com1.png"}) {
        SCOPED_TRACE(dev);
        sc.put("movie.avi", old);
        sc.put("list.txt", std::string("f.png\r\nf.png\r\n") + dev + "\r\n");
        child p({sc.path("reelkiln.exe")}, sc.root(), false);
        EXPECT_EQ(p.wait(), 250);
        EXPECT_EQ(sc.get("movie.avi"), std::vector<uint8_t>(old.begin(), old.end()));
    }
    for (const char* dev : {"NUL", "CON", "AUX", "COM1"}) {
        SCOPED_TRACE(dev);
        EXPECT_NE(edit(sc.root(), {"setfps", dev, "25"}), 0);
        EXPECT_NE(edit(sc.root(), {"append", "a.avi", dev, "1"}), 0);
        EXPECT_EQ(sc.get("a.avi"), m.a0);
    }
}

#endif  // _WIN32

}  // namespace
