#pragma once

#include <QString>

namespace zc {

// Loads a module of the program and looks up one C function in it. file is
// a bare file name: the dynamic loader looks in this program's run path,
// which names the module folder (the build tree's, or the package's private
// library folder once installed); failing that, the installed module folder
// beside the program's own folder is tried by its path. The function, or
// nullptr with why set to the loader's reason. A loaded module stays loaded for the life of the
// process.
void* module_function(const char* file, const char* function, QString& why);

} // namespace zc
