// The support library operations: bit fields, a two-way choice and the password
// cipher. (The three TCP operations live in monitor/rc_client.h.)
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hvd {

// (byte >> position) & (2^width - 1), with code = position * 256 + width.
// Inline: the RC thread's apply pass calls it some 30 times per LC.
inline int GetBitsByOneByte(std::uint8_t byte, int code) {
  const int position = (code >> 8) & 0xFF;
  const int width = code & 0xFF;
  if (position > 7 || width <= 0) return 0;
  const int mask = width >= 8 ? 0xFF : (1 << width) - 1;
  return (byte >> position) & mask;
}

// The value chosen by the condition, unchanged.
template <typename T>
T IIF(bool condition, T whenTrue, T whenFalse) {
  return condition ? whenTrue : whenFalse;
}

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
