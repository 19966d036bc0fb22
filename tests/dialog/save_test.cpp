// Save dialog: the trace, the record, the assigned extension and the rebuilt
// path, the question for a rebuilt name that exists, a rebuilt name that is
// a folder, read-only or holds pattern characters, and refused paths.
#include <climits>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialog/dialog.h"
#include "fake_dialogs.h"
#include "platform/platform.h"
#include "testutil.h"

using dialogtest::FakeDialogs;
using dialogtest::units;

namespace {

// The list dump of the trace: printable bytes as themselves, NULs as x00.
std::string dump(const std::vector<std::string>& strings) {
    std::string s;
    for (const auto& t : strings) s += t + "x00";
    return s + "x00";
}

// Five pairs, so with kClosing appended their 1-based filter indices are bmp 1, png 2, psd 3, jpg
// 4, avi 5 and "All Files" 6.
const std::vector<std::string> kSaveImage = {
    "BMP File  (*.bmp)", "*.bmp", "PNG File  (*.png)", "*.png", "PSD File  (*.psd)", "*.psd",
    "JPEG File  (*.jpg)", "*.jpg", "AVI File  (*.avi)", "*.avi",
};
// Patterns are upper case here, yet the assign rows expect lower-case extensions such as ".qel"
// and ".txt".
const std::vector<std::string> kSaveText = {
    "Text File  (*.txt)", "*.TXT", "INI File  (*.ini)", "*.INI", "Corvane Script  (*.qel)", "*.QEL",
};
// Appended last to every list below, so its index is always the count of pairs.
const std::vector<std::string> kClosing = {"All Files  (*.*)", "*.*"};

std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// The bytes the dialog record must hold: each string in 16-bit units with its NUL, plus one more
// NUL, e.g. {"a","b"} gives a\0b\0\0.
std::u16string raw(const std::vector<std::string>& strings) {
    std::u16string u;
    for (const auto& t : strings) u += units(t) + u'\0';
    return u + u'\0';
}

// The one full trace of a save: the parsed initial path, the list, the preselected filter, the
// dialog's answer, the same parse of the answer, and the extension the chosen filter assigns. PNG
// is the second pair of the image list, so index 2 is preselected and returned.
TEST(SaveDialog, TraceRecordAndResultOfAnImage) {
    FakeDialogs fake;
    fake.answer(std::string("C:\\img\\shot"), 2);
    // 265 chars, the size the callers use; the longest return plus extension fills it exactly (see
    // LongestReturnGetsTheLongestExtension).
    char out[265];
    testing::internal::CaptureStdout();
    ASSERT_EQ(fsavedlg(out, FDK_IMAGE, "C:\\img\\shot.png"), 0);
    std::string got = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got,
              "Initpath: C:\\img\\shot.png \n"
              "Initdir: C:\\img \n"
              "Initfname: shot.png \n"
              "Initbody: shot \n"
              "Initext: .png \n"
              "Confirm: " + dump(cat({kSaveImage, kClosing})) + "\n"
              "Initial Filter: 2 (png).\n"
              "Ret Path  : C:\\img\\shot \n"
              "Ret Filter: 2 \n"
              "Initdir: C:\\img\\ \n"
              "Initfname: shot \n"
              "Initbody: shot \n"
              "Initext:  \n"
              "Assigned Ext   : .png \n"
              "Reconstructed FName : C:\\img\\shot.png \n");
    // The dialog returned "C:\img\shot" with no extension; filter 2 supplied ".png", so the
    // rebuilt name differs from what the dialog saw.
    EXPECT_STREQ(out, "C:\\img\\shot.png");
    ASSERT_EQ(fake.calls.size(), 1u);
    const auto& s = fake.calls[0];
    EXPECT_EQ(s.which, 'S');
    // The filter reaches the dialog as NUL-separated UTF-16 with a doubled NUL at the end, the
    // same strings the "Confirm" line dumps.
    EXPECT_EQ(s.filter, raw(cat({kSaveImage, kClosing})));
    EXPECT_TRUE(s.filter_tail_zero);
    EXPECT_EQ(s.index, 2u);
    // The file box holds only the body, without the initial extension, so the extension comes from
    // the filter the user leaves or picks.
    EXPECT_EQ(s.file, u"shot");
    EXPECT_EQ(s.max_file, 260u);
    ASSERT_TRUE(s.dir.has_value());
    EXPECT_EQ(*s.dir, u"C:\\img");
    EXPECT_EQ(s.title, u"Save Image File");
    EXPECT_EQ(s.flags, 0x8806u);
    EXPECT_EQ(s.file_offset, 0);
    // file_extension equals the body's length (4 for "shot"), the offset where an extension would
    // start in the file box; the record test checks this for every kind.
    EXPECT_EQ(s.file_extension, 4);
    // No default extension is handed to the dialog; the extension is assigned afterwards, from the
    // chosen filter, as the "Assigned Ext" line shows.
    EXPECT_FALSE(s.def_ext.has_value());
}

