// Which input files make one record: the files of one station and one instrument, recorded
// together, with the StationXML documents that describe that station. Used by tools that take
// a whole folder of files (the batch), so that the rules live beside the readers.
#pragma once

#include <string>
#include <vector>

namespace smfreq::import {

struct FileGroup {
  std::string name;                 // NET.STA[.LOC][.II], or the file's stem
  std::vector<std::string> inputs;  // in the order given, StationXML last
  bool import = true;               // false: not an agency file (a record as it is)
};

// Groups `paths` in the order of their first file. Files in no format the importer knows are a
// group of their own with import = false; a file the importer recognises but cannot read is a
// group of its own, so that its import names the fault. Throws ImportError for a StationXML
// document that describes no station of the data files.
std::vector<FileGroup> group_files(const std::vector<std::string>& paths);

// The groups as JSON: {"records": [{"name", "inputs", "import"}, ...]}.
std::string groups_json(const std::vector<FileGroup>& groups);

}  // namespace smfreq::import
