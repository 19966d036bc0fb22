// win32.cpp - the operating-system services of platform.h on 64-bit Windows.
//
// Every entry of the table calls the Windows service the program was designed
// around, with the arguments the callers expect (share mode 0 on the handle
// opens, SetFilePointer with a high-part pointer, RtlGetVersion looked up at
// run time).  Results and error codes are the system's own, so what a user
// sees on Windows is what Windows said.  What is added keeps the promises
// the POSIX side keeps between processes (see "Share modes" below: the
// runtime's opens share reading only among readers, an edit's temporary
// file is held from its creation to its replace, reads take disk files
// only), and a few guards (a null handle or search is refused before the
// system sees it) keep the answers the header promises where Windows would
// raise an exception under a debugger instead.
//
// This is the only file of the program besides posix.cpp that includes the
// system's headers (<windows.h>, through win32_include.h), and the only one
// where wchar_t appears: char16_t and wchar_t are both UTF-16 units here, so
// the wide strings are passed through with a cast.
//
// Division: share modes (the runtime's opens, the kept temporary files,
// remove and replace); files; directory search and file times; console
// input (with the Ctrl-C handler); locale and version; process; the table;
// start-up.

#if defined(_WIN32)

#include "platform/win32_include.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/native_dialog.h"
#include "platform/console_look.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide strings are UTF-16 units on Windows");
static_assert(sizeof(OSVERSIONINFOW) == 276, "RtlGetVersion is given the classic 276-byte record");

