#include "support/password_cipher.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "support/text_helpers.h"

namespace hvd {

namespace {

using Key = std::array<unsigned char, 16>;
constexpr int kBlockBytes = 16;
// The longest password padded to whole blocks: 32 bytes and a block of padding.
constexpr int kMaxCipherBytes =
    (static_cast<int>(kMaxPasswordBytes) / kBlockBytes + 1) * kBlockBytes;
constexpr const char* kNotWholeBlocks =
    "not a valid enciphered password (Base64 of 16, 32 or 48 enciphered bytes expected)";
constexpr const char* kKeyEnv = "HALVARD_CIPHER_KEY";

bool ParseHexKey(std::string_view text, Key* key) {
  text = Trim(text);
  if (text.size() != 32) return false;
  for (std::size_t i = 0; i < 16; ++i) {
    unsigned value = 0;
    for (char c : text.substr(i * 2, 2)) {
      const int digit = HexDigitValue(c);
      if (digit < 0) return false;
      value = value << 4 | static_cast<unsigned>(digit);
    }
    (*key)[i] = static_cast<unsigned char>(value);
  }
  return true;
}

// The cipher key setting: the environment variable, else the key file, which
// must not be readable by group or others (it guards every database password).
Key LoadKey(const TCipherKeySource& source) {
  Key key{};
  if (!source.hexKey.empty()) {
    if (!ParseHexKey(source.hexKey, &key))
      throw TCipherError(std::string(kKeyEnv) + " must hold 32 hexadecimal digits");
    return key;
  }
  const std::string path = source.keyFile.string();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw TCipherError(std::string("no cipher key configured: set ") + kKeyEnv + " or create " +
                       path);
  if (st.st_mode & (S_IRWXG | S_IRWXO))
    throw TCipherError("cipher key file " + path +
                       " must be readable by its owner only (chmod 600)");
  std::ifstream in(path);
  // Told apart from a bad key: most often the caller is not the key's owner.
  if (!in) throw TCipherError("cannot read cipher key file " + path + ": " + std::strerror(errno));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!ParseHexKey(text, &key))
    throw TCipherError("cipher key file " + path + " must hold 32 hexadecimal digits");
  return key;
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// AES-128 in ECB mode with PKCS#7 padding: one block for a password of up to
// 15 bytes (the form every USER_PW value had at first, the built-in texts
// included), as many as a longer one needs.
std::string RunCipher(const Key& key, const unsigned char* in, int length, bool encrypt) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr,
                                encrypt ? 1 : 0) != 1)
    throw TCipherError("cipher unavailable");
  unsigned char out[kMaxCipherBytes + kBlockBytes];
  int n1 = 0, n2 = 0;
  if (EVP_CipherUpdate(ctx.get(), out, &n1, in, length) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out + n1, &n2) != 1)
    throw TCipherError("not a valid enciphered password");
  return std::string(reinterpret_cast<char*>(out), n1 + n2);
}

}  // namespace

std::string Decrypt(std::string_view cipherText, const TCipherKeySource& key) {
  // Base64 of whole blocks: 24 characters for one block, 44 for two, 64 for three.
  constexpr std::size_t kMaxText = (kMaxCipherBytes + 2) / 3 * 4;
  if (cipherText.empty() || cipherText.size() % 4 != 0 || cipherText.size() > kMaxText)
    throw TCipherError(kNotWholeBlocks);
  const std::size_t padding =
      cipherText.ends_with("==") ? 2 : static_cast<std::size_t>(cipherText.ends_with("="));
  const std::size_t bytes = cipherText.size() / 4 * 3 - padding;
  if (bytes % kBlockBytes != 0) throw TCipherError(kNotWholeBlocks);
  unsigned char decoded[kMaxText / 4 * 3];
  const int n = EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(cipherText.data()),
                                static_cast<int>(cipherText.size()));
  if (n < 0 || static_cast<std::size_t>(n) != bytes + padding)
    throw TCipherError("not a valid enciphered password (not Base64)");
  std::string plain = RunCipher(LoadKey(key), decoded, static_cast<int>(bytes), false);
  if (plain.size() > kMaxPasswordBytes)
    throw TCipherError("the enciphered password holds more than 32 bytes");
  return plain;
}

std::string Encrypt(std::string_view plainText, const TCipherKeySource& key) {
  if (plainText.size() > kMaxPasswordBytes)
    throw TCipherError("a password may hold at most 32 bytes; this one holds " +
                       std::to_string(plainText.size()));
  const std::string blocks =
      RunCipher(LoadKey(key), reinterpret_cast<const unsigned char*>(plainText.data()),
                static_cast<int>(plainText.size()), true);
  unsigned char encoded[(kMaxCipherBytes + 2) / 3 * 4 + 1];
  const int n = EVP_EncodeBlock(encoded, reinterpret_cast<const unsigned char*>(blocks.data()),
                                static_cast<int>(blocks.size()));
  return std::string(reinterpret_cast<char*>(encoded), n);
}

}  // namespace hvd
