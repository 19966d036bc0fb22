// child_process.h - a process of the test, on both systems: started in a
// folder, with its standard input and output on pipes to the test (or on
// the null device), so that the test can wait for a line it prints, let it
// go on, kill it and take its exit code.  Every wait has a bound far past
// any run (a process that hangs is killed and the wait fails), never a
// delay that a busy machine could outrun.

#ifndef REELKILN_TESTS_AVITOOL_CHILD_PROCESS_H
#define REELKILN_TESTS_AVITOOL_CHILD_PROCESS_H

#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "platform/win32_include.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "movie/e2e_util.h"
extern char** environ;
#endif

namespace childproc {

namespace fs = std::filesystem;

// The longest a test waits for a process to end: far past any run here.
constexpr unsigned kBoundSeconds = 600;

// Reads a process's output through next(&c) (one byte; false at its end)
// up to the driver's line "@point": true there, false when the output
// ended first.  A CR before the line's end is dropped.
template <class Next>
bool saidline(const std::string& point, Next next) {
    std::string s;
    char c;
    while (next(&c)) {
        if (c == '\r') continue;
        if (c != '\n') {
            s += c;
            continue;
        }
        if (s == "@" + point) return true;
        s.clear();
    }
    return false;
}

#if defined(_WIN32)

// A path of the build machine as the Windows programs name it: wine maps
// the build machine's root on drive Z:.
inline std::string winpath(std::string p) {
    if (!p.empty() && p[0] == '/') p = "Z:" + p;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

struct child {
    HANDLE proc = nullptr;
    HANDLE in = nullptr, out = nullptr;

    child(const std::vector<std::string>& args, const fs::path& dir, bool talk) {
        std::string line;
        for (const std::string& a : args) line += (line.empty() ? "\"" + winpath(a) : " \"" + a) + "\"";
        SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
        HANDLE cin = nullptr, cout = nullptr;
        if (talk) {
            if (!CreatePipe(&cin, &in, &sa, 0) || !CreatePipe(&out, &cout, &sa, 0)) return;
            SetHandleInformation(in, HANDLE_FLAG_INHERIT, 0);
            SetHandleInformation(out, HANDLE_FLAG_INHERIT, 0);
        } else {
            cin = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
            cout = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
        }
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = cin;
        si.hStdOutput = cout;
        si.hStdError = cout;
        PROCESS_INFORMATION pi = {};
        std::string cwd = dir.string();
        if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(), &si, &pi)) {
            proc = pi.hProcess;
            CloseHandle(pi.hThread);
        }
        CloseHandle(cin);
        CloseHandle(cout);
    }
    child(const child&) = delete;
    ~child() {
        if (proc) {
            TerminateProcess(proc, 137);
            WaitForSingleObject(proc, INFINITE);
            CloseHandle(proc);
        }
        if (in) CloseHandle(in);
        if (out) CloseHandle(out);
    }
    bool said(const std::string& point) {
        return saidline(point, [this](char* c) {
            DWORD k = 0;
            return ReadFile(out, c, 1, &k, nullptr) && k == 1;
        });
    }
    void go() {
        DWORD k = 0;
        WriteFile(in, "\n", 1, &k, nullptr);
    }
    void kill() { TerminateProcess(proc, 137); }
    // Its exit code (137 when killed), or -1 when it could not be started
    // and -2 when it did not end within the bound (it is killed then).
    int wait() {
        if (!proc) return -1;
        int r = -2;
        DWORD code = 0;
        if (WaitForSingleObject(proc, kBoundSeconds * 1000u) == WAIT_OBJECT_0 && GetExitCodeProcess(proc, &code))
            r = (int)(code & 0xFF);
        TerminateProcess(proc, 137);
        WaitForSingleObject(proc, INFINITE);
        CloseHandle(proc);
        proc = nullptr;
        return r;
    }
};

#else

struct child {
    pid_t pid = -1;
    int in = -1, out = -1;

    child(const std::vector<std::string>& args, const fs::path& dir, bool talk) {
        int ip[2] = {-1, -1}, op[2] = {-1, -1};
        if (talk && (pipe2(ip, O_CLOEXEC) != 0 || pipe2(op, O_CLOEXEC) != 0)) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
        if (talk) {
            posix_spawn_file_actions_adddup2(&fa, ip[0], 0);
            posix_spawn_file_actions_adddup2(&fa, op[1], 1);
        } else {
            posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        if (talk) {
            close(ip[0]);
            close(op[1]);
            in = ip[1];
            out = op[0];
        }
    }
    child(const child&) = delete;
    ~child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (in >= 0) close(in);
        if (out >= 0) close(out);
    }
    bool said(const std::string& point) {
        return saidline(point, [this](char* c) { return read(out, c, 1) == 1; });
    }
    void go() { (void)!write(in, "\n", 1); }
    void kill() { ::kill(pid, SIGKILL); }
    // Its exit status as the shell gives it (137 when killed).
    int wait() {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        return e2e::shellstatus(status);
    }
    bool ended() {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) == pid ? (pid = -1, true) : false;
    }
};

#endif

}  // namespace childproc

#endif
