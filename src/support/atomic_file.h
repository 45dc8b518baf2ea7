// A small file replaced whole: a reader, or the next start after a crash or a
// power cut, finds either the old text or the new one, never a mix.
#pragma once

#include <filesystem>
#include <string_view>

namespace hvd {

// Writes `text` into a temporary file beside `file`, flushes it to the disk
// and renames it over `file`. Throws std::system_error naming the file when
// any step fails; the temporary file is then removed.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view text);

}  // namespace hvd
