// Prints the client proxy script "serverfunctions.js" on standard output. The
// package ships the script made at build time: the installed server runs as a
// user that cannot write into its own program folder, so it could not make it.
#include <iostream>

#include "http/proxy_script.h"

int main() {
  std::cout << hvd::ProxyScriptText();
  return std::cout.flush() ? 0 : 1;
}
