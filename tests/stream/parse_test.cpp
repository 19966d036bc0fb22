// parse_test.cpp - the token and parameter parsers: character classes, the
// integer, float and string readers over tables of inputs (what is stored,
// the result, what stays unread, what is printed), the parameter readers
// with their messages and line numbers, the '%' rule pinned over 1-1999, a
// small independent model of the number readers over generated inputs, and
// the numeric helpers.

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "stream_fixture.h"

using namespace streamtest;

namespace {

// Every test reads a text through the text reader in FILE mode; the
// readers do not see the mode.
class Parse : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        g_os.is_dbcs_lead = [](uint8_t) { return 0; };
    }
    // The reader lets go of the file before it is written again: Windows
    // refuses to write a file that a read holds.
    void open(const std::string& text) {
        tfclose();
        std::string p = make("p.txt", std::vector<uint8_t>(text.begin(), text.end()));
        ASSERT_EQ(tfopen(p.c_str()), 0);
    }
    // What the reader has not taken yet.
    static std::string rest() {
        std::string r;
        for (int c; (c = tfgetc()) != -1;) r += (char)c;
        return r;
    }
};

// Case names for the tables below.
template <class C>
std::string case_name(const testing::TestParamInfo<C>& i) {
    return i.param.name;
}

uint32_t bits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// ---- Character classes ------------------------------------------------------------

TEST(ParseClasses, EveryCharacterAgainstItsList) {
    const std::string sep = " ,\t\r\n\x1a=;:\"", spc = " \t\r\n\x1a", strend = " \t\r\n\x1a;\"";
    auto in = [](const std::string& s, int c) { return c >= 0 && s.find((char)c) != std::string::npos; };
    for (int c = -1; c < 256; c++) {
        SCOPED_TRACE(c);
        EXPECT_EQ(issep(c), in(sep, c) ? -1 : 0);
        EXPECT_EQ(issepnq(c), in(sep, c) && c != '"' ? -1 : 0);
        EXPECT_EQ(isspc(c), in(spc, c) ? -1 : 0);
        EXPECT_EQ(isstrend(c), in(strend, c) ? -1 : 0);
        bool hex = c >= 0 && std::isxdigit(c) && c < 128;
        EXPECT_EQ(ishexch(c), hex ? -1 : 0);
        EXPECT_EQ(hexchval(c), hex ? (int)strtol(std::string(1, (char)c).c_str(), nullptr, 16) : 0);
    }
}

TEST_F(Parse, SkippersStopAtTheFirstNonMemberAndAtTheEnd) {
    open(" ,=;:\"x \t\r\n\x1a\"y abcZ");
    EXPECT_EQ(tfskipsep(), 0);
    EXPECT_EQ(tfgetc(), 'x');
    EXPECT_EQ(tfskipspc(), 0);
    EXPECT_EQ(tfpeek(), '"');
    EXPECT_EQ(tfskipsepnq(), 0);
    EXPECT_EQ(tfpeek(), '"');
    tfgetc();
    tfgetc();
    EXPECT_EQ(tfskipsepnq(), 0);
    EXPECT_EQ(tfskiplower(), 0);
    EXPECT_EQ(rest(), "Z");
    EXPECT_EQ(tfskipsep(), 0);  // at the end
    EXPECT_EQ(tfskiplower(), 0);
}

// ---- Integer readers ----------------------------------------------------------------

enum IntReader { kInt, kLong, kHex };

struct IntCase {
    const char* name;
    IntReader reader;
    const char* text;
    int result;
    int value;         // stored when result is 0; otherwise the sentinel must stay
    const char* rest;  // what stays unread
    const char* printed;
};
// The case prints by its name, not as a dump of its bytes.
void PrintTo(const IntCase& c, std::ostream* os) { *os << c.name; }


