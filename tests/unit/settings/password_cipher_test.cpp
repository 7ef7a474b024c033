/*
 * Checks the storing of passwords, from the hexadecimal text up to whole accounts in the ini file.
 * The key text is packed by PackPasswordKey and given to SetKeyText before anything can be
 * enciphered or deciphered; the cipher bytes are then kept as hexadecimal text. The tests on the
 * fixture go through ReadAccount and WriteAccount instead. There, reading can also change the
 * file: a password in clear text or in the binary form is replaced by the enciphered text.
 */
#include <cstdint>
#include <vector>

#include "SettingsFixture.h"
#include "app/settings/Crypto.h"
#include "app/settings/PasswordText.h"
#include "platform/CryptoService.h"
#include "platform/Profile.h"
#include "platform/Utf.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Passwords = SettingsFixture;

// Has to equal the default passwordKey of AppSettings, because most fixture tests load a file that
// names no key and compare the result with this one.
const std::u16string kKey = u"Xw7Rk3Tq";

// "S3cret pa\u00dfword" in the archive form, enciphered by an independent
// RC2 (16-byte key = MD5 of "Xw7Rk3Tq", 40 effective bits, CBC, zero vector).
const std::u16string kKnownCipherText =
    u"e5d6fd8ba916c2b3801b6bd40157a3f8b82cbc746045354c2554fe98c56f99fa09d6c7863c2dc980";

// Drops the result of ReadAccount, since just the password is of interest. The call can rewrite
// the stored password, so its place in a test matters.
std::u16string ReadPassword(AppSettings &s, int account)
{
    AccountRecord r;
    s.ReadAccount(account, r);
    return r.password;
}

} // namespace

TEST(HexText, BytesToHexIsLowercase)
{
    EXPECT_EQ(BytesToHex({0xAB, 0x01, 0xFF, 0x00}), u"ab01ff00");
    EXPECT_EQ(BytesToHex({}), u"");
}

TEST(HexText, HexToBytesReadsPairs)
{
    // Each pair is read on its own. In "5z12" the z ends the first pair, giving 0x05, and reading
    // goes on with "12"; a pair without a leading digit still yields a zero byte.
    const struct {
        std::u16string text;
        Bytes bytes;
    } cases[] = {
        {u"", {}},
        {u"0aFF", {0x0A, 0xFF}},
        {u"abc", {0xAB, 0x0C}},     // the odd last character alone
        {u"zz", {0x00}},            // no hexadecimal digit
        {u"5z12", {0x05, 0x12}},    // stops at the first non-digit
        {u"\u00e9f", {0x00}},
    };
    for (const auto &c : cases) {
        // Three old bytes are put in first to show that the output is replaced, not appended to,
        // even for empty text.
        Bytes out = {9, 9, 9};
        HexToBytes(c.text, out);
        EXPECT_EQ(out, c.bytes) << platform::Utf8FromUtf16(c.text);
    }
}

TEST(PasswordCipher, DeciphersAKnownCipherText)
{
    MFC::CCrypto crypto;
    ASSERT_TRUE(crypto.SetKeyText(PackPasswordKey(kKey)));
    Bytes bytes;
    HexToBytes(kKnownCipherText, bytes);
    std::u16string plain;
    ASSERT_TRUE(crypto.DecryptText(bytes, plain));
    EXPECT_EQ(plain, u"S3cret pa\u00dfword");
    // The same password and key give the same text each time, so the stored form can be compared
    // as a whole, here and in the tests below.
    EXPECT_EQ(StoredPasswordText(u"S3cret pa\u00dfword", kKey), kKnownCipherText);
}

TEST(PasswordCipher, KeyTextIsPackedTwoBytesToAUnit)
{
    // The first character goes into the low byte: X is 0x58 and w is 0x77, giving 0x7758. With an
    // odd length the last high byte is zero, as for c in 0x0063.
    EXPECT_EQ(PackPasswordKey(u"Xw7Rk3Tq"), (std::u16string{0x7758, 0x5237, 0x336B, 0x7154}));
    EXPECT_EQ(PackPasswordKey(u"abc"), (std::u16string{0x6261, 0x0063}));
}

TEST(PasswordCipher, StoredLengths)
{
    // Four bytes precede the text, each character takes two, and padding fills up to the next
    // multiple of 8, adding a full block when the size already fits. So 1 character gives 6 bytes,
    // padded to 8, or 16 digits, while 2 give exactly 8, padded to 16, or 32 digits. Likewise 57
    // characters give 118, then 120 bytes, and 58 give 120, then 128.
    const struct {
        std::size_t length;
        std::size_t digits;
    } cases[] = {{0, 16}, {1, 16}, {2, 32}, {57, 240}, {58, 256}, {200, 816}};
    for (const auto &c : cases) {
        const std::u16string password(c.length, u'p');
        const std::u16string stored = StoredPasswordText(password, kKey);
        EXPECT_EQ(stored.size(), c.digits) << c.length;
        MFC::CCrypto crypto;
        ASSERT_TRUE(crypto.SetKeyText(PackPasswordKey(kKey)));
        Bytes bytes;
        HexToBytes(stored, bytes);
        // Starts with other text so that length 0 proves something: DecryptText has to write an
        // empty result, not merely leave the string alone.
        std::u16string back = u"unchanged";
        ASSERT_TRUE(crypto.DecryptText(bytes, back));
        EXPECT_EQ(back, password);
    }
}

