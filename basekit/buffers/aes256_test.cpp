/*
 * Checks the ciphers and the hash against published answers, then the enciphered blocks by round
 * trips and deliberate damage. The helpers turn hex text into bytes and a phrase into a keyed
 * cipher, so each test builds its own objects and shares no state. Sizes cluster around the
 * 16-byte and 64-byte block edges, where partial-block handling changes. The last test runs the
 * container forms, both into a separate target and in place.
 */
#include "basekit/buffers/aes256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Reads two digits per byte; a single digit left at the end is ignored.
std::vector<unsigned char> Hex(const char* text) {
    std::vector<unsigned char> out;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2) out.push_back(static_cast<unsigned char>(std::stoi(std::string(text + i, 2), nullptr, 16)));
    return out;
}

// Goes through Gen_Key, so a phrase of any length yields a full 32-byte key.
CAES256Ext KeyedCipher(const char* phrase) {
    CAES256Ext c;
    CBuffer key;
    key.SetBuffer(phrase, std::strlen(phrase));
    c.Gen_Key(key);
    return c;
}

TEST(CAES256, KnownAnswerAndSha256) {
    // The AES-256 example of the AES standard (FIPS-197, appendix C.3).
    CAES256 aes;
    std::vector<unsigned char> key(32);
    for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(i);
    aes.InitKey(key.data());
    const auto plain = Hex("00112233445566778899aabbccddeeff");
    unsigned char out[16], back[16];
    aes.EncryptBlock(plain.data(), out);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 16), Hex("8ea2b7ca516745bfeafc49904b496089"));
    aes.DecryptBlock(out, back);
    EXPECT_EQ(std::vector<unsigned char>(back, back + 16), plain);

    unsigned char d[32];
    ZR_Sha256("abc", 3, d);
    EXPECT_EQ(std::vector<unsigned char>(d, d + 32), Hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    const char* two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";  // 56 bytes: two padding blocks
    ZR_Sha256(two, std::strlen(two), d);
    EXPECT_EQ(std::vector<unsigned char>(d, d + 32), Hex("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"));
}