const IntCase kIntCases[] = {
    {"five_digits", kInt, "12345 ", 0, 12345, " ", ""},
    {"six_digits", kInt, "123456 ", -2, 0, " ", "Integer too Large.\n"},
    {"negative", kInt, "-42 ", 0, -42, " ", ""},
    {"plus_then_minus", kInt, "+-7 ", 0, -7, " ", ""},
    {"minus_then_plus", kInt, "-+7 ", 0, 0, "+7 ", ""},
    {"plus", kInt, "+5,", 0, 5, ",", ""},
    {"letter", kInt, "x ", 0, 0, "x ", ""},
    {"leading_zeros", kInt, "00012x", 0, 12, "x", ""},
    {"end_after_digits", kInt, "12", 0, 12, "", ""},
    {"end_after_sign", kInt, "-", -1, 0, "", ""},
    {"empty", kInt, "", -1, 0, "", ""},
    {"hex_digits_are_no_decimal", kInt, "12ab", 0, 12, "ab", ""},
    {"long_ten_digits", kLong, "2147483647 ", 0, 2147483647, " ", ""},
    {"long_most_negative", kLong, "-2147483648 ", 0, INT_MIN, " ", ""},
    {"long_just_too_large", kLong, "2147483648 ", -2, 0, " ", "Integer(long) too Large.\n"},
    {"long_just_too_small", kLong, "-2147483649 ", -2, 0, " ", "Integer(long) too Large.\n"},
    {"long_would_wrap_to_zero", kLong, "4294967296 ", -2, 0, " ", "Integer(long) too Large.\n"},
    {"long_eleven_digits", kLong, "12345678901 ", -2, 0, " ", "Integer(long) too Large.\n"},
    {"long_too_large_at_the_end", kLong, "9999999999", -2, 0, "", "Integer(long) too Large.\n"},
    {"long_at_the_end", kLong, "-1234567890", 0, -1234567890, "", ""},
    {"hex_mixed_case", kHex, "1aF ", 0, 431, " ", ""},
    {"hex_five_digits", kHex, "FFFFF;", 0, 0xFFFFF, ";", ""},
    {"hex_six_digits", kHex, "100000 ", -2, 0, " ", "Hex value too Large.\n"},
    {"hex_negative", kHex, "-ff ", 0, -255, " ", ""},
    {"hex_stops_at_g", kHex, "3g", 0, 3, "g", ""},
    {"hex_at_the_end", kHex, "+c", 0, 12, "", ""},
};

class IntRead : public Parse, public testing::WithParamInterface<IntCase> {};

