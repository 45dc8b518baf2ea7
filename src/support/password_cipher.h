// The cipher of the database password in the settings file (USER_PW).
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hvd {

// Raised when a password text cannot be deciphered (or no key is configured).
class TCipherError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the cipher key comes from, as the process environment gave it: the
// key itself (HALVARD_CIPHER_KEY, 32 hexadecimal digits), else the file that
// holds it (HALVARD_CIPHER_KEY_FILE, by default /etc/halvard/cipher.key),
// which must be readable by its owner only.
struct TCipherKeySource {
  std::string hexKey{};
  std::filesystem::path keyFile = "/etc/halvard/cipher.key";
};

// The longest database password the settings hold.
inline constexpr std::size_t kMaxPasswordBytes = 32;

// Deciphers a USER_PW value: AES-128 over whole 16-byte blocks, given as
// Base64 (24 characters for a password of up to 15 bytes, 44 up to 31, 64 up
// to 32). The key is read from `key` at each call, so that a key file mended
// is used at the next reload.
std::string Decrypt(std::string_view cipherText, const TCipherKeySource& key);

// The inverse of Decrypt, for halvard-passwd: at most kMaxPasswordBytes.
std::string Encrypt(std::string_view plainText, const TCipherKeySource& key);

}  // namespace hvd