// ---- The record and the preselection by kind -----------------------------------

struct KindRow {
    const char* name;
    int kind;
    const char* initpath;
    std::vector<std::string> list;
    const char* title;
    uint32_t index;
    const char* trace_ext;  // the default in the "Initial Filter" line
    const char* dir;        // null: none
    const char* body;
};

const std::vector<std::string> kVmd = {"VMD File  (*.vmd)", "*.vmd"};
const std::vector<std::string> kVrm = {"VRM Model File  (*.vrm)", "*.VRM"};
const std::vector<std::string> kPmx = {"MMD Model File  (*.pmx)", "*.PMX"};
const std::vector<std::string> kVrma = {"VRM-Animation File  (*.vrma)", "*.VRMA"};
const std::vector<std::string> kBvh = {"BVH Motion File  (*.bvh)", "*.BVH"};

// Indices are 1-based over the pairs of the list, 0 when nothing is preselected. For kind 3 the
// image pairs come first, so txt is 6, ini 7, qel 8. A name whose extension has no pair (".gif",
// ".doc") gives 0, yet the trace may still name a default such as bmp. dir is the initial path up
// to its last separator, keeping the separator only for a root ("C:\").
const KindRow kKinds[] = {
    // Kind 0 preselects its only pair and has no default.
    {"AnyFile", 0, "C:\\d\\n.txt", cat({kClosing}), "Save File", 1, "as typed", "C:\\d", "n"},
    {"ImageJpg", 1, "C:\\d\\a.JPG", cat({kSaveImage, kClosing}), "Save Image File", 4, "jpg", "C:\\d", "a"},
    // The extension comes from the name only.
    {"ImageDotInFolder", 1, "C:\\a.b\\file", cat({kSaveImage, kClosing}), "Save Image File", 0, "bmp", "C:\\a.b", "file"},
    {"ImageGifHasNoPair", 1, "C:\\d\\a.gif", cat({kSaveImage, kClosing}), "Save Image File", 0, "bmp", "C:\\d", "a"},
    {"TextQel", 2, "C:\\s\\x.QEL", cat({kSaveText, kClosing}), "Save Text File", 3, "qel", "C:\\s", "x"},
    {"SourceIni", 3, "x.ini", cat({kSaveImage, kSaveText, kClosing}), "Save File", 7, "ini", nullptr, "x"},
    {"SourceNoMatch", 3, "C:\\x.doc", cat({kSaveImage, kSaveText, kClosing}), "Save File", 0, "(null)", "C:\\", "x"},
    {"Vmd", 4, "D:\\m.VMD", cat({kVmd, kClosing}), "Save MMD Motion File", 1, "vmd", "D:\\", "m"},
    {"Vrm", 5, "a.vrm", cat({kVrm, kClosing}), "Save VRM Model File", 1, "vrm", nullptr, "a"},
    {"Pmx", 6, "a.txt", cat({kPmx, kClosing}), "Save MMD Model File", 0, "pmx", nullptr, "a"},
    {"Vrma", 7, "w.vrma", cat({kVrma, kClosing}), "Save VRM-Animation File", 1, "vrma", nullptr, "w"},
    {"Bvh", 8, "", cat({kBvh, kClosing}), "Save BVH Motion File", 0, "bvh", nullptr, ""},
    {"Nine", 9, "a.bmp", cat({kClosing}), "Save Image File", 0, "bmp", nullptr, "a"},
    {"Minus1", -1, "a.bmp", cat({kSaveImage, kSaveText, kClosing}), "Save File", 0, "(null)", nullptr, "a"},
    {"Minus2", -2, "a.txt", cat({kSaveText, kClosing}), "Save Text File", 0, "txt", nullptr, "a"},
    {"Minus3", -3, "a.png", cat({kSaveImage, kClosing}), "Save Image File", 0, "bmp", nullptr, "a"},
    {"IntMin", INT_MIN, "a", cat({kClosing}), "Save File", 0, "(null)", nullptr, "a"},
    {"IntMax", INT_MAX, "a", cat({kClosing}), "Save File", 0, "(null)", nullptr, "a"},
};

