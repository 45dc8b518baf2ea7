// The cipher of the database password in the settings file (USER_PW).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hvd {

// Raised when a password text cannot be deciphered (or no key is configured).
class TCipherError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The longest database password the settings hold.
inline constexpr std::size_t kMaxPasswordBytes = 32;

// Deciphers a USER_PW value: AES-128 over whole 16-byte blocks, given as
// Base64 (24 characters for a password of up to 15 bytes, 44 up to 31, 64 up
// to 32). The key comes from the cipher key setting (HALVARD_CIPHER_KEY or the
// key file; see README).
std::string Decrypt(std::string_view cipherText);

// The inverse of Decrypt, for halvard-passwd: at most kMaxPasswordBytes.
std::string Encrypt(std::string_view plainText);

}  // namespace hvd
