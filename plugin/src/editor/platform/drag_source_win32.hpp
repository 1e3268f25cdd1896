#pragma once
// Files offered to other windows with OLE drag and drop: a data object
// holding them as CF_HDROP, as Windows hosts and Explorer take files.
#include <string>
#include <vector>

#include <windows.h>

namespace korva::plugin::editor::platform {

// A new data object (one reference) holding `paths` (UTF-8) as CF_HDROP.
IDataObject* file_list_data_object(const std::vector<std::string>& paths);

// Runs DoDragDrop with that data object, copying, until the left button is
// released (a drop) or Escape pressed (a cancel). True once a target took
// the files.
bool offer_files_by_ole(const std::vector<std::string>& paths);

}  // namespace korva::plugin::editor::platform