class SaveRecord : public testing::TestWithParam<KindRow> {};

// No answer is scripted, so the fake dialog cancels and the call returns -1; out may be null here
// because a cancel copies nothing.
TEST_P(SaveRecord, ListTitlePreselectionAndFileBox) {
    const KindRow& k = GetParam();
    FakeDialogs fake;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fsavedlg(nullptr, k.kind, k.initpath), -1);
    std::string got = testing::internal::GetCapturedStdout();
    EXPECT_NE(got.find("Confirm: " + dump(k.list) + "\n"), std::string::npos) << got;
    EXPECT_NE(got.find("Initial Filter: " + std::to_string(k.index) + " (" + k.trace_ext + ").\n"), std::string::npos) << got;
    ASSERT_EQ(fake.calls.size(), 1u);
    const auto& s = fake.calls[0];
    EXPECT_EQ(s.filter, raw(k.list));
    EXPECT_EQ(s.title, units(k.title));
    EXPECT_EQ(s.index, k.index);
    EXPECT_EQ(s.file, units(k.body));
    // The body is the file name without its last extension, so its length is also where the
    // extension would begin.
    EXPECT_EQ(s.file_extension, strlen(k.body));
    EXPECT_EQ(s.flags, 0x8806u);
    EXPECT_FALSE(s.def_ext.has_value());
    // A path with no separator ("x.ini", "a.vrm") leaves the directory unset rather than empty.
    if (k.dir) {
        ASSERT_TRUE(s.dir.has_value());
        EXPECT_EQ(*s.dir, units(k.dir));
    } else {
        EXPECT_FALSE(s.dir.has_value());
    }
}

void PrintTo(const KindRow& k, std::ostream* os) { *os << k.name; }

// Each instance is named after its row, so a failure names the kind and case.
INSTANTIATE_TEST_SUITE_P(Kinds, SaveRecord, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<KindRow>& i) { return std::string(i.param.name); });

// ---- The assigned extension ----------------------------------------------------------

struct AssignRow {
    const char* name;
    int kind;
    uint32_t index;         // the filter the user chose
    const char* returned;   // the path the dialog gave
    const char* assigned;   // the "Assigned Ext" line
    const char* rebuilt;
};

// Each row feeds the dialog's answer and chosen filter; the initial path is the same for all. A
// filter with its own pair replaces the last extension only (p.x.y gives p.x.pmx); "All Files",
// index 0 and kinds offering no pair keep whatever was typed, including nothing.
const AssignRow kAssign[] = {
    {"ImagePngKept", 1, 2, "C:\\img\\shot", ".png", "C:\\img\\shot.png"},
    {"ImageJpegReplacesTyped", 1, 4, "C:\\img\\shot.png", ".jpg", "C:\\img\\shot.jpg"},
    {"ImageAllFilesKeepsTyped", 1, 6, "C:\\img\\shot.xyz", ".xyz", "C:\\img\\shot.xyz"},
    {"ImageAllFilesKeepsNone", 1, 6, "C:\\img\\shot", "", "C:\\img\\shot"},
    {"ImageIndexZeroKeeps", 1, 0, "C:\\img\\a.txt", ".txt", "C:\\img\\a.txt"},
    // Kind 0 offers only "All Files": the typed extension stays.
    {"AnyKeepsTyped", 0, 1, "C:\\d\\notes.txt", ".txt", "C:\\d\\notes.txt"},
    {"AnyKeepsNone", 0, 1, "C:\\d\\notes", "", "C:\\d\\notes"},
    {"TextQel", 2, 3, "C:\\d\\s", ".qel", "C:\\d\\s.qel"},
    {"TextTxtOverIni", 2, 1, "C:\\d\\s.ini", ".txt", "C:\\d\\s.txt"},
    {"SourceAvi", 3, 5, "C:\\a.b\\file", ".avi", "C:\\a.b\\file.avi"},
    {"SourceIni", 3, 7, "x.bmp", ".ini", "x.ini"},
    {"SourceQel", 3, 8, "x", ".qel", "x.qel"},
    {"SourceAllFiles", 3, 9, "a.b", ".b", "a.b"},
    {"VmdOwn", 4, 1, "D:\\m", ".vmd", "D:\\m.vmd"},
    {"VmdAllFiles", 4, 2, "D:\\m", "", "D:\\m"},
    {"VrmOwn", 5, 1, "v.VRMA", ".vrm", "v.vrm"},
    {"PmxOwn", 6, 1, "p.x.y", ".pmx", "p.x.pmx"},
    {"VrmaOwn", 7, 1, "walk", ".vrma", "walk.vrma"},
    {"BvhOwn", 8, 1, "C:\\b.bvh", ".bvh", "C:\\b.bvh"},
    {"NineKeeps", 9, 1, "a.txt", ".txt", "a.txt"},
    {"Minus1Keeps", -1, 1, "a.txt", ".txt", "a.txt"},
};

