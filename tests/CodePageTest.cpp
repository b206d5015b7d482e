/*
 * Tests toCodePage and fromCodePage, which convert between UTF-8 text and single-byte code-page
 * bytes. Each table row gives a UTF-8 input, the exact bytes expected, and whether decoding those
 * bytes must give the input back. Characters the code page lacks become one '?' each, even a
 * character beyond the basic plane. Malformed UTF-8 becomes one '?' per byte: the two-byte
 * overlong form gives two, the three-byte surrogate gives three. On Windows a further test picks
 * its rows by the ANSI code page in effect, and skips when that page has none.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "support/CodePage.h"

namespace {

using namespace std::string_literals;

// One table row; name becomes the test's name suffix through the instantiation's generator, so it
// must be unique and a valid identifier.
struct CodePageCase {
    const char* name;
    std::string utf8;
    std::string bytes;  // what toCodePage makes of utf8
    bool reversible;    // fromCodePage gives utf8 back
};

class CodePage : public testing::TestWithParam<CodePageCase> {};

// Decoding is checked only for reversible rows: a lossy row has turned several inputs into the
// same '?', which cannot decode to any one of them.
TEST_P(CodePage, EncodesAndDecodes) {
    const CodePageCase& c = GetParam();
    EXPECT_EQ(toCodePage(c.utf8), c.bytes);
    if (c.reversible) {
        EXPECT_EQ(fromCodePage(c.bytes), c.utf8);
    }
}

// The first row's `s` suffix keeps the embedded NUL, which would otherwise end the std::string
// early and leave the NUL untested.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodePage,
    testing::Values(
        CodePageCase{"AsciiAndControlsUnchanged", "Tab\t, CR LF\r\n, NUL \0."s,
                     "Tab\t, CR LF\r\n, NUL \0."s, true},
        CodePageCase{"Latin1Letter", "caf\u00e9", "caf\xE9", true},
        CodePageCase{"EuroSignIsByte80", "\u20ac", "\x80", true},
        CodePageCase{"TrademarkAndQuotes", "\u2122\u201c\u201d", "\x99\x93\x94", true},
        CodePageCase{"UnassignedByteStandsForItsControl", "\u0081", "\x81", true},
        CodePageCase{"NoBreakSpaceAndYDiaeresis", "\u00a0\u0178", "\xA0\x9F", true},
        CodePageCase{"CyrillicBecomesQuestionMark", "a\u0416b", "a?b", false},
        CodePageCase{"C1ControlWithAPrintableByteBecomesQuestionMark", "\u0080", "?", false},
        CodePageCase{"CharacterBeyondThePlaneBecomesOneQuestionMark", "\U0001F600", "?", false},
        CodePageCase{"InvalidByte",
                     "a\xFF"
                     "b",
                     "a?b", false},
        CodePageCase{"LoneContinuationByte", "\x80", "?", false},
        CodePageCase{"OverlongSlash", "\xC0\xAF", "??", false},
        CodePageCase{"Surrogate", "\xED\xA0\x80", "???", false},
        CodePageCase{"BeyondLastCodePoint", "\xF4\x90\x80\x80", "????", false},
        CodePageCase{"TruncatedAtTheEnd", "a\xE2\x82", "a??", false}),
    [](const testing::TestParamInfo<CodePageCase>& info) { return info.param.name; });

// Decoding and re-encoding must restore all 256 byte values, so every byte, unassigned ones
// included, decodes to a character that encodes back to that byte.
TEST(CodePage, EveryByteReadsBackUnchanged) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        bytes.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(toCodePage(fromCodePage(bytes)), bytes);
}

#ifdef _WIN32
// The ANSI code page follows the system's language; under Wine the locale's, and ctest runs this
// test under a Greek and a Japanese one too.
TEST(CodePage, FollowsTheAnsiCodePage) {
    struct Case {
        std::string utf8;
        std::string bytes;
        bool reversible;
    };
    // Keyed by the value GetACP returns; each page lists text it holds and text it lacks, which
    // must turn into '?'.
    const std::map<UINT, std::vector<Case>> cases = {
        {1252, {{"caf\u00e9 \u20ac", "caf\xE9 \x80", true}, {"\u03a9", "?", false}}},
        {1253, {{"\u03a9\u03b1 \u20ac", "\xD9\xE1 \x80", true}, {"caf\u00e9", "caf?", false}}},
        {932,
         {{"\u65e5\u672c", "\x93\xFA\x96\x7B", true},
          {"caf\u00e9", "caf?", false},
          {"a\xFF"
           "b",
           "a?b", false},
          {"\U0001F600", "?", false}}},
    };
    const auto found = cases.find(GetACP());
    if (found == cases.end()) {
        // GTEST_SKIP returns from the test body, so the loop below never runs for a page without
        // rows.
        GTEST_SKIP() << "no cases for code page " << GetACP();
    }
    for (const Case& c : found->second) {
        EXPECT_EQ(toCodePage(c.utf8), c.bytes) << "code page " << GetACP() << ": " << c.utf8;
        if (c.reversible) {
            EXPECT_EQ(fromCodePage(c.bytes), c.utf8) << "code page " << GetACP();
        }
    }
}
#endif

}  // namespace
