// kestrand: moves the three text exports into their tables, one menu key at
// a time. No arguments, no settings: everything is built in.
#include "app/program.h"
#include "console/console.h"
#include "files/open_files.h"

int main() {
  kestrand::OpenFiles files;
  kestrand::Console console;
  kestrand::Program program(console, files);
  program.run();
}
