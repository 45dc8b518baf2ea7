// Where the running program's file is: its folder holds Velmora.ini and the
// front end's files, and the client proxy script is kept no older than it.
#pragma once

#include <filesystem>

namespace hvd {

// The running executable's full name; the working directory's if the system
// cannot tell (the program then still starts, with every default).
std::filesystem::path ExecutablePath();

}  // namespace hvd