class SaveAssign : public testing::TestWithParam<AssignRow> {};

TEST_P(SaveAssign, ChosenFilterGivesTheExtension) {
    const AssignRow& a = GetParam();
    FakeDialogs fake;
    fake.answer(std::string(a.returned), a.index);
    // Filled with '#' so the string comparison also proves a terminating NUL was written.
    std::vector<char> out(265, '#');
    testing::internal::CaptureStdout();
    ASSERT_EQ(fsavedlg(out.data(), a.kind, "C:\\d\\init.txt"), 0);
    std::string got = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(out.data(), a.rebuilt);
    EXPECT_NE(got.find(std::string("Ret Path  : ") + a.returned + " \nRet Filter: " + std::to_string(a.index) + " \n"),
              std::string::npos) << got;
    // These two lines must end the trace: nothing is printed after the rebuilt name when no
    // question follows.
    std::string tail = std::string("Assigned Ext   : ") + a.assigned + " \nReconstructed FName : " + a.rebuilt + " \n";
    ASSERT_GE(got.size(), tail.size());
    EXPECT_EQ(got.substr(got.size() - tail.size()), tail) << got;
    // None of these rebuilt names exist on disk, so no overwrite question is asked.
    EXPECT_TRUE(fake.questions.empty());
}

void PrintTo(const AssignRow& a, std::ostream* os) { *os << a.name; }

INSTANTIATE_TEST_SUITE_P(KindsAndFilters, SaveAssign, testing::ValuesIn(kAssign),
                         [](const testing::TestParamInfo<AssignRow>& i) { return std::string(i.param.name); });

TEST(SaveDialog, LongestReturnGetsTheLongestExtension) {
    // 259 units returned without an extension, then ".vrma": 264 and the 0
    // fill the caller's 265 exactly (a heap block, so ASan sees one more).
    std::string ret = "C:\\" + std::string(248, 'd') + "\\walkers";
    // 3 ("C:\") + 248 + 8 ("\walkers") = 259, the dialog's max_file less its NUL.
    ASSERT_EQ(ret.size(), 259u);
    FakeDialogs fake;
    fake.answer(ret, 1);
    std::vector<char> out(265);
    testing::internal::CaptureStdout();
    ASSERT_EQ(fsavedlg(out.data(), FDK_VRMA, "w"), 0);
    std::string got = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(out.data()), ret + ".vrma");
    // 259 + 5 for ".vrma" = 264, leaving exactly one byte of the 265 for the NUL.
    EXPECT_EQ(strlen(out.data()), 264u);
    EXPECT_NE(got.find("Reconstructed FName : " + ret + ".vrma \n"), std::string::npos);
}

