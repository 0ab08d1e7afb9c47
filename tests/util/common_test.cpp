// Tokens, number readers, equality-only strings, file names, the argument vector and lists.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"

namespace {

// All tokens of a text, and whether the last call (that ended the walk) returned null.
std::vector<std::string> Tokens(const char* text) {
    std::vector<std::string> out;
    const char* p = text;
    // The cap of 1000 calls ends the walk even if the tokenizer stops advancing, so such a fault
    // shows up as a failed comparison and not as a hang.
    for (int guard = 0; guard < 1000; guard++) {
        p = COM_NextToken(p);
        // Null is tested before the buffer is read. An empty quoted token also leaves the buffer
        // empty but returns a non-null position, so it is kept as "" while the end of the text
        // adds nothing.
        if (!p) break;
        // Each call reuses the one shared buffer, so the token is copied out before the next call
        // overwrites it.
        out.emplace_back(COM_TokenBuffer);
    }
    return out;
}

using V = std::vector<std::string>;

TEST(Tokenizer, Cases) {
    // Some literals are split, as in "a\x80" "b", because a hex escape takes every hex digit that
    // follows: written together, b would become part of the escape.
    struct Case { const char* text; V tokens; } cases[] = {
        {"  // comment\nword", {"word"}},
        {"a{b", {"a", "{", "b"}},
        {"(x):'y'}", {"(", "x", ")", ":", "'", "y", "'", "}"}},
        {"ab\"cd ef", {"ab\"cd", "ef"}},            // a quote inside a word stays there
        {"\"ab cd", {"ab cd"}},                     // unterminated quote ends with the text
        {"\"\"", {""}},                             // empty token, non-null position
        {"\"a\" \"\" b", {"a", "", "b"}},
        {"   \t\n ", {}},
        {"", {}},
        {"a\x80" "b \xff" "c", {"a", "b", "c"}},    // high bytes separate like blanks
        {"\"a\x80 b\"", {"a\x80 b"}},               // ...but stay inside quotes
        {"a/b a//b", {"a/b", "a//b"}},              // slashes inside a word are kept
        {"/ x", {"/", "x"}},
        {"x // rest\ny", {"x", "y"}},
        {"x //", {"x"}},
        {"\"a//b\" c", {"a//b", "c"}},
        {"\"line\nnext\"", {"line\nnext"}},
        {"\"{(:)}\"", {"{(:)}"}},
        {"a\"b\"c", {"a\"b\"c"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << "text: " << c.text;
}

TEST(Tokenizer, EndStatesAndBuffer) {
    // Stale text is planted before each call that returns null, to prove that the call itself
    // empties the buffer, for a null text as well as for one with only blanks.
    strcpy(COM_TokenBuffer, "stale");
    EXPECT_EQ(COM_NextToken(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_STREQ(COM_TokenBuffer, "");
    strcpy(COM_TokenBuffer, "stale");
    EXPECT_EQ(COM_NextToken("   "), nullptr);
    EXPECT_STREQ(COM_TokenBuffer, "");

    const char* text = "\"\"";
    // The position returned is past the closing quote, so the next call does not take that quote
    // as the start of a new string.
    EXPECT_EQ(COM_NextToken(text), text + 2);
    const char* open = "\"ab";
    // With no closing quote the result points at the terminator and not beyond it, which lets the
    // following call return null.
    EXPECT_EQ(COM_NextToken(open), open + 3);  // the end of the text
    EXPECT_EQ(COM_NextToken(open + 3), nullptr);
    const char* word = "ab{";
    EXPECT_EQ(COM_NextToken(word), word + 2);  // just after the token, before '{'
}

// A token longer than the buffer keeps its first kTokenSize - 1 characters, leaving room for the
// terminator. The rest is consumed: the second token is "next", not the remaining letters, for
// plain words and quoted strings alike.
TEST(Tokenizer, LongTokensAreCutAndSkipped) {
    for (bool quoted : {false, true}) {
        std::string text = quoted ? "\"" : "";
        text += std::string(3000, 'a');
        text += quoted ? "\" next" : " next";
        V t = Tokens(text.c_str());
        // This must stop the test on failure, since t[0] and t[1] are indexed below.
        ASSERT_EQ(t.size(), 2u) << quoted;
        EXPECT_EQ(t[0], std::string(kTokenSize - 1, 'a'));
        EXPECT_EQ(t[1], "next");
    }
}

// A minus sign works before all three forms: hex, quoted character and decimal. "0x1F" is 1 * 16 +
// 15 = 31. A leading blank or plus is not skipped and gives 0, and the character 0xFF reads as a
// signed byte, -1. 4294967297 is 2^32 + 1, so 1 remains after the wrap.
TEST(Numbers, Atoi) {
    struct Case { const char* text; int value; } cases[] = {
        {"0x1F", 31}, {"0X1f", 31}, {"-0x10", -16}, {"0x", 0}, {"0xg", 0},
        {"'A", 65}, {"-'A", -65}, {"'", 0}, {"'\xff", -1},
        {"12abc", 12}, {"-12", -12}, {"0", 0}, {"007", 7},
        {" 5", 0}, {"+5", 0}, {"abc", 0}, {"", 0}, {"-", 0},
        {"4294967297", 1},  // wraps in 32 bits rather than overflowing
    };
    for (auto c : cases) EXPECT_EQ(COM_Atoi(c.text), c.value) << c.text;
}

// Unlike COM_Atoi, this reader skips leading blanks, high bytes included. In "1.2.3" the digits
// gather to 123 and only the last point counts, with one digit after it, so the result is 123 / 10
// = 12.3. Exponents are not read: "1e5" stops at the e and gives 1.
TEST(Numbers, Atof) {
    struct Case { const char* text; float value; } cases[] = {
        {" 5", 5}, {"\t\x80 7", 7}, {"-0x10", -16}, {"0xff", 255}, {"2.50", 2.5f}, {"1.2.3", 12.3f},
        {".5", 0.5f}, {"-.25", -0.25f}, {"abc", 0}, {"'A", 65}, {"-'A", -65}, {"1e5", 1},
        {"inf", 0}, {"nan", 0}, {"+5", 0}, {"", 0}, {"3.", 3},
    };
    for (auto c : cases) EXPECT_FLOAT_EQ(COM_Atof(c.text), c.value) << c.text;
    // 400 nines are far above the float range, and the result is held at the largest finite value;
    // the next check does the same for the negative side.
    EXPECT_EQ(COM_Atof(std::string(400, '9').c_str()), FLT_MAX);  // no infinity
    EXPECT_EQ(COM_Atof(("-" + std::string(400, '9')).c_str()), -FLT_MAX);
}

// These readers take plain decimal text only. Unlike COM_Atof they accept a plus sign and an
// exponent, but "0x10" stops after the 0 and "'A" gives 0 instead of 65.
TEST(Numbers, DecimalReadersRefuseHexAndInfinity) {
    struct FCase { const char* text; float value; } fcases[] = {
        {"0x10", 0}, {"-0x10", 0}, {"0X1p4", 0}, {"inf", 0}, {"-infinity", 0}, {"nan", 0}, {"abc", 0},
        {"  -2.5", -2.5f}, {"1e3", 1000}, {"+4", 4}, {".5", 0.5f}, {"5.", 5}, {"12abc", 12}, {"'A", 0},
        {"", 0}, {".", 0}, {"-", 0},
    };
    for (auto c : fcases) EXPECT_FLOAT_EQ(COM_DecimalFloat(c.text), c.value) << c.text;
    EXPECT_EQ(COM_DecimalFloat("1e999"), FLT_MAX);
    EXPECT_EQ(COM_DecimalFloat("-1e999"), -FLT_MAX);

    // Out-of-range integers stop at INT_MAX or INT_MIN, where COM_Atoi wraps. A fraction is
    // dropped, so "3.9" gives 3.
    struct ICase { const char* text; int value; } icases[] = {
        {"0x10", 0}, {"inf", 0}, {"12", 12}, {" -7", -7}, {"+3", 3}, {"3.9", 3}, {"", 0},
        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"'A", 0},
    };
    for (auto c : icases) EXPECT_EQ(COM_DecimalInt(c.text), c.value) << c.text;
}

// The result is 0 for equal and -1 for different, so these functions cannot drive a sort. '[' and
// '{' differ by 0x20, as do 0xC0 and 0xE0, just like an upper and lower case letter; a fold that
// only flipped that bit would wrongly match them.
TEST(Strings, EqualityOnly) {
    struct Case { int got; int want; const char* what; } cases[] = {
        {COM_StrCmp("a", "A"), -1, "case matters"},
        {COM_StrCmp("abc", "abc"), 0, "equal"},
        {COM_StrCmp("b", "a"), -1, "never an order"},
        {COM_StrCmp("ab", "abc"), -1, "prefix"},
        {COM_StrNCmp("abX", "abY", 2), 0, "first n"},
        {COM_StrNCmp("ab", "ab", 5), 0, "end together before n"},
        {COM_StrNCmp("ab", "abc", 5), -1, "one ends first"},
        {COM_StrNCaseCmp("ABC", "abd", 2), 0, "folded letters"},
        {COM_StrNCaseCmp("[", "{", 1), -1, "only a-z fold"},
        {COM_StrNCaseCmp("\xc0", "\xe0", 1), -1, "no high folding"},
        {COM_StrCaseCmp("Hello", "hELLO"), 0, "whole text"},
        {COM_StrCaseCmp("Hello", "hELLOs"), -1, "length"},
    };
    // The calls have already run while the table was built, so the text in what is the only thing
    // that identifies a failing row.
    for (auto c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Strings, CopiesAndSearch) {
    char dest[8];
    // The filler makes a write past the terminator visible: copying three characters uses dest[0]
    // to dest[3], and dest[4] must still be 'x'.
    memset(dest, 'x', sizeof dest);
    COM_StrNCopy(dest, "abcdef", 3);
    EXPECT_STREQ(dest, "abc");
    EXPECT_EQ(dest[4], 'x');
    COM_StrNCopy(dest, "ab", 5);
    EXPECT_STREQ(dest, "ab");

    const char* path = "a/b/c";
    EXPECT_EQ(COM_StrRChr(path, '/'), path + 3);
    EXPECT_EQ(COM_StrRChr(path, 'z'), nullptr);
    // Searching for the zero character finds nothing here, whereas the standard strrchr would
    // return the address of the terminator.
    EXPECT_EQ(COM_StrRChr(path, 0), nullptr);

    char buf[16] = "ab";
    COM_StrCat(buf, "cd");
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(COM_StrLen(buf), 4);

    uint32_t words[3] = {1, 2, 3}, copy[3] = {};
    COM_MemCopy(copy, words, sizeof words);
    EXPECT_EQ(copy[2], 3u);
    char odd[5] = {};
    // A length that is not a multiple of four must be copied exactly too. The source terminator is
    // not among the three bytes; the one the comparison needs comes from the zeroed array.
    COM_MemCopy(odd, "abc", 3);
    EXPECT_STREQ(odd, "abc");
}

TEST(Names, PathHelpers) {
    // The base name runs from the last slash to the last dot, so "maps/x.y.bsp" gives "x.y".
    // Without a dot, or with nothing between the two, the result is the placeholder "?model?".
    struct Base { const char* in; const char* out; } bases[] = {
        {"progs/player.mdl", "player"}, {"player.mdl", "player"}, {"maps/x.y.bsp", "x.y"},
        {"player", "?model?"}, {"/x", "?model?"}, {"", "?model?"}, {"a/.bsp", "?model?"},
    };
    char out[64];
    for (auto b : bases) {
        COM_BaseName(b.in, out, sizeof out);
        EXPECT_STREQ(out, b.out) << b.in;
    }
    char small[4];
    COM_BaseName("progs/player.mdl", small, sizeof small);
    EXPECT_STREQ(small, "pla");

    // The extension starts after the first dot, not the last, and is cut to seven characters.
    EXPECT_STREQ(COM_FileExtension("a.tar.gz"), "tar.gz");
    EXPECT_STREQ(COM_FileExtension("a.123456789"), "1234567");
    EXPECT_STREQ(COM_FileExtension("noext"), "");

    COM_RemoveExtension("maps/e1m1.bsp", out, sizeof out);
    EXPECT_STREQ(out, "maps/e1m1");
    // The cut is made at the first dot, while COM_BaseName ends at the last one: "a.b.c" becomes
    // "a" here.
    COM_RemoveExtension("a.b.c", out, sizeof out);
    EXPECT_STREQ(out, "a");
    COM_RemoveExtension("abcdef", small, sizeof small);
    EXPECT_STREQ(small, "abc");

    EXPECT_STREQ(COM_FileNamePart("a/b\\c"), "c");
    EXPECT_STREQ(COM_FileNamePart("a\\b/c.d"), "c.d");
    EXPECT_STREQ(COM_FileNamePart("abc"), "abc");

    // Only a dot in the last path part counts as an extension, so the one in the directory "a.b"
    // does not stop ".dem" from being added.
    struct Ext { const char* in; const char* out; } exts[] = {
        {"demos/a.b/c", "demos/a.b/c.dem"}, {"demos/c.dem", "demos/c.dem"},
        {".x", ".x.dem"},  // the first character is not examined
        {"", ".dem"}, {"a", "a.dem"},
    };
    for (auto e : exts) {
        char p[32];
        strcpy(p, e.in);
        COM_AddMissingExtension(p, sizeof p, ".dem");
        EXPECT_STREQ(p, e.out) << e.in;
    }
    char tight[6] = "abcde";
    // The result would need 5 + 4 characters and a terminator, 10 bytes in an array of 6.
    COM_AddMissingExtension(tight, sizeof tight, ".dem");
    EXPECT_STREQ(tight, "abcde");  // would not fit: left alone
}

TEST(Args, SafeModeLookupAndJoinedLine) {
    const char* words[] = {"", "-game", "x", "-safe", "+map", "e1"};
    COM_SetArgs(6, words);
    // Six words were given and "-safe" appends seven switches, which take indices 6 to 12.
    EXPECT_EQ(com_argc, 13);
    EXPECT_STREQ(com_argv[6], "-stdvid");
    EXPECT_STREQ(com_argv[12], "-dibonly");
    EXPECT_EQ(COM_FindArg("-nosound"), 8);
    EXPECT_STREQ(com_argv[com_argc], " ");
    // The slot just after the last word can be read and holds a single space; indices beyond it,
    // or below zero, give an empty string.
    EXPECT_STREQ(COM_Arg(com_argc), " ");
    EXPECT_STREQ(COM_Arg(com_argc + 1), "");
    EXPECT_STREQ(COM_Arg(-1), "");
    // Each given word is followed by one space, so the empty program name yields the leading one.
    // The switches added by "-safe" are not part of this line.
    EXPECT_STREQ(com_cmdline, " -game x -safe +map e1 ");
    EXPECT_EQ(COM_FindArg(""), 0);  // the program name is never matched
    EXPECT_EQ(COM_FindArg("-Game"), 0);
    EXPECT_EQ(com_standard_game, 1);

    const char* last[] = {"", "-data", "a", "-data", "-tarvel", "-sembrix", "-heapsize"};
    COM_SetArgs(7, last);
    int i = COM_FindArg("-heapsize");
    EXPECT_EQ(i, 6);
    EXPECT_STREQ(com_argv[i + 1], " ");  // a switch given last has " " as its value
    int first = COM_FindArg("-data");
    EXPECT_EQ(first, 1);
    // Starting one past the previous hit finds the next duplicate; 0 means that none is left.
    EXPECT_EQ(COM_FindArgFrom("-data", first + 1), 3);
    EXPECT_EQ(COM_FindArgFrom("-data", 4), 0);
    EXPECT_EQ(com_tarvel, 1);
    EXPECT_EQ(com_sembrix, 1);
    EXPECT_EQ(com_standard_game, 0);
}

TEST(Args, LimitsOnWordsAndLineLength) {
    std::vector<std::string> store;
    for (int i = 0; i < 60; i++) store.push_back("-w" + std::to_string(i));
    store[0] = "";
    store[55] = "-safe";
    std::vector<const char*> words;
    // The pointers are taken only after the strings are final, since growing or editing the vector
    // could leave them dangling.
    for (auto& s : store) words.push_back(s.c_str());
    COM_SetArgs(60, words.data());
    // Fifty words are kept, the program name included, so index 49 is the last one that can be
    // found.
    EXPECT_EQ(com_argc, 50);
    EXPECT_EQ(COM_FindArg("-w49"), 49);
    EXPECT_EQ(COM_FindArg("-w50"), 0);
    EXPECT_EQ(COM_FindArg("-nosound"), 0);  // "-safe" came after the 50th word

    std::string big(600, 'q');
    const char* longw[] = {"", big.c_str(), big.c_str(), "-x"};
    COM_SetArgs(4, longw);
    // The joined line would be 1 + 601 + 601 + 3 = 1206 characters and is cut to 1023. The word
    // list is not affected and still has all four entries.
    EXPECT_EQ(strlen(com_cmdline), 1023u);
    EXPECT_EQ(com_argc, 4);
    COM_SetArgs(0, nullptr);
    EXPECT_EQ(com_argc, 0);
    EXPECT_STREQ(com_argv[0], " ");
}

TEST(Format, EightRotatingBuffers) {
    const char* r[9];
    for (int i = 0; i < 9; i++) r[i] = COM_FormatTemp("%d", i);
    EXPECT_EQ(r[8], r[0]);
    // The walk starts at 1 because the ninth call reused the first buffer, which now holds "8".
    for (int i = 1; i < 8; i++) EXPECT_EQ(std::string(r[i]), std::to_string(i));
    std::string big(3000, 'z');
    EXPECT_EQ(strlen(COM_FormatTemp("%s", big.c_str())), 1023u);
}

TEST(Lists, InsertRemove) {
    LinkNode head, a, b, c;
    Link_Clear(&head);
    EXPECT_EQ(head.next, &head);
    Link_InsertBefore(&a, &head);  // append at the tail
    Link_InsertBefore(&b, &head);
    Link_InsertBefore(&c, &b);     // between a and b
    LinkNode* order[] = {&a, &c, &b};
    LinkNode* n = head.next;
    for (LinkNode* want : order) {
        EXPECT_EQ(n, want);
        // Checking the back link at each step covers both directions of the ring in one walk.
        EXPECT_EQ(n->next->prev, n);
        n = n->next;
    }
    EXPECT_EQ(n, &head);
    Link_Remove(&c);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(b.prev, &a);
    EXPECT_EQ(c.next, &b);  // the removed node keeps its pointers
}

TEST(ByteOrder, EntriesMatchThisHost) {
    COM_InitByteOrder();
    EXPECT_EQ(COM_SwapShort(0x0102), 0x0201);
    EXPECT_EQ(COM_SwapLong(0x01020304), 0x04030201);
    // With the top bit set, a right shift of the signed value would smear ones into the upper
    // bytes; the expected result has none.
    EXPECT_EQ(COM_SwapLong(static_cast<int32_t>(0x80000001u)), 0x01000080);
    // Only the round trip is compared, since a float with its bytes reversed has no useful value
    // of its own.
    EXPECT_EQ(COM_SwapFloat(COM_SwapFloat(1.5f)), 1.5f);
    uint8_t bytes[4] = {0x01, 0x02, 0x03, 0x04};
    int32_t raw;
    // Copying the bytes in memory order makes the expected values the same on hosts of either byte
    // order.
    memcpy(&raw, bytes, 4);
    EXPECT_EQ(COM_LongFromLE(raw), 0x04030201);
    EXPECT_EQ(COM_LongFromBE(raw), 0x01020304);
    int16_t s;
    memcpy(&s, bytes, 2);
    EXPECT_EQ(COM_ShortFromLE(s), 0x0201);
    EXPECT_EQ(COM_ShortFromBE(s), 0x0102);
}

}  // namespace