namespace {

// ---- Handles ----------------------------------------------------------------

// A HANDLE travels as os_file (a search as a small record, see "Directory
// search").  INVALID_HANDLE_VALUE never leaves this file: a failed open or
// search is null, as the header says.
HANDLE to_handle(os_file f) { return reinterpret_cast<HANDLE>(f); }
os_file to_file(HANDLE h) { return h == INVALID_HANDLE_VALUE ? nullptr : reinterpret_cast<os_file>(h); }

const wchar_t* wide(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }

// An 8-bit name in the long form that the wide services accept at any
// length: converted from the ANSI code page as the A services convert it,
// made full (against the current directory; '/' becomes '\' and "." and ".."
// are resolved, which the long form no longer does), then "\\?\" before a
// drive path, or "\\?\UNC\" in place of the leading "\\" of a UNC path.  A
// name already in a "\\?\" or "\\.\" form stays as it is.  Empty when the
// name cannot be converted, with the last error set.
std::wstring long_form_body(const char* name) {
    int n = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    if (n <= 1) return {};
    std::wstring w((size_t)n, L'\0');
    if (!MultiByteToWideChar(CP_ACP, 0, name, -1, &w[0], n)) return {};
    w.resize((size_t)n - 1);
    if (w.rfind(L"\\\\?\\", 0) == 0 || w.rfind(L"\\\\.\\", 0) == 0) return w;
    DWORD need = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (!need) return {};
    std::wstring full(need, L'\0');
    DWORD got = GetFullPathNameW(w.c_str(), need, &full[0], nullptr);
    if (!got || got >= need) return {};
    full.resize(got);
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring long_form(const char* name) {
    try {
        return long_form_body(name);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return {};
    }
}

// Refuses a null handle the way the system refuses a closed one.  Windows
// would answer ERROR_INVALID_HANDLE for most calls anyway, but CloseHandle of
// a null handle raises an exception when a debugger is attached.
bool refuse_null(const void* p) {
    if (p) return false;
    SetLastError(ERROR_INVALID_HANDLE);
    return true;
}

uint64_t join64(DWORD hi, DWORD lo) { return (uint64_t)hi << 32 | lo; }
uint64_t from_filetime(const FILETIME& t) { return join64(t.dwHighDateTime, t.dwLowDateTime); }
FILETIME to_filetime(uint64_t v) {
    FILETIME t;
    t.dwLowDateTime = (DWORD)(v & 0xFFFFFFFFu);
    t.dwHighDateTime = (DWORD)(v >> 32);
    return t;
}

// ---- Share modes ----------------------------------------------------------------
//
// What one open of a file lets other opens do meanwhile, in this process or
// another, as the system's share modes decide it:
//
//   - the handle opens (openW) share nothing, but OS_OPEN_READ_SHARED shares
//     reading with other shared reads;
//   - the runtime's opens (fopen) share reading among readers: a read mode
//     ("rb") denies writing to others (_SH_DENYWR), every mode that writes
//     denies everything (_SH_DENYRW).  The runtime's plain fopen would share
//     reading and writing with everyone, so a second program could write a
//     movie this one is writing, or an edit replace a movie being read;
//   - an edit's temporary file (fopen_temp) is held by this process from
//     its creation to its replace, sharing nothing: after the FILE is
//     closed a handle of its own stays open ("kept"), the replace renames
//     the file by that handle, and the remove deletes it by that handle.
//     So no other edit can empty, write or rename it in between, and the
//     replace moves exactly the file this edit wrote.  The system closes
//     the kept handle of a killed process, so a killed edit leaves only a
//     stray file, which the next edit takes over.
//
// An open refused by a share mode fails with 32 (ERROR_SHARING_VIOLATION).
// This process's own reads of a kept file pass (through a duplicate of the
// kept handle): the writers check the length on disk after the close.
//
// Reads take disk files only (GetFileType): a serial port, a printer, NUL,
// CON or a pipe named as "list.txt", a frame, "music.wav" or a movie would
// block a read forever or read as empty; they are refused with 5, as POSIX
// refuses a device.  Writes still take devices.

// Every sharing, for the opens that look at a file without reading or
// writing it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

os_fileid id_from(const BY_HANDLE_FILE_INFORMATION& bi) {
    return {bi.dwVolumeSerialNumber, join64(bi.nFileIndexHigh, bi.nFileIndexLow)};
}

// The identity of a file opened for its attributes only (no data access,
// so that no share mode refuses it; the open is closed here): false when it
// could not be opened or looked at.
bool id_of_open(HANDLE h, os_fileid* id) {
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION bi;
    bool ok = GetFileInformationByHandle(h, &bi) != 0;
    CloseHandle(h);
    if (ok) *id = id_from(bi);
    return ok;
}

// The identity of the file `name` names: flags FILE_FLAG_OPEN_REPARSE_POINT
// for a link itself, 0 for what it leads to.
bool id_of_name(const char* name, DWORD flags, os_fileid* id) {
    return id_of_open(
        CreateFileA(name, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr), id);
}

// The temporary files this process keeps: their kept handles, searched in
// one place (kept_take).  Worker threads open and close files too, hence the
// lock; a handful of entries at most.  Every FILE over a kept file is a
// duplicate of its handle and so shares its file pointer: a read of it
// waits until its writer is closed (writer: the FILE fopen_temp gave,
// until its fclose).
constexpr int kKeptMax = 16;
struct kept_file {
    HANDLE h;
    os_fileid id;
    FILE* writer;
};
SRWLOCK g_kept_lock = SRWLOCK_INIT;
kept_file g_kept[kKeptMax];
int g_kept_count = 0;

// Takes the kept file that `name` names out of the registry into *k, now
// the caller's (to close, or to give back with kept_put): false when this
// process keeps no such file.  The last error is left as it was, so that a
// caller's refusal keeps its own cause.
bool kept_take(const char* name, kept_file* k) {
    DWORD err = GetLastError();
    bool found = false;
    if (name && id_of_name(name, FILE_FLAG_OPEN_REPARSE_POINT, &k->id)) {
        AcquireSRWLockExclusive(&g_kept_lock);
        for (int i = 0; i < g_kept_count && !found; i++)
            if (g_kept[i].id == k->id) {
                *k = g_kept[i];
                g_kept[i] = g_kept[--g_kept_count];
                found = true;
            }
        ReleaseSRWLockExclusive(&g_kept_lock);
    }
    SetLastError(err);
    return found;
}

// Puts a kept file (back) into the registry; false when it is full.
bool kept_put(const kept_file& k) {
    AcquireSRWLockExclusive(&g_kept_lock);
    bool room = g_kept_count < kKeptMax;
    if (room) g_kept[g_kept_count++] = k;
    ReleaseSRWLockExclusive(&g_kept_lock);
    return room;
}

// The writer of a kept file is being closed (fclose).
void kept_writer_closed(FILE* f) {
    AcquireSRWLockExclusive(&g_kept_lock);
    for (int i = 0; i < g_kept_count; i++)
        if (g_kept[i].writer == f) g_kept[i].writer = nullptr;
    ReleaseSRWLockExclusive(&g_kept_lock);
}

// A FILE* of the runtime over its own duplicate of h (the duplicate is
// closed by fclose; h stays), with `access` of h's rights; null with the
// last error set when the runtime has no room.
FILE* file_over(HANDLE h, DWORD access, const char* mode, int flags) {
    HANDLE dup;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &dup, access, FALSE,
                         access ? 0 : DUPLICATE_SAME_ACCESS))
        return nullptr;
    int fd = _open_osfhandle((intptr_t)dup, flags | (std::strchr(mode, 'b') ? _O_BINARY : _O_TEXT));
    if (fd < 0) {
        CloseHandle(dup);
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    FILE* f = _fdopen(fd, mode);
    if (!f) {
        _close(fd);
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    }
    return f;
}

// A read of a kept file by this process once its writer is closed: the
// kept file read from its start through a duplicate of the kept handle,
// which stays kept.  Null when `name` is not a file this process keeps or
// its writer is still open.
FILE* read_kept(const char* name, const char* mode) {
    kept_file k;
    if (!kept_take(name, &k)) return nullptr;
    FILE* f = nullptr;
    if (!k.writer && SetFilePointer(k.h, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER)
        f = file_over(k.h, FILE_GENERIC_READ, mode, _O_RDONLY);
    if (!kept_put(k)) CloseHandle(k.h);
    return f;
}

// True when h is a file on a disk; else h is closed and the last error is 5.
bool disk_file(HANDLE h) {
    if (GetFileType(h) == FILE_TYPE_DISK) return true;
    CloseHandle(h);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

// The runtime's fopen with the share mode above; a read mode takes disk
// files only.  The runtime refuses a directory by itself.  The 8-bit name is
// passed as it is (the ANSI code page's bytes).
FILE* w_fopen(const char* name, const char* mode) {
    if (!name || !mode || !*mode) {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool reading = mode[0] == 'r' && !std::strchr(mode, '+');
    FILE* f = _fsopen(name, mode, reading ? _SH_DENYWR : _SH_DENYRW);
    if (!f && reading && GetLastError() == ERROR_SHARING_VIOLATION) {
        FILE* own = read_kept(name, mode);
        if (own) return own;
        SetLastError(ERROR_SHARING_VIOLATION);
    }
    if (f && reading && GetFileType((HANDLE)_get_osfhandle(_fileno(f))) != FILE_TYPE_DISK) {
        std::fclose(f);
        errno = EACCES;
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return f;
}

// The temporary file: refused (5) when the name is a folder or a link, or
// names a file with a second name (emptying it would empty another file)
// or no disk file; 32 when another open holds it.  A leftover nobody holds
// is taken over and emptied only once it is held; one this process kept
// before (an edit whose remove failed) is let go first.
FILE* w_fopen_temp(const char* name) {
    if (!name) {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    kept_file old;
    if (kept_take(name, &old)) CloseHandle(old.h);
    DWORD a = GetFileAttributesA(name);
    if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        errno = EACCES;
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EACCES;
        return nullptr;
    }
    if (!disk_file(h)) {
        errno = EACCES;
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION bi;
    if (!GetFileInformationByHandle(h, &bi) || bi.nNumberOfLinks > 1 ||
        (bi.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(h);
        errno = EACCES;
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    FILE* f = nullptr;
    if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(h))
        f = file_over(h, 0, "wb", 0);
    if (f && !kept_put({h, id_from(bi), f})) {
        std::fclose(f);
        f = nullptr;
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    }
    if (!f) {
        DWORD err = GetLastError();
        CloseHandle(h);
        SetLastError(err);
        errno = EACCES;
    }
    return f;
}

// A kept file is deleted by its handle (it is this process's own, whoever
// may have its name); any other by the runtime's remove.
int w_remove(const char* name) {
    kept_file k;
    if (!kept_take(name, &k)) return std::remove(name);
    FILE_DISPOSITION_INFO gone = {TRUE};
    BOOL ok = SetFileInformationByHandle(k.h, FileDispositionInfo, &gone, sizeof gone);
    DWORD err = GetLastError();
    CloseHandle(k.h);
    if (ok) return 0;
    SetLastError(err);
    errno = EACCES;
    return -1;
}

// The finished temporary file takes the target's name by its kept handle:
// flushed to the disk, then renamed over the target, replacing it, while
// this process still holds it.  The target is opened alone first, so that a
// target another open holds is refused with 32 (the rename itself would say
// 5); a rename that still fails leaves the file kept, for the remove.
int replace_kept(HANDLE h, const char* target) {
    HANDLE t = CreateFileA(target, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (t == INVALID_HANDLE_VALUE) return 0;
    CloseHandle(t);
    std::wstring to = long_form(target);
    if (to.empty()) return 0;
    // The record ends in the name, whose length it gives in bytes.
    std::vector<unsigned char> buf(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t), 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = (DWORD)(to.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, to.c_str(), to.size() * sizeof(wchar_t));
    if (!FlushFileBuffers(h)) return 0;
    return SetFileInformationByHandle(h, FileRenameInfo, info, (DWORD)buf.size()) ? 1 : 0;
}

// The target's attributes are tested first: MoveFileExA replaces a read-only
// file on some systems and refuses it on others, and a reparse point (a
// link) is refused as POSIX refuses a symbolic link.  A kept temporary file
// is moved by its handle (above); a file this process does not keep, by
// MoveFileExA with MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH.
int w_replace(const char* tmp, const char* target) {
    if (!tmp || !target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD a = GetFileAttributesA(target);
    if (a == INVALID_FILE_ATTRIBUTES) return 0;
    if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    kept_file k;
    if (!kept_take(tmp, &k))
        return MoveFileExA(tmp, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 1 : 0;
    int replaced = 0;
    try {
        replaced = replace_kept(k.h, target);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (replaced) {
        CloseHandle(k.h);
        return 1;
    }
    DWORD err = GetLastError();
    if (!kept_put(k)) CloseHandle(k.h);
    SetLastError(err);
    return 0;
}

// ---- Files --------------------------------------------------------------------

// CreateFileW with the access and disposition of `how`, no sharing (but
// OS_OPEN_READ_SHARED shares reading), no security attributes,
// FILE_ATTRIBUTE_NORMAL and no template; a read takes disk files only.  The
// system's own error codes stand: 2 for a missing file, 3 for a missing
// directory on the way, 5 for a directory (opened without backup semantics),
// no access or a device to read, 32 when another open holds the file.
os_file w_openW(const char16_t* name, int how) {
    DWORD access, disposition, share = 0;
    switch (how) {
    case OS_OPEN_READ: access = GENERIC_READ; disposition = OPEN_EXISTING; break;
    case OS_OPEN_READ_SHARED: access = GENERIC_READ; disposition = OPEN_EXISTING; share = FILE_SHARE_READ; break;
    case OS_CREATE_WRITE: access = GENERIC_WRITE; disposition = CREATE_ALWAYS; break;
    case OS_OPEN_WRITE: access = GENERIC_WRITE; disposition = OPEN_ALWAYS; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
    if (!name) { SetLastError(ERROR_INVALID_PARAMETER); return nullptr; }
    HANDLE h = CreateFileW(wide(name), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE && access == GENERIC_READ && !disk_file(h)) return nullptr;
    return to_file(h);
}

// One ReadFile: a disk file delivers everything asked for up to its end, so
// a short count means the end of the file, and 0 bytes with success is the
// end itself.
int w_read(os_file f, void* buf, uint32_t n, uint32_t* got) {
    DWORD k = 0;
    if (got) *got = 0;
    if (refuse_null(f)) return 0;
    BOOL ok = ReadFile(to_handle(f), buf, n, &k, nullptr);
    if (got) *got = k;
    return ok ? 1 : 0;
}

// One WriteFile.  A full disk fails with ERROR_DISK_FULL; *put then holds
// what the system did write.
int w_write(os_file f, const void* buf, uint32_t n, uint32_t* put) {
    DWORD k = 0;
    if (put) *put = 0;
    if (refuse_null(f)) return 0;
    BOOL ok = WriteFile(to_handle(f), buf, n, &k, nullptr);
    if (put) *put = k;
    return ok ? 1 : 0;
}

// SetFilePointer with the low part and a pointer to the high part, so that
// the whole 64-bit distance reaches the system.  The low part of a valid
// position can be 0xFFFFFFFF, so a refusal is INVALID_SET_FILE_POINTER with
// a last error other than NO_ERROR; the last error is cleared first to make
// that test sound.  A target before the start is refused by the system
// (ERROR_NEGATIVE_SEEK) and leaves the file pointer where it was.
int w_seek(os_file f, int64_t dist, int origin, int64_t* newpos) {
    DWORD method;
    switch (origin) {
    case OS_SEEK_BEGIN: method = FILE_BEGIN; break;
    case OS_SEEK_CURRENT: method = FILE_CURRENT; break;
    case OS_SEEK_END: method = FILE_END; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
    if (refuse_null(f)) return 0;
    LONG lo = (LONG)(uint32_t)((uint64_t)dist & 0xFFFFFFFFu);
    LONG hi = (LONG)(uint32_t)((uint64_t)dist >> 32);
    SetLastError(NO_ERROR);
    DWORD r = SetFilePointer(to_handle(f), lo, &hi, method);
    if (r == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return 0;
    if (newpos) *newpos = (int64_t)join64((DWORD)hi, r);
    return 1;
}

// GetFileSizeEx: the size on disk, without moving the file pointer.
int w_size(os_file f, int64_t* size) {
    if (refuse_null(f)) return 0;
    LARGE_INTEGER v;
    if (!GetFileSizeEx(to_handle(f), &v)) return 0;
    if (size) *size = v.QuadPart;
    return 1;
}

int w_close(os_file f) {
    if (refuse_null(f)) return 0;
    return CloseHandle(to_handle(f)) ? 1 : 0;
}

uint32_t w_lasterror(void) { return GetLastError(); }

// The identity of what a name leads to (links followed, as a writer
// follows them), opened for its attributes only, so that a file another
// open holds, the text reader's input among them, can still be looked at.
int w_file_id(const char* name, os_fileid* out) { return name && id_of_name(name, 0, out) ? 1 : 0; }
int w_file_idW(const char16_t* name, os_fileid* out) {
    return name && id_of_open(CreateFileW(wide(name), 0, kShareAll, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr),
                              out)
               ? 1
               : 0;
}
int w_same_file(const char* a, const char* b) {
    os_fileid x, y;
    return w_file_id(a, &x) && w_file_id(b, &y) && x == y ? 1 : 0;
}

// The runtime's FILE calls.  A failed write, flush or close leaves the
// system's own code in GetLastError (the runtime's write is WriteFile).
size_t w_fread(void* buf, size_t size, size_t count, FILE* f) { return std::fread(buf, size, count, f); }
size_t w_fwrite(const void* buf, size_t size, size_t count, FILE* f) { return std::fwrite(buf, size, count, f); }
int w_fgetc(FILE* f) { return std::fgetc(f); }
int w_fputc(int c, FILE* f) { return std::fputc(c, f); }
int w_fseek64(FILE* f, int64_t offset, int origin) { return _fseeki64(f, offset, origin); }
int64_t w_ftell64(FILE* f) { return _ftelli64(f); }
int w_fflush(FILE* f) { return std::fflush(f); }
int w_fclose(FILE* f) {
    int r = std::fclose(f);
    kept_writer_closed(f);  // the address only: the FILE is gone
    return r;
}
int w_ferror(FILE* f) { return std::ferror(f) ? 1 : 0; }

int w_removeW(const char16_t* name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return DeleteFileW(wide(name)) ? 0 : -1;
}

// ---- Directory search and file times ---------------------------------------------

// The system's find record into ours, for both widths: the fields are the
// same, only the name's unit differs (names of MAX_PATH bytes or units).
template <class Data, class Out>
void fill_facts(const Data& d, Out* out) {
    out->attrib = d.dwFileAttributes;
    out->ctime = from_filetime(d.ftCreationTime);
    out->atime = from_filetime(d.ftLastAccessTime);
    out->wtime = from_filetime(d.ftLastWriteTime);
    out->size = join64(d.nFileSizeHigh, d.nFileSizeLow);
}

template <class Data, class Out>
void fill_find(const Data& d, Out* out) {
    if (!out) return;
    fill_facts(d, out);
    static_assert(sizeof(out->name) == sizeof(d.cFileName), "names of MAX_PATH units");
    std::memcpy(out->name, d.cFileName, sizeof(out->name));
    out->name[sizeof(out->name) / sizeof(out->name[0]) - 1] = 0;
}

}  // namespace

// A search as the table hands it out: the system's handle, and whether the
// wide service runs underneath it: a wide search, or an 8-bit one whose
// pattern was too long for the A service, whose entries the 8-bit find-next
// then converts.
struct os_search_s {
    HANDLE h;
    bool wide;
};

namespace {

// The A services convert an 8-bit name into a buffer of MAX_PATH units and
// refuse a longer one (ERROR_FILENAME_EXCED_RANGE, 206), whatever the
// length the wide services would take.  A name shorter than MAX_PATH goes to
// the A service as it always did; a longer one, or a relative one whose full
// path the A service finds too long, is taken to the wide service in its
// long form.
bool fits_ansi(const char* name) { return std::strlen(name) < MAX_PATH; }

// A wide entry in the 8-bit record, its name in the ANSI code page with '?'
// for a character the code page lacks, as the A service gives it.  false
// (and nothing written) for a name of more than the record's 259 bytes,
// which no 8-bit name could reach: the search passes over it.
bool fill_find_ansi(const WIN32_FIND_DATAW& w, os_findA* out) {
    char name[sizeof out->name];
    if (!WideCharToMultiByte(CP_ACP, 0, w.cFileName, -1, name, sizeof name, nullptr, nullptr)) return false;
    if (!out) return true;
    fill_facts(w, out);
    std::memcpy(out->name, name, sizeof name);
    return true;
}

// FindNextFileW until an entry fits the 8-bit record; 0 at the end
// (ERROR_NO_MORE_FILES) or on failure, with the system's error.
int next_wide_as_ansi(HANDLE h, os_findA* out) {
    WIN32_FIND_DATAW d;
    while (FindNextFileW(h, &d))
        if (fill_find_ansi(d, out)) return 1;
    return 0;
}

// The search record for a handle the system gave, or null (the handle
// closed) when there is no memory for it.
os_search keep_search(HANDLE h, bool wide_underneath) {
    os_search s = new (std::nothrow) os_search_s{h, wide_underneath};
    if (!s) {
        FindClose(h);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return s;
}

// An 8-bit pattern searched by the wide service under its long form.  The
// first entry that fits the record starts the search; when none does, it is
// null with ERROR_FILE_NOT_FOUND, as for a pattern that matches nothing.
os_search find_first_long(const char* pattern, os_findA* out) {
    std::wstring w = long_form(pattern);
    if (w.empty()) return nullptr;
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW(w.c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    if (!fill_find_ansi(d, out) && !next_wide_as_ansi(h, out)) {
        FindClose(h);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return keep_search(h, true);
}

// FindFirstFileA/W: null when nothing matches (last error 2, or 3 when the
// directory itself is missing).  Entries come in the order the file system
// keeps them, "." and ".." included where the pattern matches them.  An
// 8-bit pattern too long for the A service is searched as find_first_long
// says.
os_search w_findfirstA(const char* pattern, os_findA* out) {
    if (!pattern) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!fits_ansi(pattern)) return find_first_long(pattern, out);
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA(pattern, &d);
    if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILENAME_EXCED_RANGE) return find_first_long(pattern, out);
        return nullptr;
    }
    fill_find(d, out);
    return keep_search(h, false);
}

os_search w_findfirstW(const char16_t* pattern, os_findW* out) {
    if (!pattern) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW(wide(pattern), &d);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    fill_find(d, out);
    return keep_search(h, true);
}

// 1 with the next entry; 0 at the end (ERROR_NO_MORE_FILES) or on failure.
int w_findnextA(os_search s, os_findA* out) {
    if (refuse_null(s)) return 0;
    if (s->wide) return next_wide_as_ansi(s->h, out);
    WIN32_FIND_DATAA d;
    if (!FindNextFileA(s->h, &d)) return 0;
    fill_find(d, out);
    return 1;
}

int w_findnextW(os_search s, os_findW* out) {
    if (refuse_null(s)) return 0;
    WIN32_FIND_DATAW d;
    if (!FindNextFileW(s->h, &d)) return 0;
    fill_find(d, out);
    return 1;
}

void w_findclose(os_search s) {
    if (!s) return;
    FindClose(s->h);
    delete s;
}

// GetFileAttributesA takes no pattern: a name with '*' or '?' is an invalid
// name there, so it is reported as not found (0).  A name too long for the A
// service is looked at by GetFileAttributesW in its long form.
DWORD attributes_long(const char* name) {
    std::wstring w = long_form(name);
    return w.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(w.c_str());
}

int w_attributesA(const char* name, uint32_t* attrib) {
    if (!name || !attrib) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD a = fits_ansi(name) ? GetFileAttributesA(name) : attributes_long(name);
    if (a == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILENAME_EXCED_RANGE && fits_ansi(name))
        a = attributes_long(name);
    if (a == INVALID_FILE_ATTRIBUTES) return 0;
    *attrib = (uint32_t)a;
    return 1;
}

void from_systemtime(const SYSTEMTIME& t, os_systime* out) {
    out->year = t.wYear;
    out->month = t.wMonth;
    out->weekday = t.wDayOfWeek;
    out->day = t.wDay;
    out->hour = t.wHour;
    out->minute = t.wMinute;
    out->second = t.wSecond;
    out->ms = t.wMilliseconds;
}

SYSTEMTIME to_systemtime(const os_systime& t) {
    SYSTEMTIME s;
    s.wYear = t.year;
    s.wMonth = t.month;
    s.wDayOfWeek = t.weekday;
    s.wDay = t.day;
    s.wHour = t.hour;
    s.wMinute = t.minute;
    s.wSecond = t.second;
    s.wMilliseconds = t.ms;
    return s;
}

// FileTimeToSystemTime: refuses file times with the top bit set.
int w_filetime_to_systime(uint64_t ft, os_systime* out) {
    FILETIME t = to_filetime(ft);
    SYSTEMTIME s;
    if (!out || !FileTimeToSystemTime(&t, &s)) return 0;
    from_systemtime(s, out);
    return 1;
}

// SystemTimeToTzSpecificLocalTime with a null time zone: the zone in force,
// with its daylight-saving rule for that date.
int w_systime_to_local(const os_systime* utc, os_systime* local) {
    if (!utc || !local) { SetLastError(ERROR_INVALID_PARAMETER); return 0; }
    SYSTEMTIME u = to_systemtime(*utc), l;
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &u, &l)) return 0;
    from_systemtime(l, local);
    return 1;
}

// ---- Console input ----------------------------------------------------------------

// Ctrl-C.  A console in its normal (processed) input mode never delivers
// Ctrl-C as a key: it raises a control event, whose default handler ends the
// process at once, in the middle of a frame, with the movie cut short.  So
// os_init installs a handler that takes the first Ctrl-C and leaves it here
// for console_event, which reports it as the key 3 (what the console gives
// in raw mode), and the frame loops stop through their normal path.  A
// second Ctrl-C while the first is still waiting (nothing is polling: the
// program is busy outside a frame loop, or hangs) is left to the default
// handler, so the user can always end the program by pressing it again.
// Ctrl-Break and the close and shutdown events keep their default handling.
// The handler runs on a thread of its own, hence the interlocked flag.
volatile LONG g_ctrl_c_waiting = 0;

BOOL WINAPI on_console_ctrl(DWORD event) {
    if (event != CTRL_C_EVENT) return FALSE;
    if (InterlockedExchange(&g_ctrl_c_waiting, 1) != 0) return FALSE;
    return TRUE;
}

void w_pump_messages(void) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// At most one console input event: peek first, so that an empty queue never
// blocks, then read exactly one record of whatever kind.  Standard input that
// is a file or a pipe is no console: PeekConsoleInputA refuses it and
// nothing is read from it.
int w_console_event(int* key) {
    if (InterlockedExchange(&g_ctrl_c_waiting, 0) != 0) {
        if (key) *key = 3;
        return 1;
    }
    static platform_detail::console_look look;
    if (!look.due()) return 0;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    INPUT_RECORD rec;
    DWORD n = 0;
    bool waiting = in != INVALID_HANDLE_VALUE && in != nullptr && PeekConsoleInputA(in, &rec, 1, &n) && n != 0;
    look.found(waiting);
    if (!waiting) return 0;
    n = 0;
    if (!ReadConsoleInputA(in, &rec, 1, &n) || n == 0) return 0;
    int k = 0;
    if (rec.EventType == KEY_EVENT && rec.Event.KeyEvent.bKeyDown && rec.Event.KeyEvent.uChar.AsciiChar != 0)
        k = (int)(signed char)rec.Event.KeyEvent.uChar.AsciiChar;
    if (key) *key = k;
    return 1;
}

// ---- Locale and version -----------------------------------------------------------

uint32_t w_console_cp(void) { return GetConsoleCP(); }
uint32_t w_console_output_cp(void) { return GetConsoleOutputCP(); }
uint16_t w_user_lang(void) { return GetUserDefaultLangID(); }
int w_is_dbcs_lead(uint8_t c) { return IsDBCSLeadByte(c) ? 1 : 0; }

uint32_t w_get_version(void) { return GetVersion(); }

// "RtlGetVersion" from "ntdll.dll", looked up at run time: GetVersion lies to
// programs without a compatibility manifest, RtlGetVersion does not.  The
// module must already be mapped (it always is in a Windows process); the
// extra LoadLibraryExA reference keeps it while the function runs and is
// given back with FreeLibrary on every path.
typedef LONG(WINAPI* rtl_get_version_fn)(OSVERSIONINFOW*);

int w_rtl_get_version(os_osversion* out, int32_t* status) {
    if (!GetModuleHandleA("ntdll.dll")) return 0;
    HMODULE mod = LoadLibraryExA("ntdll.dll", nullptr, 0);
    if (!mod) return 0;
    FARPROC p = GetProcAddress(mod, "RtlGetVersion");
    if (!p) {
        FreeLibrary(mod);
        return 0;
    }
    // Through void (*)(void), the one function type that converts to any
    // other without a warning.
    auto fn = reinterpret_cast<rtl_get_version_fn>(reinterpret_cast<void (*)(void)>(p));
    OSVERSIONINFOW vi;
    std::memset(&vi, 0, sizeof vi);
    vi.dwOSVersionInfoSize = 276;
    LONG st = fn(&vi);
    FreeLibrary(mod);
    if (status) *status = (int32_t)st;
    if (out) {
        out->major = vi.dwMajorVersion;
        out->minor = vi.dwMinorVersion;
        out->build = vi.dwBuildNumber;
    }
    return 1;
}

// Windows is the system itself: there is no other host to name.
const char* w_host_system(void) { return nullptr; }

// ---- Process ----------------------------------------------------------------------

const char* w_command_lineA(void) { return GetCommandLineA(); }
const char16_t* w_command_lineW(void) { return reinterpret_cast<const char16_t*>(GetCommandLineW()); }

// GetCurrentDirectoryA/W answer the needed size (with its 0) when the buffer
// is too small, which is never below cap; that is a failure here, and the
// buffer is then left empty so that a caller that ignores the 0 still holds
// no half-written path.
uint32_t w_current_dirA(uint32_t cap, char* buf) {
    if (!buf || cap == 0) return 0;
    DWORD r = GetCurrentDirectoryA(cap, buf);
    if (r == 0 || r >= cap) {
        buf[0] = 0;
        return 0;
    }
    return r;
}

uint32_t w_current_dirW(uint32_t cap, char16_t* buf) {
    if (!buf || cap == 0) return 0;
    DWORD r = GetCurrentDirectoryW(cap, reinterpret_cast<wchar_t*>(buf));
    if (r == 0 || r >= cap) {
        buf[0] = 0;
        return 0;
    }
    return r;
}

void w_sleep_ms(uint32_t ms) { Sleep(ms); }

// The performance counter: GetTickCount64 moves in steps of about 16 ms.
uint64_t w_tick_ms(void) {
    static LARGE_INTEGER freq = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return (uint64_t)(c.QuadPart / freq.QuadPart) * 1000u + (uint64_t)(c.QuadPart % freq.QuadPart) * 1000u / (uint64_t)freq.QuadPart;
}

// Every active processor of every processor group: GetSystemInfo would
// count only the group the process started in.
int w_cpu_count(void) {
    DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (n == 0) {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        n = si.dwNumberOfProcessors;
    }
    return n > 0 ? (n < 4096 ? (int)n : 4096) : 1;
}

// Nothing to change: the CRT's malloc is one heap for every thread, and it
// gives blocks past its VirtualAlloc threshold (about a megabyte on x64)
// back when they are freed.
void w_heap_shared(void) {}

// No owner window.  Without a desktop (a service, or wine with no display)
// the system returns at once.
int w_message_boxA(const char* text, const char* caption, uint32_t style) {
    return MessageBoxA(nullptr, text, caption, style);
}

int w_message_boxW(const char16_t* text, const char16_t* caption, uint32_t style) {
    return MessageBoxW(nullptr, wide(text), wide(caption), style);
}

// ---- The table ----------------------------------------------------------------------

// constexpr, so that both tables below are filled before any code runs (a
// static constructor elsewhere may already call g_os).
constexpr os_api kNative = {
    .openW = w_openW,
    .read = w_read,
    .write = w_write,
    .seek = w_seek,
    .size = w_size,
    .close = w_close,
    .lasterror = w_lasterror,
    .fopen = w_fopen,
    .remove = w_remove,
    .same_file = w_same_file,
    .file_id = w_file_id,
    .file_idW = w_file_idW,
    .replace = w_replace,
    .fopen_temp = w_fopen_temp,
    .fread = w_fread,
    .fwrite = w_fwrite,
    .fgetc = w_fgetc,
    .fputc = w_fputc,
    .fseek64 = w_fseek64,
    .ftell64 = w_ftell64,
    .fflush = w_fflush,
    .fclose = w_fclose,
    .removeW = w_removeW,
    .findfirstA = w_findfirstA,
    .findnextA = w_findnextA,
    .findfirstW = w_findfirstW,
    .findnextW = w_findnextW,
    .findclose = w_findclose,
    .attributesA = w_attributesA,
    .filetime_to_systime = w_filetime_to_systime,
    .systime_to_local = w_systime_to_local,
    .pump_messages = w_pump_messages,
    .console_event = w_console_event,
    .console_cp = w_console_cp,
    .console_output_cp = w_console_output_cp,
    .user_lang = w_user_lang,
    .is_dbcs_lead = w_is_dbcs_lead,
    .get_version = w_get_version,
    .rtl_get_version = w_rtl_get_version,
    .host_system = w_host_system,
    .command_lineA = w_command_lineA,
    .command_lineW = w_command_lineW,
    .current_dirA = w_current_dirA,
    .current_dirW = w_current_dirW,
    .sleep_ms = w_sleep_ms,
    .tick_ms = w_tick_ms,
    .cpu_count = w_cpu_count,
    .heap_shared = w_heap_shared,
    .message_boxA = w_message_boxA,
    .message_boxW = w_message_boxW,
    // File dialogs (win32_dialog.cpp).
    .open_dialogW = platform_detail::native_open_dialogW,
    .open_dialogA = platform_detail::native_open_dialogA,
    .save_dialogA = platform_detail::native_save_dialogA,
    .dialog_error = platform_detail::native_dialog_error,
    .ask_yes_no = platform_detail::native_ask_yes_no,
    .ferror = w_ferror,
};

}  // namespace

const os_api os_native = kNative;
os_api g_os = kNative;

// ---- Start-up -----------------------------------------------------------------------

// The mingw runtime would expand wildcards in the arguments before main
// ("*.png" becoming the folder's file names); a Windows program gets its
// arguments as they were typed, so the expansion is turned off here, where
// every program links it.
extern "C" {
int _CRT_glob = 0;
}

// Windows keeps the command line itself (GetCommandLineA/W), so there is
// nothing to record; the console gets the Ctrl-C handler described above,
// once however often this is called.
char** os_init(int argc, char** argv) {
    (void)argc;
    static bool handler_set = false;
    if (!handler_set) handler_set = SetConsoleCtrlHandler(on_console_ctrl, TRUE) != 0;
    return argv;
}

#endif  // _WIN32