TEST(SaveDialog, NullOutTracesAndCopiesNothing) {
    FakeDialogs fake;
    fake.answer(std::string("m"), 1);
    testing::internal::CaptureStdout();
    // A null out still traces and returns 0; only the copy into out is dropped.
    EXPECT_EQ(fsavedlg(nullptr, FDK_VMD, "m.vmd"), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Reconstructed FName : m.vmd \n"), std::string::npos);
}

TEST(SaveDialog, NullOrOverlongInitialPathIsRefusedBeforeTheTrace) {
    FakeDialogs fake;
    // 260 'p's and a NUL: one past the 259 units that fit the 260-unit file box.
    std::vector<char> p260(261, 'p');
    p260[260] = 0;
    char out[265];
    memset(out, '#', sizeof out);
    // Both inputs give the same refusal text, the dialog is never shown, and out keeps its '#'
    // fill.
    for (const char* p : {(const char*)nullptr, (const char*)p260.data()}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(fsavedlg(out, FDK_IMAGE, p), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "\nFailed Opening File-Save Dialog Box: 0000 (stat=3002).\nFNERR_INVALIDFILENAME.\n");
    }
    EXPECT_TRUE(fake.calls.empty());
    for (char c : out) ASSERT_EQ(c, '#');
}

// ---- A rebuilt name that exists ---------------------------------------------------------

class SaveOverwrite : public testing::Test {
protected:
    testutil::TempDir tmp;
    std::string dir = tmp.str();
    // Tests build paths with the platform's own separator so the rebuilt name matches the file
    // made on disk.
    std::string sep = OS_SLASH_SEPARATES ? "/" : "\\";
    std::string at(const std::string& name) { return dir + sep + name; }
    // Every overwrite test starts with walk.vrma present, so answering "walk" with the VRMA filter
    // rebuilds an existing name.
    void SetUp() override { testutil::write_file(tmp.path() / "walk.vrma", std::string("keep me")); }
    // One save of a VRM animation, its trace swallowed.
    static int save(char* out, const char* initpath = "w") {
        testing::internal::CaptureStdout();
        int r = fsavedlg(out, FDK_VRMA, initpath);
        testing::internal::GetCapturedStdout();
        return r;
    }
};

// "walk" did not exist for the dialog, but "walk.vrma" does, so the question comes from the
// rebuilt name; No reopens the dialog with the same body, filter, extension offset and directory.
TEST_F(SaveOverwrite, NoReturnsToTheDialogOnTheRebuiltName) {
    FakeDialogs fake;
    fake.answer(at("walk"), 1);   // typed "walk": the dialog asked nothing
    fake.answer(at("run"), 1);    // second round: another name
    fake.yes_no = {0};
    char out[265];
    ASSERT_EQ(save(out, at("old.vrma").c_str()), 0);
    EXPECT_EQ(std::string(out), at("run.vrma"));
    ASSERT_EQ(fake.questions.size(), 1u);
    EXPECT_EQ(fake.questions[0].text, at("walk.vrma") + " already exists.\nDo you want to replace it?");
    EXPECT_EQ(fake.questions[0].caption, "Save VRM-Animation File");
    ASSERT_EQ(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[1].file, u"walk");
    EXPECT_EQ(fake.calls[1].index, 1u);
    EXPECT_EQ(fake.calls[1].file_extension, 4);
    ASSERT_TRUE(fake.calls[1].dir.has_value());
    EXPECT_EQ(*fake.calls[1].dir, units(dir));
}

TEST_F(SaveOverwrite, YesReturnsTheRebuiltName) {
    FakeDialogs fake;
    fake.answer(at("walk"), 1);
    fake.yes_no = {1};
    char out[265];
    ASSERT_EQ(save(out), 0);
    EXPECT_EQ(std::string(out), at("walk.vrma"));
    EXPECT_EQ(fake.questions.size(), 1u);
    EXPECT_EQ(fake.calls.size(), 1u);
}

// With yes_no empty the question counts as No, and the empty answer script cancels the second
// dialog, so the result is -1 and out is left alone.
TEST_F(SaveOverwrite, CancelAfterNoIsACancel) {
    FakeDialogs fake;
    fake.answer(at("walk"), 1);  // then the script is empty: cancel
    char out[265] = "untouched";
    EXPECT_EQ(save(out), -1);  // nobody answers: No
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(fake.questions.size(), 1u);
    EXPECT_EQ(fake.calls.size(), 2u);
}

// Three saves take the three answers in order: a name already ending in ".vrma" is not rebuilt,
// "new.vrma" does not exist, and filter 2 ("All Files") adds nothing, leaving "walk", which does
// not exist either.
TEST_F(SaveOverwrite, NoQuestionWhenTheNameIsUnchangedOrNew) {
    FakeDialogs fake;
    fake.answer(at("walk.vrma"), 1);  // typed whole: the dialog's own question covered it
    fake.answer(at("new"), 1);        // the rebuilt name does not exist
    fake.answer(at("walk"), 2);       // "All Files": nothing assigned
    char out[265];
    ASSERT_EQ(save(out), 0);
    EXPECT_EQ(std::string(out), at("walk.vrma"));
    ASSERT_EQ(save(out), 0);
    EXPECT_EQ(std::string(out), at("new.vrma"));
    ASSERT_EQ(save(out), 0);
    EXPECT_EQ(std::string(out), at("walk"));
    EXPECT_TRUE(fake.questions.empty());
}

#if !defined(_WIN32)
// A link to nothing at the rebuilt name is a name that stands there: the
// user is asked before the movie writes through it, and No leaves the link
// and makes nothing where it points.
TEST_F(SaveOverwrite, LinkToNothingAtTheRebuiltNameIsAsked) {
    // The link's target is never made, so only the link itself stands at dangle.vrma.
    std::filesystem::create_symlink("gone.vrma", tmp.path() / "dangle.vrma");
    FakeDialogs fake;
    fake.answer(at("dangle"), 1);
    fake.answer(at("run"), 1);
    fake.yes_no = {0};
    char out[265];
    ASSERT_EQ(save(out), 0);
    EXPECT_EQ(std::string(out), at("run.vrma"));
    ASSERT_EQ(fake.questions.size(), 1u);
    EXPECT_EQ(fake.questions[0].text, at("dangle.vrma") + " already exists.\nDo you want to replace it?");
    EXPECT_TRUE(std::filesystem::is_symlink(tmp.path() / "dangle.vrma"));
    // After No the link is still there and its target still absent, so answering the question
    // wrote nothing.
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "gone.vrma"));
}
#endif

