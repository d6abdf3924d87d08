# The README's shell examples run as a reader would run them, each against
# the output it shows (tests/readme_check.py says which and how).
set -u
python=/usr/bin/python3
[ -x "$python" ] || { echo "SKIP: $python missing"; exit 77; }
exec "$python" "$2/tests/readme_check.py" "$1" "$2"
