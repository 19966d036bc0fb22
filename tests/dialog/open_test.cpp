// Open dialogs: the record handed to the system for every kind and initial
// path, the title rule, the result, and the failure report.
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialog/dialog.h"
#include "fake_dialogs.h"
#include "platform/platform.h"
#include "testutil.h"

using dialogtest::FakeDialogs;
using dialogtest::Seen;
using dialogtest::units;

namespace {

// ---- Expected filter lists ---------------------------------------------------

const std::vector<std::string> kScript = {
    "Script Files  (*.txt;*.ini;*.qel)", "*.TXT;*.INI;*.QEL",
    "Text Files  (*.txt)", "*.TXT",
    "INI Files  (*.ini)", "*.INI",
};
// Each filter entry is a description followed by its upper-case pattern list. The image group's
// first pair combines every image pattern, and one pair per format follows it.
const std::vector<std::string> kImage = {
    "Image Files  (*.bmp;*.gif;*.avi;*.png;*.psd;*.jpg;*.jpe)", "*.BMP;*.GIF;*.AVI;*.PNG;*.PSD;*.JPG;*.JPE",
    "BMP Files  (*.bmp)", "*.BMP",
    "PNG Files  (*.png)", "*.PNG",
    "PSD Files  (*.psd)", "*.PSD",
    "JPEG Files  (*.jpg;*.jpe)", "*.JPG;*.JPE",
    "GIF Files  (*.gif)", "*.GIF",
    "AVI Files  (*.avi)", "*.AVI",
};
// Indexed by the group character minus '4' in list_of, so "4" picks the VMD pair and "8" picks the
// BVH pair.
const std::vector<std::string> kOwn[] = {
    {"MMD Motion File  (*.vmd)", "*.VMD"},
    {"VRM Model File  (*.vrm)", "*.VRM"},
    {"MMD Model File  (*.pmx)", "*.PMX"},
    {"VRM-Animation File  (*.vrma)", "*.VRMA"},
    {"BVH Motion File  (*.bvh)", "*.BVH"},
};
// Every groups string in kKinds ends with 'C', so every expected list finishes with this pair.
const std::vector<std::string> kClosing = {"All Files  (*.*)", "*.*"};

// The list as the system receives it: each string with its NUL, then the
// NUL that ends the list (the builder stores one more, checked apart).
std::u16string list_of(const std::string& groups) {
    std::u16string out;
    for (char g : groups) {
        // The characters '4' to '8' select a kOwn entry by offset from '4'.
        const std::vector<std::string>* v = g == 'S' ? &kScript : g == 'I' ? &kImage : g == 'C' ? &kClosing : &kOwn[g - '4'];
        // Each string is widened by units and followed by its own NUL, so a description and its
        // pattern stay two separate strings.
        for (const auto& s : *v) out += units(s) + u'\0';
    }
    // For "4C" the result is four NUL-ended strings (the VMD pair, then the All Files pair) and
    // one more NUL.
    return out + u'\0';
}

// ---- Kinds ---------------------------------------------------------------------

struct KindRow {
    // The value passed as the kind argument. The rows deliberately include values outside 1 to 8.
    int kind;
    // Becomes part of each test's name through case_name, so it must be unique within the table.
    const char* name;
    const char* groups;   // S script, I image, 4-8 own pair, C closing
    // The title expected when the caller gives none.
    const char* title;
    const char* def_ext;  // without a matching extension; null for none
};

// In these rows, kinds -3, -2 and -1 expect what kinds 1, 2 and 3 expect. INT_MIN, 0, 9 and 13
// expect only the closing pair. 9, 13 and INT_MAX keep a title without their own filter group.
const KindRow kKinds[] = {
    {INT_MIN, "IntMin", "C", "Open File", nullptr},
    {-3, "Minus3", "IC", "Open Image File", "bmp"},
    {-2, "Minus2", "SC", "Open Script File", "txt"},
    {-1, "Minus1", "SIC", "Open Source File", nullptr},
    {0, "Any", "C", "Open File", nullptr},
    {1, "Image", "IC", "Open Image File", "bmp"},
    {2, "Script", "SC", "Open Script File", "txt"},
    {3, "Source", "SIC", "Open Source File", nullptr},
    {4, "Vmd", "4C", "Open MMD Motion File", "vmd"},
    {5, "Vrm", "5C", "Open VRM Model File", "vrm"},
    {6, "Pmx", "6C", "Open MMD Model File", "pmx"},
    {7, "Vrma", "7C", "Open VRM-Animation File", "vrma"},
    {8, "Bvh", "8C", "Open BVH Motion File", "bvh"},
    {9, "Nine", "C", "Open Image File", "bmp"},
    {13, "Thirteen", "C", "Open Image File", "bmp"},
    {INT_MAX, "IntMax", "C", "Open Source File", nullptr},
};

// ---- Initial paths ----------------------------------------------------------------

struct Pre {
    // The filter index the record must carry when the path's extension matches. It is 0 when
    // nothing matches.
    uint32_t index;
    const char* def_ext;  // "-": the kind's default without a match
};
// No match: index 0, with the default extension taken from the kind's row.
constexpr Pre D = {0, "-"};

struct PathRow {
    const char* name = "";
    std::string path;                 // bytes of the 8-bit path
    std::u16string wpath;             // the 16-bit path
    const char* dir = nullptr;        // null: no initial directory
    std::string file;                 // the file box
    // pre[i] holds the expectation for kind i+1. expect_record reads it only for kinds 1 to 8.
    Pre pre[8] = {};                  // kinds 1 to 8
    std::u16string wdir, wfile;       // 16-bit expectations when not the widened bytes
    // When set, the 8-bit test installs cp932_lead so the path's two-byte character is recognised.
    bool cp932 = false;
};

// A run of n 'd' characters. "C:\\" + ds(249) + "\\v.vrma" is 3 + 249 + 7 = 259 bytes.
std::string ds(int n) { return std::string((size_t)n, 'd'); }

// wpath is the byte-for-byte widening of path. Rows whose 16-bit form differs overwrite wpath,
// wdir or wfile afterwards.
PathRow row(const char* name, std::string path, const char* dir, std::string file, std::initializer_list<Pre> pre) {
    PathRow r;
    r.name = name;
    r.path = std::move(path);
    r.wpath = units(r.path);
    r.dir = dir;
    r.file = std::move(file);
    // Every row supplies exactly eight entries, one per kind 1 to 8.
    std::copy(pre.begin(), pre.end(), r.pre);
    return r;
}

std::vector<PathRow> path_rows() {
    std::vector<PathRow> v = {
        row("PicsPng", "C:\\pics\\a.png", "C:\\pics", "a.png", {{3, "png"}, D, {6, "png"}, D, D, D, D, D}),
        row("DriveRootVmd", "D:\\m.VMD", "D:\\", "m.VMD", {D, D, D, {1, "vmd"}, D, D, D, D}),
        row("BareTxt", "a.txt", nullptr, "a.txt", {D, {2, "txt"}, {2, "txt"}, D, D, D, D, D}),
        row("DotInFolder", "C:\\old.bmp\\photo", "C:\\old.bmp", "photo", {{2, "bmp"}, D, {5, "bmp"}, D, D, D, D, D}),
        row("DriveRoot", "C:\\", "C:\\", "", {D, D, D, D, D, D, D, D}),
        row("Empty", "", nullptr, "", {D, D, D, D, D, D, D, D}),
        row("Jpeg", "C:\\p\\x.jpeg", "C:\\p", "x.jpeg", {D, D, D, D, D, D, D, D}),
        row("Jpe", "C:\\p\\x.jpe", "C:\\p", "x.jpe", {D, D, D, D, D, D, D, D}),
        row("IniUpper", "C:\\cfg\\A.INI", "C:\\cfg", "A.INI", {D, {3, "ini"}, {3, "ini"}, D, D, D, D, D}),
        row("GifInSource", "C:\\g\\x.gif", "C:\\g", "x.gif", {{6, "gif"}, D, {9, "gif"}, D, D, D, D, D}),
        // ".VRM" is a prefix of ".vrma": kind 5 takes it too.
        row("Longest259Vrma", "C:\\" + ds(249) + "\\v.vrma", nullptr, "v.vrma", {D, D, D, D, {1, "vrm"}, D, {1, "vrma"}, D}),
        row("PmxBvh", "E:\\q\\r.pmx.bvh", "E:\\q", "r.pmx.bvh", {D, D, D, D, D, D, D, {1, "bvh"}}),
    };
#if defined(_WIN32)
    // '/' is no separator of the directory there, but it ends the name.
    v.push_back(row("ForwardSlashes", "C:/x/a.txt", nullptr, "a.txt", {D, {2, "txt"}, {2, "txt"}, D, D, D, D, D}));
#else
    // Outside Windows, '/' also splits off the directory, so a directory is expected here.
    v.push_back(row("ForwardSlashes", "C:/x/a.txt", "C:/x", "a.txt", {D, {2, "txt"}, {2, "txt"}, D, D, D, D, D}));
    v.push_back(row("PosixAbsolute", "/home/u/a.png", "/home/u", "a.png", {{3, "png"}, D, {6, "png"}, D, D, D, D, D}));
#endif
    // A folder named in Japanese whose second byte in code page 932 is 0x5C.
    PathRow k = row("Cp932Folder", "C:\\\x95\x5C\\a.png", "C:\\\x95\x5C", "a.png", {{3, "png"}, D, {6, "png"}, D, D, D, D, D});
    // The two bytes form one character, so the 16-bit path holds a single unit where the 8-bit
    // path holds two bytes.
    k.wpath = u"C:\\\u8868\\a.png";
    // The expected directory keeps the whole character: the 0x5C trail byte must not be taken as
    // the separator.
    k.wdir = u"C:\\\u8868";
    k.cp932 = true;
    v.push_back(k);
    return v;
}

// The directory expected for Longest259Vrma. That row's dir field is null, and expect_record
// substitutes this value.
const std::string kLongDir = "C:\\" + ds(249);

struct Case {
    KindRow kind;
    PathRow path;
};

// The cross product: every path row is paired with each of the sixteen kinds.
std::vector<Case> cases() {
    std::vector<Case> v;
    for (const auto& p : path_rows())
        for (const auto& k : kKinds) v.push_back({k, p});
    return v;
}

// Lead-byte ranges for code page 932. 0x95 falls in the first range, so the 0x5C that follows it
// is read as a trail byte.
int cp932_lead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

class OpenRecord : public testing::TestWithParam<Case> {};

// The record of one call against the case's expectations.
void expect_record(const Seen& s, const Case& c, bool wide) {
    const KindRow& k = c.kind;
    const PathRow& p = c.path;
    // The list is compared up to and including its closing NUL. The builder's extra NUL is checked
    // separately on the next line.
    EXPECT_EQ(s.filter, list_of(k.groups));
    EXPECT_TRUE(s.filter_tail_zero) << "two NULs follow the last pattern's NUL";
    EXPECT_EQ(s.title, units(k.title));
    EXPECT_EQ(s.flags, 0x1800u);
    // 260 units, matching the 260-element output buffers the tests pass.
    EXPECT_EQ(s.max_file, 260u);
    EXPECT_EQ(s.file_offset, 0);
    EXPECT_EQ(s.file_extension, 0);

    // A row's 16-bit override is used only for the wide call. Otherwise the 8-bit expectation is
    // widened.
    std::u16string file = wide && !p.wfile.empty() ? p.wfile : units(p.file);
    EXPECT_EQ(s.file, file);
    const char* dir8 = std::string(p.name) == "Longest259Vrma" ? kLongDir.c_str() : p.dir;
    // A null directory means the record must carry no directory at all, not an empty one.
    if (!dir8) {
        EXPECT_FALSE(s.dir.has_value());
    } else {
        std::u16string dir = wide && !p.wdir.empty() ? p.wdir : units(dir8);
        ASSERT_TRUE(s.dir.has_value());
        EXPECT_EQ(*s.dir, dir);
    }

    // Example: kind 3 with PicsPng reads pre[2] = {6, "png"}, giving index 6 and default "png".
    // Kind 2 reads D, giving index 0 and its own "txt".
    Pre pre = k.kind >= 1 && k.kind <= 8 ? p.pre[k.kind - 1] : D;
    // In Longest259Vrma, kind 5 expects "vrm" because ".VRM" matches the start of ".vrma".
    const char* ext = std::strcmp(pre.def_ext, "-") == 0 ? k.def_ext : pre.def_ext;
    EXPECT_EQ(s.index, pre.index);
    if (ext) {
        ASSERT_TRUE(s.def_ext.has_value());
        EXPECT_EQ(*s.def_ext, units(ext));
    } else {
        // GoogleTest evaluates the streamed message only on failure, so the dereference runs only
        // when a default is present.
        EXPECT_FALSE(s.def_ext.has_value()) << "default " << std::string(s.def_ext->begin(), s.def_ext->end());
    }
}

TEST_P(OpenRecord, EightBit) {
    const Case& c = GetParam();
    FakeDialogs fake;
    // The lead-byte hook is installed only for the code page 932 row.
    if (c.path.cp932) g_os.is_dbcs_lead = cp932_lead;
    testing::internal::CaptureStdout();
    // With no answer queued on the fake, the call is expected to return -1.
    EXPECT_EQ(fopendlg(nullptr, c.kind.kind, c.path.path.c_str()), -1);
    testing::internal::GetCapturedStdout();
    // Exactly one dialog call must reach the system. 'A' marks the 8-bit entry point.
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].which, 'A');
    expect_record(fake.calls[0], c, false);
}