// The dialog returns "walk.VRMA", which is rebuilt to "walk.vrma"; on a case-sensitive file system
// those are two names and only the second is asked about.
TEST_F(SaveOverwrite, CaseOnlyDifferenceAsksOnlyWhereNamesAreCaseSensitive) {
    FakeDialogs fake;
    fake.answer(at("walk.VRMA"), 1);
    fake.yes_no = {1};
    char out[265];
    ASSERT_EQ(save(out), 0);
    EXPECT_EQ(std::string(out), at("walk.vrma"));
#if defined(_WIN32)
    EXPECT_TRUE(fake.questions.empty()) << "one file on Windows: the dialog's own question covered it";
#else
    EXPECT_EQ(fake.questions.size(), 1u) << "two names here: walk.vrma was never confirmed";
#endif
}

// ---- What the system's dialog never judged: the rebuilt name ----------------------

// One save of an image, its trace kept.
int save_image(char* out, const std::string& initpath, std::string* trace) {
    // Unlike SaveOverwrite::save, the trace is returned so the caller can search it.
    testing::internal::CaptureStdout();
    int r = fsavedlg(out, FDK_IMAGE, initpath.c_str());
    *trace = testing::internal::GetCapturedStdout();
    return r;
}

size_t count_of(const std::string& s, const std::string& what) {
    size_t n = 0;
    // The search resumes one past each match, so overlapping occurrences are also counted.
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

// A folder or a read-only file at the rebuilt name is refused as the
// system's dialog refuses them for a typed name: no question (a Yes would
// hand it back), a trace line, and the dialog again on the rebuilt name.
TEST_F(SaveOverwrite, FolderOrReadOnlyAtTheRebuiltNameBringsTheDialogBack) {
    std::filesystem::create_directory(tmp.path() / "pics.png");
    testutil::write_file(tmp.path() / "ro.png", std::string("keep me"));
    namespace fs = std::filesystem;
    // Removing every write bit makes the file read-only for the user running the tests.
    fs::permissions(tmp.path() / "ro.png", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    struct { const char* typed; const char* why; } cases[] = {{"pics", "a folder"}, {"ro", "read-only"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        FakeDialogs fake;
        // Index 2 is the PNG pair of the image list, so "pics" and "ro" are rebuilt to the
        // existing folder and read-only file.
        fake.answer(at(c.typed), 2);   // "PNG File": the name becomes <typed>.png
        fake.answer(at("fresh"), 2);
        // Yes is scripted; since no question may be asked, it must stay unused.
        fake.yes_no = {1};
        char out[265] = "";
        std::string trace;
        EXPECT_EQ(save_image(out, at("x.png"), &trace), 0);
        EXPECT_EQ(std::string(out), at("fresh.png"));
        EXPECT_TRUE(fake.questions.empty());
        EXPECT_NE(trace.find("Refused FName : " + at(c.typed) + ".png (" + c.why + ") \n"), std::string::npos) << trace;
        EXPECT_EQ(fake.calls.size(), 2u);
        // Stops before indexing a second call that was never made.
        if (fake.calls.size() < 2) continue;
        EXPECT_EQ(fake.calls[1].file, units(c.typed));
        EXPECT_EQ(fake.calls[1].index, 2u);
    }
    // Still the 7 bytes of "keep me": the refused name was never written.
    EXPECT_EQ(testutil::read_file(tmp.path() / "ro.png").size(), 7u);
    // Gives back the owner's write bit removed above.
    fs::permissions(tmp.path() / "ro.png", fs::perms::owner_write, fs::perm_options::add);
}

// '*' and '?' in a returned name are name characters: "sho*" is not "shot",
// so no question about a file that is not there.
TEST_F(SaveOverwrite, PatternCharactersAreLookedUpAsThemselves) {
    testutil::write_file(tmp.path() / "shot.png", std::string("x"));
    // "shot.png" exists, so a wildcard match would wrongly raise a question for each of these.
    for (const char* typed : {"sho*", "sh?t", "*"}) {
        SCOPED_TRACE(typed);
        FakeDialogs fake;
        fake.answer(at(typed), 2);
        char out[265] = "";
        std::string trace;
        EXPECT_EQ(save_image(out, at("x.png"), &trace), 0);
        EXPECT_EQ(std::string(out), at(std::string(typed) + ".png"));
        // The question's text is only read when the check fails, that is, when one exists.
        EXPECT_TRUE(fake.questions.empty()) << fake.questions[0].text;
        EXPECT_EQ(fake.calls.size(), 1u);
    }
#if !defined(_WIN32)
    // Where such a name can be held, the file of that very name is asked about.
    testutil::write_file(tmp.path() / "sho*.png", std::string("x"));
    FakeDialogs fake;
    fake.answer(at("sho*"), 2);
    fake.yes_no = {1};
    char out[265];
    std::string trace;
    ASSERT_EQ(save_image(out, at("x.png"), &trace), 0);
    ASSERT_EQ(fake.questions.size(), 1u);
    EXPECT_EQ(fake.questions[0].text, at("sho*.png") + " already exists.\nDo you want to replace it?");
#endif
}

// After a No the dialog comes back with the filter the user chose, and the
// trace shows that filter's extension beside its index.
TEST_F(SaveOverwrite, InitialFilterLineAfterNoPairsTheChosenFilterAndItsExtension) {
    // Both are made so that either chosen filter rebuilds "walk" to an existing name and draws a
    // question.
    testutil::write_file(tmp.path() / "walk.jpg", std::string("x"));
    testutil::write_file(tmp.path() / "walk.png", std::string("x"));
    struct { uint32_t index; const char* line; } cases[] = {
        {4, "Initial Filter: 4 (jpg).\n"},  // switched from PNG to JPEG
        {2, "Initial Filter: 2 (png).\n"},  // kept the preselected PNG
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        FakeDialogs fake;
        // No is the default for an empty yes_no, and the empty script then cancels the second
        // dialog, hence -1.
        fake.answer(at("walk"), c.index);  // then No, then a cancel
        char out[265];
        std::string trace;
        EXPECT_EQ(save_image(out, at("shot.png"), &trace), -1);
        ASSERT_EQ(fake.calls.size(), 2u);
        EXPECT_EQ(fake.calls[1].index, c.index);
        // Position of the first round's rebuilt name; an "Initial Filter" line after it belongs to
        // the reopened dialog.
        size_t second = trace.find("Reconstructed FName");
        ASSERT_NE(second, std::string::npos);
        // The first round's line still comes from the initial path "shot.png", PNG at index 2.
        EXPECT_EQ(trace.find("Initial Filter: 2 (png).\n"), trace.find("Initial Filter: ")) << trace;
        // The last "Initial Filter" line follows the first round and names the chosen index with
        // its own extension, e.g. 4 with jpg.
        EXPECT_EQ(trace.find(c.line, second), trace.rfind("Initial Filter: ")) << trace;
        EXPECT_EQ(count_of(trace, "Initial Filter: "), 2u);
    }
}

}  // namespace
