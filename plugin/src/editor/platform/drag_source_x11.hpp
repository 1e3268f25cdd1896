#pragma once
// Files offered to other windows with the X drag-and-drop protocol (XDND,
// version 5): as text/uri-list and text/plain, file:// addresses one a line.
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace korva::plugin::editor::platform {

// "file:///home/a/Cold%20808%202%20-%20Drums.wav": every byte but the
// unreserved ones and "/" percent-encoded.
std::string file_uri(const std::string& path);

// Offers `paths` from `source` (a window of `display`) while the first mouse
// button is held: the pointer and keyboard are grabbed, each window under the
// pointer that speaks XDND is told, and the release drops the files on it if
// it accepts them. Escape, a refusing target or none at all end the drag with
// nothing done. Returns true once a target has taken the drop. Runs its own
// event loop on `display` until the drag is over (at most a few seconds
// after the release).
bool offer_files_by_xdnd(Display* display, Window source, const std::vector<std::string>& paths);

}  // namespace korva::plugin::editor::platform
