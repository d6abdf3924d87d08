// The text exports as open files: open one for reading under a file number,
// and read it through its field reader, which tests its end and reads it
// field by field. Close all files (OpenFiles) closes it. The field syntax
// itself is FieldReader's (field_reader.h).
#pragma once

#include <string_view>

#include "files/open_files.h"
#include "textin/field_reader.h"

namespace kestrand {

// Opens the text export `name` (looked up in the current directory, case
// aside when the exact name is missing) for reading only, under `number`.
// Raises, in this order: 52 for an empty name, 64 for an invalid one, 52 for
// a number outside 1-255, 55 for a number in use (its file left as it was),
// then the system's refusal (76 missing directory, 70 locked, 75 refused or a
// directory, 53 otherwise), and 7 when no memory is left for the file.
void open_for_reading(OpenFiles& files, std::string_view name, int number);

// The field reader of the text export open under `number`: it stays valid
// while the export is open. Raises 52 when nothing is open under the number
// and 54 when a table file is, at `where`.
FieldReader& export_reader(OpenFiles& files, int number, Site where);

}  // namespace kestrand
