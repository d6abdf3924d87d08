# tools/install-deps on a system without dpkg-query looks for the commands,
# headers and modules themselves: with everything there it says nothing and
# installs nothing, and what is missing it names as what is missing. Run
# with a PATH of links to every command here but dpkg-query and apt-get.
set -u
src=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0

fake="$dir/bin"
mkdir "$fake"
IFS=: read -ra path_dirs <<< "$PATH"
for d in "${path_dirs[@]}"; do
  [ -d "$d" ] || continue
  for f in "$d"/*; do
    name=${f##*/}
    case $name in dpkg-query | apt-get) continue ;; esac
    [ -x "$f" ] && [ ! -e "$fake/$name" ] && ln -s "$f" "$fake/$name"
  done
done
bash=$(command -v bash)

# deps GROUP...: what install-deps prints with the fake PATH; its status must be 0.
deps() {
  local out
  out=$(PATH="$fake" "$bash" "$src/tools/install-deps" "$@" 2>&1) || echo "FAIL: install-deps $* exited $?" >&2
  printf '%s' "$out"
}

# The build tools are here (the tests were built with them): nothing to say.
out=$(deps build)
if [ -n "$out" ]; then echo "FAIL: build tools all present, yet install-deps said:"; echo "$out"; fail=1; fi

# Where dpkg says every test package is installed, the probes agree.
all_installed=1
for p in libgtest-dev libgmock-dev libbenchmark-dev tmux strace util-linux python3 python3-dbfread python3-dbf gdal-bin; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || all_installed=0
done
if [ $all_installed = 1 ]; then
  out=$(deps test)
  if [ -n "$out" ]; then echo "FAIL: test tools all present, yet install-deps said:"; echo "$out"; fail=1; fi
else
  echo "some test packages are not installed here; the test group is not compared"
fi

# A command taken away is named, and nothing else.
rm "$fake/cmake"
out=$(deps build)
want="install-deps: not found here; please install:
  command cmake (Debian: cmake)"
if [ "$out" != "$want" ]; then echo "FAIL: without cmake, install-deps said:"; echo "$out"; fail=1; fi

# A header it cannot compile against is named (no compiler: every header).
rm "$fake/c++"
out=$(deps build)
case $out in
  *"tinfo (Debian: libncurses-dev)"*) ;;
  *) echo "FAIL: without c++, the terminfo header was not named:"; echo "$out"; fail=1 ;;
esac

[ $fail = 0 ] && echo "install-deps without dpkg-query: ok"
exit $fail