TEST_P(OpenRecord, SixteenBit) {
    const Case& c = GetParam();
    FakeDialogs fake;
    testing::internal::CaptureStdout();
    // The 16-bit call needs no lead-byte hook because the path is already in code units.
    EXPECT_EQ(fopendlgW(nullptr, c.kind.kind, c.path.wpath.c_str()), -1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].which, 'W');
    expect_record(fake.calls[0], c, true);
}

// A case's name, for the test's name and for GoogleTest's listing of it.
std::string case_name(const Case& c) { return std::string(c.path.name) + "_" + c.kind.name; }
// Found by GoogleTest through argument-dependent lookup, so failure listings show names like
// PicsPng_Vmd instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << case_name(c); }

// Test names join the path row's name and the kind row's name with '_'.
INSTANTIATE_TEST_SUITE_P(KindsAndPaths, OpenRecord, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return case_name(i.param); });

// ---- Title, result ---------------------------------------------------------------

TEST(OpenDialog, CallerTitleWhenGivenElseTheKinds) {
    FakeDialogs fake;
    testing::internal::CaptureStdout();
    fopendlgt(nullptr, 1, "a.png", "Pick a frame");
    // An empty title falls back to the kind's title, exactly as a null title does on the next
    // line.
    fopendlgt(nullptr, 1, "a.png", "");
    fopendlgt(nullptr, 1, "a.png", nullptr);
    fopendlgtW(nullptr, 4, u"a.vmd", u"\u52d5\u304d");
    fopendlgtW(nullptr, 4, u"a.vmd", u"");
    fopendlgtW(nullptr, 4, u"a.vmd", nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(fake.calls.size(), 6u);
    EXPECT_EQ(fake.calls[0].title, u"Pick a frame");
    EXPECT_EQ(fake.calls[1].title, u"Open Image File");
    EXPECT_EQ(fake.calls[2].title, u"Open Image File");
    EXPECT_EQ(fake.calls[3].title, u"\u52d5\u304d");
    EXPECT_EQ(fake.calls[4].title, u"Open MMD Motion File");
    EXPECT_EQ(fake.calls[5].title, u"Open MMD Motion File");
}

TEST(OpenDialog, ChosenPathIsCopiedWithNothingPrinted) {
    FakeDialogs fake;
    // The three answers are queued in the order of the three calls below.
    fake.answer(std::string("C:\\pics\\b.png"), 3);
    fake.answer(u"C:\\\u8868\\b.png", 3);
    fake.answer(std::string("C:\\x"), 1);
    char out[260];
    char16_t wout[260];
    testing::internal::CaptureStdout();
    EXPECT_EQ(fopendlg(out, 1, "C:\\pics\\a.png"), 0);
    EXPECT_EQ(fopendlgtW(wout, 1, u"C:\\pics\\a.png", u"t"), 0);
    // With a null output buffer, the chosen path is consumed but not copied, and the result is
    // still 0.
    EXPECT_EQ(fopendlg(nullptr, 1, "C:\\pics\\a.png"), 0);  // nothing copied, still 0
    // A successful choice prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_STREQ(out, "C:\\pics\\b.png");
    EXPECT_EQ(std::u16string(wout), u"C:\\\u8868\\b.png");
}

// ---- The failure report ------------------------------------------------------------

struct ReportRow {
    uint32_t code;
    const char* name;  // null: no name line
};

// Code 0 is the cancel case. Code 0x000C expects the failure line but no name line.
const ReportRow kReports[] = {
    {0x0000, nullptr},
    {0xFFFF, "CDERR_DIALOGFAILURE"},
    {0x0001, "CDERR_STRUCTSIZE"},
    {0x0002, "CDERR_INITIALIZATION"},
    {0x0003, "CDERR_NOTEMPLATE"},
    {0x0004, "CDERR_NOHINSTANCE"},
    {0x0005, "CDERR_LOADSTRFAILURE"},
    {0x0006, "CDERR_FINDRESFAILURE"},
    {0x0007, "CDERR_LOADRESFAILURE"},
    {0x0008, "CDERR_LOCKRESFAILURE"},
    {0x0009, "CDERR_MEMALLOCFAILURE"},
    {0x000A, "CDERR_MEMLOCKFAILURE"},
    {0x000B, "CDERR_NOHOOK"},
    {0x000C, nullptr},  // CDERR_REGISTERMSGFAIL has no line
    {0x3001, "FNERR_SUBCLASSFAILURE"},
    {0x3002, "FNERR_INVALIDFILENAME"},
    {0x3003, "FNERR_BUFFERTOOSMALL"},
};

class Report : public testing::TestWithParam<ReportRow> {};

// Four upper-case hex digits: 0x3002 gives "3002" and 0xFFFF gives "FFFF".
std::string hex4(uint32_t v) {
    char b[8];
    snprintf(b, sizeof b, "%04X", (unsigned)v);
    return b;
}

TEST_P(Report, OpenDialogsPrintTheReasonAndLeaveOutAlone) {
    const ReportRow& r = GetParam();
    // For 0x3002 this is "\nFailed Opening File-Open Dialog Box: 0000
    // (stat=3002).\nFNERR_INVALIDFILENAME.\n". For 0 it is "\nCanceled File-Open Dialog Box.
    // (stat=0000).\n".
    std::string want = std::string(r.code == 0 ? "\nCanceled File-Open Dialog Box. " : "\nFailed Opening File-Open Dialog Box: 0000 ") +
                       "(stat=" + hex4(r.code) + ").\n" + (r.name ? std::string(r.name) + ".\n" : "");
    FakeDialogs fake;
    // One queued failure for each of the two calls below.
    fake.fail(r.code);
    fake.fail(r.code);
    char out[260];
    // Pre-filling with '#' lets the loops at the end prove that a failed call writes nothing.
    memset(out, '#', sizeof out);
    char16_t wout[260];
    std::fill(std::begin(wout), std::end(wout), u'#');
    testing::internal::CaptureStdout();
    EXPECT_EQ(fopendlg(out, 1, "C:\\pics\\a.png"), -1);
    std::string a = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_EQ(fopendlgtW(wout, 2, u"a.txt", u"T"), -1);
    std::string w = testing::internal::GetCapturedStdout();
    EXPECT_EQ(a, want);
    EXPECT_EQ(w, want);
    for (char c : out) ASSERT_EQ(c, '#');
    for (char16_t c : wout) ASSERT_EQ(c, u'#');
}

TEST_P(Report, SaveDialogPrintsTheReasonAfterItsTrace) {
    const ReportRow& r = GetParam();
    // Kind 0 with this path leads the save dialog to print this filter line before the report.
    std::string want = "Initial Filter: 1 (as typed).\n\nFailed Opening File-Save Dialog Box: 0000 (stat=" + hex4(r.code) + ").\n" +
                       (r.name ? std::string(r.name) + ".\n" : "");
    FakeDialogs fake;
    fake.fail(r.code);
    char out[265];
    memset(out, '#', sizeof out);
    testing::internal::CaptureStdout();
    EXPECT_EQ(fsavedlg(out, 0, "C:\\d\\n.txt"), -1);
    std::string got = testing::internal::GetCapturedStdout();
    // Output before "Initial Filter:" is ignored, so only the filter line and the report are
    // compared.
    size_t at = got.find("Initial Filter:");
    ASSERT_NE(at, std::string::npos) << got;
    EXPECT_EQ(got.substr(at), want);
    for (char c : out) ASSERT_EQ(c, '#');
}

void PrintTo(const ReportRow& r, std::ostream* os) { *os << "Code" << hex4(r.code); }

// Test names are "Code" plus the four hex digits, such as Code3002.
INSTANTIATE_TEST_SUITE_P(EveryCode, Report, testing::ValuesIn(kReports),
                         [](const testing::TestParamInfo<ReportRow>& i) { return "Code" + hex4(i.param.code); });

// ---- Refused initial paths ---------------------------------------------------------

const char kRefused[] = "\nFailed Opening File-Open Dialog Box: 0000 (stat=3002).\nFNERR_INVALIDFILENAME.\n";

TEST(OpenDialog, NullOrOverlongInitialPathIsRefusedBeforeAnyCopy) {
    FakeDialogs fake;
    // Heap blocks of exactly the path's size, so that a read past the
    // terminator or a copy into a 260-unit buffer shows under the sanitizers.
    std::vector<char> p260(261, 'p'), p5000(5001, 'q');
    // 260 bytes plus the terminator make a 261-byte block. This path is refused, while the
    // 259-byte Longest259Vrma path is accepted.
    p260[260] = 0;
    p5000[5000] = 0;
    std::vector<char16_t> w260(261, u'p');
    w260[260] = 0;
    char out[260];
    memset(out, '#', sizeof out);
    char16_t wout[260];
    std::fill(std::begin(wout), std::end(wout), u'#');
    // Both the plain and titled forms, in both widths, take a null path. Only the length tests
    // cover the 16-bit 260-unit case.
    const std::pair<const char*, std::function<int()>> runs[] = {
        {"null 8-bit", [&] { return fopendlg(out, 1, nullptr); }},
        {"null 8-bit titled", [&] { return fopendlgt(out, 1, nullptr, "t"); }},
        {"null 16-bit", [&] { return fopendlgW(wout, 1, nullptr); }},
        {"null 16-bit titled", [&] { return fopendlgtW(wout, 1, nullptr, u"t"); }},
        {"260 bytes", [&] { return fopendlg(out, 1, p260.data()); }},
        {"5000 bytes", [&] { return fopendlgt(out, 3, p5000.data(), nullptr); }},
        {"260 units", [&] { return fopendlgW(wout, 1, w260.data()); }},
    };
    for (const auto& [what, run] : runs) {
        testing::internal::CaptureStdout();
        // Every refusal returns -1 and prints the same report as code 0x3002.
        EXPECT_EQ(run(), -1) << what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), kRefused) << what;
    }
    // Refused paths never reach the system dialog.
    EXPECT_TRUE(fake.calls.empty());
    for (char c : out) ASSERT_EQ(c, '#');
    for (char16_t c : wout) ASSERT_EQ(c, u'#');
}

}  // namespace
