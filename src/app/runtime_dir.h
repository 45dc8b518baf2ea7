// Where the single-instance lock and the control socket live (which folder:
// TProcessEnvironment::runtimeDir). Created owner-only (0700).
// In a shared folder such as /tmp another user may have made that name first,
// so a folder is used only when it is one of ours that nobody else can write
// into: otherwise that user could hold the lock or answer in our place.
#pragma once

#include <filesystem>

namespace hvd {

// Creates `dir` (mode 0700) unless it exists, and checks it: a real folder,
// not a symbolic link, owned by this process's user, writable by nobody else.
// A folder of ours that others may only read is made owner-only. Throws
// std::runtime_error saying what is wrong.
void CheckRuntimeDir(std::filesystem::path dir);

}  // namespace hvd
