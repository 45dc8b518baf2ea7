// halvard-passwd: reads a database password from standard input and prints the
// enciphered text to put into Velmora.ini as USER_PW. The password
// never travels on the command line, where other users could read it.
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>

#include "app/process_environment.h"
#include "support/password_cipher.h"

namespace {

constexpr const char* kUsage =
    "usage: halvard-passwd < password-file\n"
    "       halvard-passwd            (asks for the password without echo)\n"
    "\n"
    "Reads one line (at most 32 bytes) from standard input and prints the text for\n"
    "USER_PW in Velmora.ini. The cipher key comes from HALVARD_CIPHER_KEY, or the\n"
    "key file named by HALVARD_CIPHER_KEY_FILE (default /etc/halvard/cipher.key).\n"
    "The installed key is readable by the user halvard only: on an installation,\n"
    "run it as that user, with no variable set: sudo -u halvard halvard-passwd\n";

// Reads one line; on a terminal, with echo switched off while typing.
bool ReadPassword(std::string* password) {
  const bool tty = ::isatty(STDIN_FILENO);
  termios saved{};
  if (tty) {
    std::cerr << "Password: " << std::flush;
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool ok = static_cast<bool>(std::getline(std::cin, *password));
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << "\n";
  }
  if (!password->empty() && password->back() == '\r') password->pop_back();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    (help ? std::cout : std::cerr) << kUsage;
    return help ? 0 : 2;
  }
  std::string password;
  if (!ReadPassword(&password)) {
    std::cerr << "halvard-passwd: no password on standard input\n";
    return 1;
  }
  try {
    std::cout << hvd::Encrypt(password, hvd::ReadProcessEnvironment().cipherKey) << "\n";
  } catch (const std::exception& e) {
    std::cerr << "halvard-passwd: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
