#pragma once
// Text typed by the user or read from the file system, made safe to echo in a
// message: terminal escape codes and other control characters are written out
// as \n, \t or \xHH, and a long text is cut.
#include <string>
#include <string_view>

namespace korva::cli {

// Every control character (C0, DEL, C1) and every byte that is not part of
// valid UTF-8 escaped; the rest, including UTF-8 letters, left as it is.
std::string escaped(std::string_view text);

// In double quotes, cut to its first 40 characters and "..." when longer.
// Not escaped: messages are escaped as a whole when printed.
std::string quoted_input(std::string_view text);

}  // namespace korva::cli
