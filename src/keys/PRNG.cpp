#include "keys/PRNG.h"

#include <algorithm>
#include <string>

#include "cipher/Desunit2.h"
#include "platform/Wipe.h"
#include "keys/Md5unit.h"
#include "platform/Errors.h"

namespace korvanta {

namespace {

std::string_view looseForm(std::string_view text)
{
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Only a to z change case; bytes of 128 and above (parts of UTF-8 sequences) never do.
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void PassphraseToKey(std::string_view passphrase, TDesKey& key)
{
    std::array<std::uint8_t, 16> digest{};
    {
        TMD5 md5;
        md5.InputType = TSourceType::SourceString;
        md5.InputString.assign(passphrase);
        md5.OutputData = digest.data();
        md5.ComputeDigest();
        SecureZero(md5.InputString.data(), md5.InputString.size());
    }
    std::copy_n(digest.begin(), key.size(), key.begin());
    SecureZero(digest.data(), digest.size());
}

bool PassphraseConfirmed(std::string_view passphrase, std::string_view confirmation)
{
    const std::string_view p = looseForm(passphrase);
    const std::string_view c = looseForm(confirmation);
    return std::equal(p.begin(), p.end(), c.begin(), c.end(),
                      [](char a, char b) { return upperAscii(a) == upperAscii(b); });
}

TKeystream::TKeystream(TComponent* owner) : TComponent(owner) {}

TKeystream::~TKeystream() { Close_PRNG(); }

void TKeystream::init_PRNG(std::string_view passphrase)
{
    Close_PRNG();
    PRNG_Register = kInitialRegister;
    PassphraseToKey(passphrase, PRNG_Key);
    PRNG_Cipher = new TDES(this);
    PRNG_Cipher->setKey(
        std::string_view(reinterpret_cast<const char*>(PRNG_Key.data()), PRNG_Key.size()));
    PRNG_Cipher->InputType = TSourceType::SourceString;
    PRNG_Cipher->OutputData = PRNG_Output.data();
}

void TKeystream::Next_Random(TKeystreamBlock& data)
{
    if (PRNG_Cipher == nullptr)
        throw EInvalidOperation("The keystream was asked for a block before it was started.");
    PRNG_Cipher->InputString.assign(reinterpret_cast<const char*>(PRNG_Register.data()),
                                    PRNG_Register.size());
    PRNG_Cipher->Encrypt(false);
    std::copy_n(PRNG_Output.begin(), data.size(), data.begin());

    const auto fedBack = static_cast<std::uint8_t>(data[0] ^ kFeedbackByte);
    std::copy(PRNG_Register.begin() + 1, PRNG_Register.end(), PRNG_Register.begin());
    PRNG_Register.back() = fedBack;
}

void TKeystream::Close_PRNG()
{
    // Deleting the cipher wipes its key and subkeys and takes it out of this owner's list.
    delete PRNG_Cipher;
    PRNG_Cipher = nullptr;
    SecureZero(PRNG_Key.data(), PRNG_Key.size());
    SecureZero(PRNG_Output.data(), PRNG_Output.size());
    SecureZero(PRNG_Register.data(), PRNG_Register.size());
}

}  // namespace korvanta