TEST_P(IntRead, StoresResultsAndLeavesTheRest) {
    const IntCase& c = GetParam();
    open(c.text);
    int v = 0x5EED;
    int r = 0;
    std::string printed = captured([&] {
        r = c.reader == kInt ? tfgetint(&v) : c.reader == kLong ? tfgetlong(&v) : tfgethex(&v);
    });
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(v, c.result == 0 ? c.value : 0x5EED);
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(rest(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(Cases, IntRead, testing::ValuesIn(kIntCases),
                         case_name<IntCase>);

TEST_F(Parse, NumberAtTheEndIsKeptAndTheNextCallSeesTheEnd) {
    open("7 12");
    int a = 0, b = 0, c = 99;
    EXPECT_EQ(tfgetint(&a), 0);
    tfskipsep();
    EXPECT_EQ(tfgetint(&b), 0);
    EXPECT_EQ(tfgetint(&c), -1);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 12);
    EXPECT_EQ(c, 99);
}

// ---- The float reader ------------------------------------------------------------------

struct FloatCase {
    const char* name;
    const char* text;
    int result;
    float value;
    const char* rest;
};
// The case prints by its name, not as a dump of its bytes.
void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.name; }


const FloatCase kFloatCases[] = {
    {"exponent", "2.5e3 ", 0, 2500.0f, " "},
    {"point_first", ".5 ", 0, 0.5f, " "},
    {"no_digit_before_e", "e5 ", -1, 0, "e5 "},
    {"bare_e_is_taken", "1e ", 0, 1.0f, " "},
    {"e_with_sign_only", "1e- ", 0, 1.0f, " "},
    {"negative_exponent", "-12.5E-1x", 0, -1.25f, "x"},
    {"plus", "+3", 0, 3.0f, ""},
    {"two_signs", "+-5 ", -1, 0, "-5 "},
    {"sign_and_point_only", "-. ", -1, 0, " "},
    {"point_then_point", "1.2.3", 0, 1.2f, ".3"},
    {"tenth", "0.1", 0, 0.1f, ""},
    {"rounded_once_through_double", "16777217", 0, 16777216.0f, ""},
    {"overflow_is_infinite", "1e999 ", 0, INFINITY, " "},
    {"negative_overflow", "-1e999", 0, -INFINITY, ""},
    {"underflow_is_zero", "1e-999 ", 0, 0.0f, " "},
    {"float_overflow", "1e39", 0, INFINITY, ""},
    {"percent_stays", "50%", 0, 50.0f, "%"},
};

class FloatRead : public Parse, public testing::WithParamInterface<FloatCase> {};

TEST_P(FloatRead, StoresTheValueAndLeavesTheRest) {
    const FloatCase& c = GetParam();
    open(c.text);
    float v = -7.0f;
    EXPECT_EQ(tfgetfloat(&v), c.result);
    EXPECT_EQ(bits(v), bits(c.result == 0 ? c.value : -7.0f));
    EXPECT_EQ(rest(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(Cases, FloatRead, testing::ValuesIn(kFloatCases),
                         case_name<FloatCase>);

// The collector's worst case: a sign and 119 digits reach the cap, then the
// point, the exponent letter and its sign are still collected.  The digits
// past the cap stay unread.
TEST_F(Parse, FloatCollectorsWorstCaseFitsAndTheCapLeavesDigits) {
    const std::string digits(119, '1');
    open("-" + digits + ".e+75 ");
    float v = 0;
    EXPECT_EQ(tfgetfloat(&v), 0);
    EXPECT_EQ(bits(v), bits((float)-atof(digits.c_str())));
    EXPECT_EQ(rest(), "75 ");
}

TEST_F(Parse, FloatDigitsPastTheCapBecomeTheNextValue) {
    open(std::string(120, '0') + "42 ");
    float a = -1, b = -1;
    EXPECT_EQ(tfgetfloat(&a), 0);
    EXPECT_EQ(tfgetfloat(&b), 0);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 42.0f);
}

// The value does not depend on the numeric locale: under a locale with a
// decimal comma atof would stop at the point.  On Linux the build compiles
// de_DE.UTF-8 into its own folder (RK_TEST_LOCPATH; a bare Debian has only
// C and C.UTF-8 installed), which setlocale finds through LOCPATH; wine has
// every locale.  Skipped only where neither is there.
TEST_F(Parse, FloatIgnoresTheNumericLocale) {
#ifdef RK_TEST_LOCPATH
    const char* was = getenv("LOCPATH");
    const std::string oldpath = was ? was : "";
    setenv("LOCPATH", RK_TEST_LOCPATH, 1);  // read by every setlocale call
#endif
    const char* loc = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "German_Germany.1252", "German"}) {
        if ((loc = setlocale(LC_NUMERIC, name)) && *localeconv()->decimal_point == ',') break;
        loc = nullptr;
    }
#ifdef RK_TEST_LOCPATH
    if (was) setenv("LOCPATH", oldpath.c_str(), 1);
    else unsetenv("LOCPATH");
    if (!loc) {
        setlocale(LC_NUMERIC, "C");
        FAIL() << "the locale compiled into " RK_TEST_LOCPATH " cannot be loaded";
    }
#endif
    if (!loc) {
        setlocale(LC_NUMERIC, "C");
        GTEST_SKIP() << "no locale with a decimal comma (Debian's locales package lets the build make one)";
    }
    EXPECT_EQ(atof("2.75"), 2.0) << "the locale does not change atof";
    open("2.75");
    float v = 0;
    EXPECT_EQ(tfgetfloat(&v), 0);
    setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(v, 2.75f) << loc;
}

// ---- A small model of the number readers --------------------------------------------------
//
// The rules written again in another shape, over strings instead of the
// reader: find how far the token reaches with indexes, then compute its
// value with strtoll and strtod.  Generated inputs from an alphabet of the
// characters that matter.

struct Model {
    int result;
    long long value;
    double fvalue;
    size_t taken;
    bool printed;
};

Model model_int(const std::string& s, int base, int limit, bool check_max) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && s[i] == '+') i++;
    if (i < s.size() && s[i] == '-') i++, neg = true;
    size_t start = i;
    auto digit = [&](char c) { return base == 10 ? (bool)isdigit((unsigned char)c) : (bool)isxdigit((unsigned char)c); };
    while (i < s.size() && digit(s[i]) && (int)(i - start) <= limit) i++;
    size_t n = i - start;
    if (n == 0 && i == s.size()) return {-1, 0, 0, i, false};
    if ((int)n > limit) return {-2, 0, 0, i, true};
    long long v = n ? strtoll(s.substr(start, n).c_str(), nullptr, base) : 0;
    if (check_max && v > (neg ? 2147483648LL : 2147483647LL)) return {-2, 0, 0, i, true};
    return {0, neg ? -v : v, 0, i, false};
}