TEST(PasswordCipher, WithoutKeyNothingIsEnciphered)
{
    MFC::CCrypto crypto;
    Bytes out;
    std::u16string text = u"kept";
    EXPECT_FALSE(crypto.EncryptText(u"pw", out));
    EXPECT_FALSE(crypto.DecryptText({1, 2, 3, 4, 5, 6, 7, 8}, text));
    // A failed DecryptText leaves the caller's text as it was.
    EXPECT_EQ(text, u"kept");
    ASSERT_TRUE(crypto.SetKeyText(PackPasswordKey(kKey)));
    // Releasing is final for this object: afterwards not even SetKeyText succeeds, so a new
    // CCrypto is needed.
    crypto.ReleaseHandles();
    EXPECT_FALSE(crypto.EncryptText(u"pw", out));
    EXPECT_FALSE(crypto.SetKeyText(PackPasswordKey(kKey)));
}

TEST_F(Passwords, LongPasswordsReadBackWhole)
{
    auto s = Load();
    // 57 and 58 lie on either side of a block boundary, where the padding grows by a whole block;
    // 0 and 150 cover an empty and a long password.
    for (std::size_t length : {0u, 57u, 58u, 150u}) {
        AccountRecord r;
        r.domain = u"example.org";
        r.username = u"u";
        r.password = std::u16string(length, u'x');
        r.rememberDetails = 1;
        s->WriteAccount(1, r);
        const std::u16string stored = *Value(u"Account1", u"password");
        EXPECT_EQ(ReadPassword(*s, 1), r.password) << length;
        EXPECT_EQ(*Value(u"Account1", u"password"), stored) << length; // not stored again
    }
}

TEST_F(Passwords, ClearTextPasswordIsStoredEnciphered)
{
    WriteIni("[Account1]\ndomain=a.example\nusername=u\npassword=typed in\n");
    auto s = Load();
    EXPECT_EQ(ReadPassword(*s, 1), u"typed in");
    const std::u16string stored = *Value(u"Account1", u"password");
    // The first read returned the clear text and replaced it in the file. The read below therefore
    // takes the other way, through deciphering, and must give the same password.
    EXPECT_EQ(stored, StoredPasswordText(u"typed in", kKey));
    EXPECT_EQ(ReadPassword(*s, 1), u"typed in");
}

TEST_F(Passwords, OlderBinaryFormIsReadAndReplaced)
{
    MFC::CCrypto crypto;
    ASSERT_TRUE(crypto.SetKeyText(PackPasswordKey(kKey)));
    Bytes cipher;
    ASSERT_TRUE(crypto.EncryptText(u"old secret", cipher));
    // passwordSize holds the number of cipher bytes and goes with the binary form. WriteIni comes
    // first because it writes the whole file; the password entry is then added to that file.
    WriteIni("[Account1]\ndomain=a.example\nusername=u\npasswordSize=" + std::to_string(cipher.size()) + "\n");
    ASSERT_TRUE(platform::WritePrivateProfileStruct(u"Account1", u"password", cipher.data(), cipher.size(),
                                                    root.Path16("bin/parlevox.ini")));
    auto s = Load();
    EXPECT_EQ(ReadPassword(*s, 1), u"old secret");
    // The size key has to go together with the binary value, since the new text form does not use
    // it.
    EXPECT_FALSE(Value(u"Account1", u"passwordSize").has_value());
    EXPECT_EQ(*Value(u"Account1", u"password"), StoredPasswordText(u"old secret", kKey));
}

TEST_F(Passwords, ArchiveTooShortLeavesTheStoredTextAlone)
{
    // A well-enciphered buffer announcing five characters but holding one.
    auto provider = platform::CryptProvider::Acquire();
    // The key is derived by hand, with the same hash, key size and effective bits as described for
    // the known cipher text, because EncryptText takes just a text and could not produce a wrong
    // character count.
    ASSERT_TRUE(provider);
    auto hash = provider->CreateMd5Hash();
    ASSERT_TRUE(hash->HashData(reinterpret_cast<const std::uint8_t *>("Xw7Rk3Tq"), 8));
    auto key = platform::CryptKey::DeriveRc2(*hash, 16, 40);
    // The count says 5, which would need ten bytes of text, but two follow.
    Bytes data = {0xFF, 0xFE, 0xFF, 0x05, 0x61, 0x00};
    ASSERT_TRUE(key->Encrypt(data));
    const std::u16string stored = BytesToHex(data);

    WriteIni("[Account1]\ndomain=a.example\nusername=u\npassword=" + platform::Utf8FromUtf16(stored) + "\n");
    const std::string before = ReadBytes(Ini());
    auto s = Load();
    AccountRecord r;
    EXPECT_TRUE(s->ReadAccount(1, r));
    // Deciphering works here but unpacking does not, so the stored text itself is returned as the
    // password. Unlike clear text, it is not enciphered again, and the file stays the same byte
    // for byte.
    EXPECT_EQ(r.password, stored);
    EXPECT_EQ(r.domain, u"a.example"); // the rest is read as usual
    EXPECT_EQ(ReadBytes(Ini()), before);
}

TEST_F(Passwords, KeyTextComesFromTheSettings)
{
    WriteIni("[Settings]\npasswordKey=An0therKey\n");
    auto s = Load();
    EXPECT_EQ(s->passwordKey, u"An0therKey");
    AccountRecord r;
    r.domain = u"example.org";
    r.username = u"u";
    r.password = u"pw";
    r.rememberDetails = 1;
    s->WriteAccount(1, r);
    // The key text read from Settings is used for writing; the next check makes sure that the
    // result differs from that of the default key.
    EXPECT_EQ(*Value(u"Account1", u"password"), StoredPasswordText(u"pw", u"An0therKey"));
    EXPECT_NE(*Value(u"Account1", u"password"), StoredPasswordText(u"pw", kKey));
    EXPECT_EQ(ReadPassword(*s, 1), u"pw");
}