// Pieces of every length split at every place give the one-pass digest,
// across the block and padding boundaries (55, 56, 63, 64 and 65 bytes).
TEST(CAES256, Sha256InPiecesEqualsOnePass) {
    std::vector<unsigned char> bytes(200);
    // 37 is odd, so the pattern does not repeat within 256 bytes and all 200 values differ; a
    // misplaced piece therefore changes the input.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    for (size_t n : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 127u, 128u, 200u}) {
        unsigned char whole[32];
        ZR_Sha256(bytes.data(), n, whole);
        for (size_t a = 0; a <= n; ++a) {
            // Halves what follows a, giving three pieces: n = 65 and a = 10 give 10, 27 and 28
            // bytes. At a = 0 and a = n some pieces are empty.
            const size_t b = a + (n - a) / 2;
            CSha256 sha;
            sha.Update(bytes.data(), a);
            sha.Update(bytes.data() + a, b - a);
            sha.Update(bytes.data() + b, n - b);
            unsigned char pieces[32];
            sha.Final(pieces);
            ASSERT_EQ(std::memcmp(whole, pieces, 32), 0) << n << " split at " << a << ", " << b;
        }
    }
    // The loop compares the class with itself, as ZR_Sha256 uses it too; this ties the piecewise
    // path to a known digest.
    CSha256 abc;
    abc.Update("ab", 2);
    abc.Update("c", 1);
    unsigned char d[32];
    abc.Final(d);
    EXPECT_EQ(std::vector<unsigned char>(d, d + 32), Hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(CAES256Ext, RoundTripsAndSizeQuery) {
    CAES256Ext c = KeyedCipher("pass phrase");
    EXPECT_EQ(c.Encrypt("abc", 3, nullptr, 0), 19);
    // Covers a header with no body, a partial, an exact and a just-exceeded cipher block, and a
    // long run.
    for (int n : {0, 1, 15, 16, 17, 1000}) {
        std::vector<unsigned char> plain(n);
        for (int i = 0; i < n; ++i) plain[i] = static_cast<unsigned char>(i * 31 + 5);
        std::vector<unsigned char> block(n + 16);
        ASSERT_EQ(c.Encrypt(plain.data(), n, block.data(), n + 16), n + 16);
        // Very short bodies are left out, because one stream byte may be zero and leave the text
        // unchanged by chance.
        if (n >= 16) {
            EXPECT_NE(std::memcmp(block.data() + 16, plain.data(), 16), 0);
        }
        EXPECT_EQ(c.Decrypt(block.data(), n + 16, nullptr, 0), n);
        // The extra byte is a guard, and it also keeps data() non-null for n = 0, which would
        // otherwise be a size query.
        std::vector<unsigned char> back(n + 1, 0xEE);
        ASSERT_EQ(c.Decrypt(block.data(), n + 16, back.data(), n), n) << n;
        EXPECT_EQ(std::vector<unsigned char>(back.begin(), back.begin() + n), plain);
        EXPECT_EQ(back[n], 0xEE);  // nothing beyond the plain length
    }
    // The length check comes before the size query, so even a null output throws.
    EXPECT_THROW(c.Encrypt("a", -1, nullptr, 0), CMy_Assert_Exception);
}

TEST(CAES256Ext, BadBlocksAreRefused) {
    CAES256Ext c = KeyedCipher("key one");
    const char text[] = "some secret text of 33 bytes long";
    // sizeof counts the terminating zero, so n is 34 and the whole block is 50 bytes.
    const int n = static_cast<int>(sizeof text);
    std::vector<unsigned char> block(n + 16);
    c.Encrypt(text, n, block.data(), n + 16);
    std::vector<unsigned char> out(n);

    CAES256Ext wrong = KeyedCipher("key two");
    EXPECT_EQ(wrong.Decrypt(block.data(), n + 16, out.data(), n), -1);

    auto flipped = block;
    // Offset 20 is plain byte 4. Counter mode flips just that bit, so the header still passes and
    // only the checksum can refuse the block.
    flipped[20] ^= 1;  // one body byte
    EXPECT_EQ(c.Decrypt(flipped.data(), n + 16, out.data(), n), -1);
    // Without the wipe this byte would hold the deciphered 's'.
    EXPECT_EQ(out[0], 0);  // a refused output is wiped

    // A block cut short: its header claims more than it holds. The heap copy
    // of exactly the cut length lets the address sanitizer see any over-read.
    std::vector<unsigned char> cut(block.begin(), block.begin() + 30);
    // 30 bytes leave room for a 14-byte body while the header claims 34, so even the size query
    // fails.
    EXPECT_EQ(c.Decrypt(cut.data(), 30, nullptr, 0), -1);
    EXPECT_EQ(c.Decrypt(cut.data(), 30, out.data(), n), -1);
    EXPECT_EQ(c.Decrypt(block.data(), 15, out.data(), n), -1);  // shorter than a header
    EXPECT_EQ(c.Decrypt(block.data(), n + 16, out.data(), n - 1), -1);  // buffer too small
    EXPECT_THROW(c.Decrypt(block.data(), -1, out.data(), n), CMy_Assert_Exception);
}

TEST(CAES256Ext, Encrypt2Decrypt2InPlaceAndVarying) {
    CAES256Ext c;
    CMyArray<char> key;
    key.Append("0123456789", 10);
    c.Gen_Key(key);
    CMyArray<char> data;
    data.Append("cell value", 10);
    CMyArray<char> first;
    c.Encrypt2(data, first);
    // The 10 text bytes plus the 16-byte header.
    EXPECT_EQ(first.GetSize(), 26);
    c.Encrypt2(data, data);  // in place
    ASSERT_EQ(data.GetSize(), 26);
    EXPECT_NE(std::memcmp(first.GetData(), data.GetData(), 26), 0);  // same text, other block
    ASSERT_EQ(c.Decrypt2(data, data), 1);
    ASSERT_EQ(data.GetSize(), 10);
    EXPECT_EQ(std::memcmp(data.GetData(), "cell value", 10), 0);

    CMyArray<char> out;
    // Old content makes it visible that a refusal empties the output.
    out.Append("junk", 4);
    // Changes the second body byte and leaves the header fields in agreement.
    first.GetData()[17] ^= 0x40;
    EXPECT_EQ(c.Decrypt2(first, out), 0);
    EXPECT_EQ(out.GetSize(), 0);
    CMyArray<char> shortBlock;
    shortBlock.Append("abc", 3);
    EXPECT_EQ(c.Decrypt2(shortBlock, out), 0);

    CBuffer b, e;
    b.SetBuffer("buffer text", 11);
    c.Encrypt2(b, e);
    EXPECT_EQ(e.GetLogicalBufferSize(), 27);
    CBuffer back;
    ASSERT_EQ(c.Decrypt2(e, back), 1);
    EXPECT_TRUE(back == b);
    // In place, the buffer must grow without losing its text and then shrink back to 11 bytes.
    c.Encrypt2(b, b);
    ASSERT_EQ(c.Decrypt2(b, b), 1);
    EXPECT_EQ(b.GetLogicalBufferSize(), 11);
    EXPECT_EQ(std::memcmp(b.GetBuffer(), "buffer text", 11), 0);
    // An empty text still produces a header. back holds the earlier text, so a final size of 0
    // shows that it was replaced.
    CBuffer empty, emptyOut;
    c.Encrypt2(empty, emptyOut);
    ASSERT_EQ(emptyOut.GetLogicalBufferSize(), 16);
    ASSERT_EQ(c.Decrypt2(emptyOut, back), 1);
    EXPECT_EQ(back.GetLogicalBufferSize(), 0);
}

}  // namespace
