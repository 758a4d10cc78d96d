// The percent-decoders and their two helpers, on every decoding rule's
// examples.

#include <string>

#include <gtest/gtest.h>

#include "decode.h"

namespace {

// One row of a decoding table: the text handed to a decoder, and what it must read as a C string
// afterwards.
struct DecodeCase {
    std::string input;
    std::string decoded;
};

// Shared by both decoders. The rows pin down the rules. A percent sign without two hex digits
// after it stays as written, so "%%41" keeps the first and decodes the second to "%A". An escape
// that would make a NUL byte is left as "%00". Output is never decoded twice, so "%2541" gives
// "%41". A plus sign stays a plus sign. Hex digits of either case are accepted.
const DecodeCase kDecodeCases[] = {
    {"a%20b", "a b"}, {"%41%42", "AB"}, {"50%", "50%"},   {"x%4", "x%4"},
    {"%G1", "%G1"},   {"%%41", "%A"},   {"%00", "%00"},   {"a%00b%41", "a%00bA"},
    {"1+2", "1+2"},   {"%2B", "+"},     {"%0A", "\n"},    {"%0a%0D", "\n\r"},
    {"%FF", "\xFF"},  {"%4a%4A", "JJ"}, {"%2541", "%41"}, {"%01%7f%80", "\x01\x7F\x80"},
    {"", ""},
};

TEST(UrlDecode, DecodesInPlace) {
    for (const DecodeCase &c : kDecodeCases) {
        std::string buffer = c.input;
        // The buffer is decoded in place. Reading it back through c_str stops at the terminator
        // the decoder writes, not at the std::string's old, longer size.
        urldecode(buffer.data());
        EXPECT_EQ(std::string(buffer.c_str()), c.decoded) << "input " << c.input;
    }
}

// The counted decoder on the same cases, then on data holding NUL bytes.
TEST(UrlDecodePost, DecodesCountedData) {
    for (const DecodeCase &c : kDecodeCases) {
        std::string buffer = c.input;  // its terminator is the byte after the data
        urldecode_post(buffer.data(), static_cast<int>(c.input.size()));
        EXPECT_EQ(std::string(buffer.c_str()), c.decoded) << "input " << c.input;
    }
}

TEST(UrlDecodePost, NulBytesBecomeOne) {
    // The expected text is split into adjacent literals because "\x01b" would be read as one hex
    // escape.
    const DecodeCase cases[] = {
        {std::string("a\0b", 3),
         "a\x01"
         "b"},
        {std::string("%\0", 2), "%\x01"},
        {std::string("%4\0", 3), "%4\x01"},
        {std::string("\0\0", 2), "\x01\x01"},
        {std::string("%00\0", 4), "%00\x01"},
    };
    for (const DecodeCase &c : cases) {
        std::string buffer = c.input;
        urldecode_post(buffer.data(), static_cast<int>(c.input.size()));
        EXPECT_EQ(std::string(buffer.c_str()), c.decoded) << "decoded " << c.decoded;
    }
}

TEST(UrlDecodePost, StopsAtTheCount) {
    std::string buffer = "abc";
    // A count of 0 must still leave a terminator at the first byte, even though "abc" follows it.
    urldecode_post(buffer.data(), 0);
    EXPECT_EQ(std::string(buffer.c_str()), "") << "count 0";

    // The count ends the data inside an escape. The expected "%4" shows that such an escape is
    // kept as written and that no byte past the count is read.
    buffer = std::string("%4", 2) + '\0' + "1";  // the data is "%4"
    urldecode_post(buffer.data(), 2);
    EXPECT_EQ(std::string(buffer.c_str()), "%4") << "escape cut by the count";
}

TEST(IsHexc, AcceptsExactlyTheHexDigits) {
    // Values up to 0x2FF are tried, and the expectation looks only at the low byte. For example,
    // 0x141 must count as a hex digit because 0x141 & 0xFF is 'A'.
    for (int c = 0; c < 0x300; ++c) {
        int low = c & 0xFF;
        bool hex =
            (low >= '0' && low <= '9') || (low >= 'a' && low <= 'f') || (low >= 'A' && low <= 'F');
        EXPECT_EQ(ishexc(c), hex ? 1 : 0) << "character " << c;
    }
}

TEST(X2c, ConvertsAndUpperCases) {
    const struct {
        const char *digits;
        unsigned char byte;
        const char *after;
    } cases[] = {
        {"af", 0xAF, "AF"}, {"00", 0x00, "00"}, {"7e", 0x7E, "7E"},
        {"Ff", 0xFF, "FF"}, {"10", 0x10, "10"}, {"9A", 0x9A, "9A"},
    };
    for (const auto &c : cases) {
        // The digits go into a writable array because x2c rewrites them, upper-casing in place:
        // "Ff" must become "FF".
        char digits[3] = {c.digits[0], c.digits[1], '\0'};
        // Both sides are compared as unsigned char, so 0xAF and 0xFF match whatever the signedness
        // of char.
        EXPECT_EQ(static_cast<unsigned char>(x2c(digits)), c.byte) << "digits " << c.digits;
        EXPECT_STREQ(digits, c.after) << "digits " << c.digits;
    }
}

TEST(Toup, UpperCasesEveryLetter) {
    // The escape's digits are upper-cased too ("%2f" becomes "%2F"), while digits and punctuation
    // stay as they are.
    char text[] = "get /Index.html?a=b%2f";
    toup(text);
    EXPECT_STREQ(text, "GET /INDEX.HTML?A=B%2F");
}

}  // namespace
