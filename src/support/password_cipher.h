// The cipher of the database password in the settings file (USER_PW).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace hvd {

// Raised when a password text cannot be deciphered (or no key is configured).
class TCipherError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Deciphers a USER_PW value: AES-128 over one 16-byte block, given as 24
// characters of Base64. The key comes from the cipher key setting
// (HALVARD_CIPHER_KEY or the key file; see README).
std::string Decrypt(std::string_view cipherText);

// The inverse of Decrypt, for halvard-passwd: at most 15 bytes of password.
std::string Encrypt(std::string_view plainText);

}  // namespace hvd
