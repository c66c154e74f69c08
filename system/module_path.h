// Where this program and its libraries lie on disk: the installed tree is
// found from them (the run-as helper, the data folder, plug-ins next to a
// library).
#pragma once

#include <string>

namespace bastrel {

// The full path of the running program (/proc/self/exe); empty when it
// cannot be read.
std::string OwnExecutablePath();

// The full path of the program or shared library that holds the address,
// with links resolved; empty when no loaded file holds it.
std::string ModulePathOf(const void* address);

// The folder of a path: "/a/b/c" gives "/a/b", "/c" gives "/", a path
// without a slash gives "".
std::string FolderOf(const std::string& path);

}  // namespace bastrel
