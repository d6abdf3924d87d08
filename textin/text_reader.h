// The text exports as open files: open one for reading under a file number,
// test its end, read it field by field. Close all files (OpenFiles) closes
// it. The field syntax itself is FieldReader's (field_reader.h).
#pragma once

#include <string_view>

#include "errors/byte_string.h"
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

// True when the text export open under `number` has no byte left to deliver.
// Raises 52 when nothing is open under the number, 54 when a table file is.
bool end_test(OpenFiles& files, int number);

// The next field of the text export open under `number` (see FieldReader).
// Raises 52 and 54 as end_test does.
ByteString read_next_field(OpenFiles& files, int number);

// The field reader of the text export open under `number`, for a caller that
// reads many fields: it stays valid while the export is open. Raises 52 when
// nothing is open under the number and 54 when a table file is, at `where`.
FieldReader& export_reader(OpenFiles& files, int number, Site where);

}  // namespace kestrand