Model model_float(const std::string& s) {
    size_t i = 0, n = 0;
    bool seen = false;
    auto digits = [&] {
        while (i < s.size() && isdigit((unsigned char)s[i]) && n < 120) i++, n++, seen = true;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++, n++;
    digits();
    if (i < s.size() && s[i] == '.') i++, n++, digits();
    if (seen && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        i++, n++;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++, n++;
        digits();
    }
    if (!seen) return {-1, 0, 0, i, false};
    return {0, 0, strtod(s.substr(0, i).c_str(), nullptr), i, false};
}

TEST_F(Parse, NumberReadersAgreeWithTheModelOnGeneratedInputs) {
    static const char* const kTooLarge[] = {"Integer too Large.\n", "Integer(long) too Large.\n",
                                            "Hex value too Large.\n", ""};
    const std::string alphabet = "0123456789+-.eEaFx %";
    std::mt19937 rng(20261210);
    std::vector<std::string> wrong;
    std::string want_printed;
    // One capture for the whole run; the disagreements are reported after
    // it ends, since GoogleTest prints on the same standard output.
    std::string printed = captured([&] {
        for (int k = 0; k < 1500; k++) {
            std::string s;
            int len = (int)(rng() % 14);
            for (int j = 0; j < len; j++) s += alphabet[rng() % alphabet.size()];
            if (k % 3 == 0) s = std::string(rng() % 12, '9') + s;  // long runs of digits
            for (int reader = 0; reader < 4; reader++) {
                open(s);
                Model m;
                int r, iv = 0x5EED;
                float fv = -7;
                switch (reader) {
                case 0: r = tfgetint(&iv); m = model_int(s, 10, 5, false); break;
                case 1: r = tfgetlong(&iv); m = model_int(s, 10, 10, true); break;
                case 2: r = tfgethex(&iv); m = model_int(s, 16, 5, false); break;
                default: r = tfgetfloat(&fv); m = model_float(s); break;
                }
                if (m.printed) want_printed += kTooLarge[reader];
                std::string left = rest();
                bool ok = r == m.result && left == s.substr(m.taken);
                if (reader < 3) ok = ok && iv == (m.result == 0 ? m.value : 0x5EED);
                else ok = ok && bits(fv) == bits(m.result == 0 ? (float)m.fvalue : -7.0f);
                if (!ok && wrong.size() < 10)
                    wrong.push_back("reader " + std::to_string(reader) + " on \"" + s + "\": result " +
                                    std::to_string(r) + " (model " + std::to_string(m.result) + "), left \"" +
                                    left + "\"");
            }
        }
    });
    for (const auto& w : wrong) ADD_FAILURE() << w;
    EXPECT_EQ(printed, want_printed);
}

// ---- String readers ----------------------------------------------------------------------

struct StrCase {
    const char* name;
    const char* text;
    int size;
    int result;
    const char* stored;
    const char* rest;
};
// The case prints by its name, not as a dump of its bytes.
void PrintTo(const StrCase& c, std::ostream* os) { *os << c.name; }


const StrCase kStrCases[] = {
    {"bare_ends_at_blank", "  abc def", 16, 4, "abc", "def"},
    {"bare_keeps_comma_equals_colon", "a,b=c:d;e", 16, 8, "a,b=c:d", "e"},
    {"bare_ends_at_quote", "ab\"cd\"", 16, 3, "ab", "cd\""},
    {"leading_separators_but_not_quote", ",=;:\"x y\" z", 16, 4, "x y", " z"},
    {"quoted_keeps_blanks", "\"a b;c,d\" e", 16, 8, "a b;c,d", " e"},
    {"empty_quoted", "\"\" x", 16, 1, "", " x"},
    {"quoted_to_the_end", "\"abc", 16, 4, "abc", ""},
    {"bare_to_the_end", "abc", 16, 4, "abc", ""},
    {"nothing_left", "   ", 16, 1, "", ""},
    {"quoted_ten_into_eight", "\"abcdefghij\" ", 8, -1, "abcdefg", "ij\" "},
    {"exactly_fits", "abcdefg ", 8, 8, "abcdefg", ""},
    {"size_one_empty_token", "\"\"", 1, 1, "", ""},
    {"size_one_with_a_character", "ab", 1, -1, "", "b"},
};

class StrRead : public Parse, public testing::WithParamInterface<StrCase> {};

TEST_P(StrRead, StoresTheTokenAndLeavesTheRest) {
    const StrCase& c = GetParam();
    open(c.text);
    std::vector<char> buf(c.size + 8, '#');
    EXPECT_EQ(tfgetstr(buf.data(), c.size), c.result);
    EXPECT_STREQ(buf.data(), c.stored);
    for (size_t i = c.size; i < buf.size(); i++) EXPECT_EQ(buf[i], '#') << "written past the size at " << i;
    EXPECT_EQ(rest(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(Cases, StrRead, testing::ValuesIn(kStrCases),
                         case_name<StrCase>);

TEST_F(Parse, StringWithNoRoomReadsAndWritesNothing) {
    open("abc");
    char guard = '#';
    EXPECT_EQ(tfgetstr(&guard, 0), -1);
    EXPECT_EQ(tfgetstr(&guard, -5), -1);
    EXPECT_EQ(guard, '#');
    EXPECT_EQ(rest(), "abc");
}

// Lead bytes of code page 932 carry their trail along, even a blank, a
// quote or a separator; a buffer that fills never ends in a lone lead byte.
TEST_F(Parse, StringKeepsDoubleByteCharactersWhole) {
    g_os.is_dbcs_lead = [](uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) ? 1 : 0; };
    char buf[16];
    open("\x83\x5C\x81\x20\x95\x22 x");  // trails 0x5C, ' ' and '"'
    EXPECT_EQ(tfgetstr(buf, 16), 7);
    EXPECT_STREQ(buf, "\x83\x5C\x81\x20\x95\x22");
    EXPECT_EQ(rest(), "x");

    open("ab\x82\xA0" "cd");  // the lead would be the fourth byte of a size-4 buffer
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(tfgetstr(buf, 4), -1);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(rest(), "cd") << "lead and trail are taken together";

    open("ab\x82\xA0");  // exactly fits
    EXPECT_EQ(tfgetstr(buf, 5), 5);
    EXPECT_STREQ(buf, "ab\x82\xA0");

    g_os.is_dbcs_lead = [](uint8_t) { return 0; };  // no lead bytes: the blank ends it
    open("\x81\x20x");
    EXPECT_EQ(tfgetstr(buf, 16), 2);
    EXPECT_STREQ(buf, "\x81");
}

TEST_F(Parse, LineReaderSplitsLongLinesAndSwallowsLineEnds) {
    open("abcdefg\r\n\r\n\x1a" "next\nlast");
    char buf[8];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(tfgetlinestr(buf, 6), 4);
    EXPECT_EQ(std::string(buf, 7), std::string("abcd\0\0#", 7));
    EXPECT_EQ(tfgetlinestr(buf, 6), 3);
    EXPECT_EQ(std::string(buf, 5), std::string("efg\0\0", 5));
    EXPECT_EQ(tfpeek(), 'n') << "every CR, LF and Ctrl-Z after the line is taken";
    EXPECT_EQ(tfgetlinestr(buf, 8), 4);
    EXPECT_STREQ(buf, "next");
    EXPECT_EQ(tfgetline(), 4);
    EXPECT_EQ(tfgetlinestr(buf, 8), 4);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(tfgetlinestr(buf, 8), 0);
    EXPECT_EQ(std::string(buf, 2), std::string("\0\0", 2));

    open("xyz");
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(tfgetlinestr(buf, 2), 0);
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(tfgetlinestr(buf, 3), 1);
    EXPECT_EQ(std::string(buf, 3), std::string("x\0\0", 3));
}

// ---- Parameter readers ------------------------------------------------------------------------

enum PrmReader { k2d, k1p, k12p, k4d, k4dq, k2, k1, k1q };

struct PrmCase {
    const char* name;
    PrmReader reader;
    const char* text;
    float divisor;
    int result;
    float want[4];  // what the places hold afterwards (9 = untouched)
    const char* printed;
    const char* rest;
};
// The case prints by its name, not as a dump of its bytes.
void PrintTo(const PrmCase& c, std::ostream* os) { *os << c.name; }


constexpr float U = 9.0f;  // the places start at 9

const PrmCase kPrmCases[] = {
    {"pair_percent_and_divisor", k2d, "(50%, 200) x", 100, 0, {0.5f, 2.0f, U, U}, "", " x"},
    {"pair_without_parentheses", k2d, "50% 200 x", 100, 0, {0.5f, 2.0f, U, U}, "", "x"},
    {"pair_percent_after_blanks", k2d, "(10 %, 30 %)", 7, 0, {0.1f, 0.3f, U, U}, "", ""},
    {"pair_over_lines", k2d, "(1,\r\n\r\n 2)", 4, 0, {0.25f, 0.5f, U, U}, "", ""},
    {"pair_first_missing", k2d, " (x", 1, -1, {U, U, U, U}, "\nNo parameter found. <line 1>\n", "x"},
    {"pair_second_missing", k2d, "(3,\n\n)", 1, -1, {3, U, U, U}, "\n2nd parameter not found. <line 3>\n", ")"},
    {"one_percent", k1p, "(25%)", 1, 0, {0.25f, U, U, U}, "", ""},
    {"one_percent_as_read", k1p, "=12.5;", 1, 0, {12.5f, U, U, U}, "", ""},
    {"one_percent_missing", k1p, "\n\n;", 1, -1, {U, U, U, U}, "\nNo parameter found. <line 3>\n", ""},
    {"pair_or_one_single", k12p, "(3)", 1, 0, {3, 3, U, U}, "", ""},
    {"pair_or_one_both", k12p, "(3, 50%)", 1, 0, {3, 0.5f, U, U}, "", ""},
    {"pair_or_one_zero_second", k12p, "(3, 0)", 1, 0, {3, 3, U, U}, "", ""},
    {"pair_or_one_bare", k12p, "4 x", 1, 0, {4, 4, U, U}, "", "x"},
    {"pair_or_one_missing", k12p, "()", 1, -1, {U, U, U, U}, "\nNo parameter found. <line 1>\n", ")"},
    {"four_two_then_letter", k4d, "1 2 q", 4, 2, {0.25f, 0.5f, 0, 0}, "", "q"},
    {"four_all", k4d, "1,2%,3;4 5", 1, 4, {1, 0.02f, 3, 4}, "", "5"},
    {"four_none", k4d, "\n(1 2)", 1, 0, {0, 0, 0, 0}, "\nNo parameter found. <line 2>\n", "(1 2)"},
    {"four_quiet_none", k4dq, "z", 1, 0, {0, 0, 0, 0}, "", "z"},
    {"four_quiet_one", k4dq, "8%", 2, 1, {0.08f, 0, 0, 0}, "", ""},
    {"two_as_read", k2, "(1.5, -2)", 1, 0, {1.5f, -2, U, U}, "", ""},
    {"two_percent_not_recognised", k2, "(50%, 2)", 1, -1, {50, U, U, U}, "\n2nd parameter not found. <line 1>\n",
     "%, 2)"},
    {"two_second_missing", k2, "1", 1, -1, {1, U, U, U}, "\n2nd parameter not found. <line 1>\n", ""},
    {"one_as_read", k1, "( 7 )x", 1, 0, {7, U, U, U}, "", "x"},
    {"one_missing", k1, "", 1, -1, {U, U, U, U}, "\nNo parameter found. <line 1>\n", ""},
    {"one_quiet_missing", k1q, "()", 1, -1, {U, U, U, U}, "", ")"},
    {"one_quiet", k1q, "(5%)", 1, 0, {5, U, U, U}, "", "%)"},
};

int run_prm(PrmReader r, float* out, float divisor) {
    switch (r) {
    case k2d: return tfgetprm2d(out, divisor);
    case k1p: return tfgetprm1p(out);
    case k12p: return tfgetprm12p(out);
    case k4d: return tfgetprm4d(out, divisor);
    case k4dq: return tfgetprm4dq(out, divisor);
    case k2: return tfgetprm2(out);
    case k1: return tfgetprm1(out);
    default: return tfgetprm1q(out);
    }
}

class PrmRead : public Parse, public testing::WithParamInterface<PrmCase> {};

TEST_P(PrmRead, StoresValuesAndPrintsTheLine) {
    const PrmCase& c = GetParam();
    open(c.text);
    float out[4] = {U, U, U, U};
    int r = 0;
    std::string printed = captured([&] { r = run_prm(c.reader, out, c.divisor); });
    EXPECT_EQ(r, c.result);
    for (int i = 0; i < 4; i++) EXPECT_EQ(bits(out[i]), bits(c.want[i])) << "place " << i;
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(rest(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrmRead, testing::ValuesIn(kPrmCases),
                         case_name<PrmCase>);

// "10%" is exactly 0.1f: the value is scaled in double and rounded once.
// Over the percentages 1-1999 a float multiply would differ 540 times; every
// one must come out as the double rule gives it.
TEST_F(Parse, PercentIsScaledInDouble) {
    std::string text;
    for (int p = 1; p < 2000; p++) text += std::to_string(p) + "% ";
    open(text);
    int differ = 0;
    for (int p = 1; p < 2000; p++) {
        float v = 0;
        ASSERT_EQ(tfgetprm1p(&v), 0);
        float want = (float)((double)p * 0.01);
        ASSERT_EQ(bits(v), bits(want)) << p << "%";
        if (want != (float)p * 0.01f) differ++;
    }
    EXPECT_EQ(differ, 540);
    open("10%");
    float v = 0;
    tfgetprm1p(&v);
    EXPECT_EQ(bits(v), 0x3DCCCCCDu);
}

TEST_F(Parse, DivisorGivesTheCorrectlyRoundedQuotient) {
    open("1 2 3 10");
    float out[4];
    EXPECT_EQ(tfgetprm4d(out, 3.0f), 4);
    for (int i = 0; i < 4; i++) EXPECT_EQ(bits(out[i]), bits((float)((double)(i == 3 ? 10 : i + 1) / 3.0)));
}

// ---- Numeric helpers ------------------------------------------------------------------------------

TEST(ParseNumeric, SineAndHalves) {
    EXPECT_EQ(bits(sindummy()), bits(0.84147096f));
    EXPECT_EQ(hidword(0x123456789ABCDEF0ull), 0x12345678u);
    EXPECT_EQ(lodword(0x123456789ABCDEF0ull), 0x9ABCDEF0u);
}

TEST(ParseNumeric, FloorInRangeAndSaturatedOutside) {
    struct { float x; int want; } cases[] = {
        {-1.5f, -2}, {2.0f, 2}, {2.7f, 2}, {-0.0f, 0}, {-0.25f, -1}, {0.25f, 0}, {-3.0f, -3},
        {16777216.0f, 16777216}, {2147483520.0f, 2147483520}, {2147483648.0f, INT_MAX}, {1e30f, INT_MAX},
        {INFINITY, INT_MAX}, {-2147483648.0f, INT_MIN}, {-2147483904.0f, INT_MIN}, {-INFINITY, INT_MIN},
        {NAN, INT_MIN}, {FLT_MIN, 0}, {-FLT_MIN, -1},
    };
    for (auto& c : cases) EXPECT_EQ(ffloor(c.x), c.want) << c.x;
}

}  // namespace
