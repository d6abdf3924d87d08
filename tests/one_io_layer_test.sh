#!/usr/bin/env bash
# Every system call the program makes on a file goes through files/system_calls.cpp:
# no other source of the program calls the system for a file, opens a stream
# on one, or lists a directory. The console's reads and writes of the
# terminal (standard input and output) are its own and are not looked at.
# Usage: one_io_layer_test.sh <program> <source dir>
set -euo pipefail
source_dir=${2:?source dir}
cd "$source_dir"
calls='open|openat|creat|read|write|pread|pwrite|readv|writev|fsync|fdatasync|fstat|stat|lstat|fcntl|flock|close|unlink|rename|truncate|ftruncate|lseek|opendir|readdir|closedir|fopen|fdopen|mkstemp'
# A call made straight to the system is written with the global qualifier
# (::open), or is one of the C library's stream and directory functions.
pattern="(^|[^[:alnum:]_:>.])::($calls)[[:space:]]*\\(|(^|[^[:alnum:]_])(std::)?(fopen|fdopen|opendir|readdir)[[:space:]]*\\(|std::(i|o)?fstream|std::filesystem|<fstream>|<filesystem>"
found=$(grep -rnE "$pattern" --include='*.cpp' --include='*.h' app textin tablefile files errors |
          grep -v '^files/system_calls\.cpp:' | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' || true)
if [ -n "$found" ]; then
  echo "system calls on files outside files/system_calls.cpp:"
  echo "$found"
  exit 1
fi
# The check itself finds a raw call where there is one.
probe=$(printf 'int f() { return ::pwrite(3, "x", 1, 0); }\n' | grep -cE "$pattern")
[ "$probe" = 1 ] || { echo "the pattern misses a raw call"; exit 1; }
echo "one system-call layer: no raw file calls outside files/system_calls.cpp"
