// Well-known folders, path-separator routines and small file operations. Folders follow the XDG base
// directories: the application data folder is $XDG_DATA_HOME/<program>/, documents and downloads come
// from user-dirs.dirs when present. Nothing is cached: every call reads the environment afresh, so
// tests can point HOME and XDG_* at a temporary folder.
#pragma once

#include "foundation/objects/types.h"

namespace zp {

// The full file name of the running executable.
UnicodeString DLLName();
UnicodeString PackageName();
// The executable's folder, slashed.
UnicodeString DLLPath();
// True when the running image is a shared library (".so").
bool IsDLL();

}  // namespace zp
