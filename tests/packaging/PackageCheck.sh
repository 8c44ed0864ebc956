#!/usr/bin/env bash
# Builds the Debian package of a build folder and checks it as a user's machine would meet it:
# its files and fields, the desktop's validators, lintian, the relay unit's hardening, and the
# programs run from a throwaway root with nothing in their environment to find their libraries.
#   PackageCheck.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/pp-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/pictapost_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "no single pictapost_<version>_<arch>.deb in $(ls "$work")"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
version=$(dpkg-deb -f "$deb" Version)
[[ $(basename "$deb") == "pictapost_${version}_${arch}.deb" ]] || fail "file name $(basename "$deb")"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# The files a user's desktop and systemd look for, each where they look.
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/contents"
app=org.pictapost.Pictapost
expected=(
  /usr/bin/pictapost /usr/bin/pictapost-send /usr/bin/pictapost-relay
  "/usr/lib/$triplet/pictapost/libpictapost-media.so" "/usr/lib/$triplet/pictapost/libpictapost-send-commands.so"
  "/usr/share/applications/$app.desktop" "/usr/share/metainfo/$app.metainfo.xml"
  /usr/share/mime/packages/pictapost.xml "/usr/share/icons/hicolor/scalable/apps/$app.svg"
  /usr/lib/systemd/user/pictapost-due.service /usr/lib/systemd/user/pictapost-due.timer
  /usr/lib/systemd/system/pictapost-relay.service
  /usr/share/man/man1/pictapost.1.gz /usr/share/man/man1/pictapost-send.1.gz /usr/share/man/man1/pictapost-relay.1.gz
  /usr/share/bash-completion/completions/pictapost-send
  /usr/share/pictapost/relay-sample/sites.xml
  /usr/share/doc/pictapost/copyright /usr/share/doc/pictapost/changelog.gz
)
for size in 32 48 64 128 256 512; do expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$app.png"); done
for file in "${expected[@]}"; do
  grep -qxF "$file" "$work/contents" || fail "$file is not in the package"
done

# Dependencies come from the linked libraries (shlibdeps), not from a hand-kept list.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libsdl2 libcairo2 libcurl4 libsqlite3 libavformat; do
  [[ $depends == *"$library"* ]] || fail "Depends misses $library: $depends"
done

root=$work/root
dpkg -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/$app.desktop" || fail "desktop-file-validate"
grep -qx "X-Purism-FormFactor=Workstation;Mobile;" "$root/usr/share/applications/$app.desktop" || fail "no phone form factor"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app.metainfo.xml" || fail "appstreamcli validate"
# The completion, as bash-completion runs it for a line typed so far.
completes() {
  bash -c 'source /usr/share/bash-completion/bash_completion && source "$1" || exit 1
    COMP_LINE=$2; read -ra COMP_WORDS <<<"$2"; [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_POINT=${#COMP_LINE}; COMPREPLY=()
    _pictapost_send; echo "${COMPREPLY[*]}"' sh "$root/usr/share/bash-completion/completions/pictapost-send" "$1"
}
while IFS='|' read -r line want; do
  got=$(completes "$line") || fail "the completion does not load"
  [[ $got == "$want" ]] || fail "completing \"$line\" gave \"$got\", not \"$want\""
done <<'LINES'
pictapost-send sch|schedule
pictapost-send --server relay:8780 al|albums
pictapost-send schedule |on off status
pictapost-send send lenspool --si|--size
pictapost-send send lenspool --size |0 1 2 3 4 5
pictapost-send albums lenspool --type |P V B
LINES
grep -qx "ExecStart=/usr/bin/pictapost-send run-due \$PICTAPOST_DUE_ARGUMENTS" "$root/usr/lib/systemd/user/pictapost-due.service" || fail "due service command"
# The units name the programs where the package puts them, which is not this machine's /usr/bin.
verify_units() { # --system|--user UNIT...
  local scope=$1
  shift
  { env -i HOME="$work/home" XDG_RUNTIME_DIR="$work/home" PATH=/usr/bin:/bin \
      systemd-analyze "$scope" verify --man=no --recursive-errors=no "$@" 2>&1 || true; } |
    { grep -v "Command /usr/bin/pictapost-[a-z]* is not executable" || true; }
}
mkdir -p "$work/home"
problems=$(verify_units --system "$root/usr/lib/systemd/system/pictapost-relay.service"
  verify_units --user "$root/usr/lib/systemd/user/pictapost-due.timer" "$root/usr/lib/systemd/user/pictapost-due.service")
[[ -z $problems ]] || fail "systemd-analyze verify: $problems"
security=$(systemd-analyze security --offline=yes --no-pager "$root/usr/lib/systemd/system/pictapost-relay.service" | tail -1)
echo "relay unit: $security"
[[ $security == *" OK "* || $security == *" SAFE "* ]] || fail "systemd-analyze security rates the relay unit: $security"

command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup installs it)"
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
! grep -q "^E: " "$work/lintian.log" || fail "lintian reports errors"

# The installed programs, from the throwaway root, with an empty environment: each must find
# its private libraries itself.
out=$(env -i "$root/usr/bin/pictapost-send" --version) || fail "pictapost-send --version"
[[ $out == "pictapost-send $version" ]] || fail "pictapost-send --version said: $out"
env -i "$root/usr/bin/pictapost" --version | grep -qx "pictapost $version" || fail "pictapost --version"
env -i "$root/usr/bin/pictapost-relay" --help | grep -q "^usage: pictapost-relay" || fail "pictapost-relay --help"
# The installed relay with its installed sample catalogue, on a port of its own, and the
# installed pictapost-send's command (in the commands library) taking the site list from it.
env -i "$root/usr/bin/pictapost-relay" --listen 127.0.0.1:0 --data "$work/relay" 2>"$work/relay.log" &
relay=$!
trap '[[ -n $relay ]] && { kill "$relay" 2>/dev/null; wait "$relay" 2>/dev/null; }; rm -rf "$work"' EXIT
port=""
for _ in $(seq 100); do
  port=$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\).*|\1|p' "$work/relay.log" | head -n1)
  [[ -n $port ]] && break
  kill -0 "$relay" 2>/dev/null || break
  sleep 0.1
done
[[ -n $port ]] || { cat "$work/relay.log"; fail "the installed relay did not listen"; }
env -i HOME="$work/home" "$root/usr/bin/pictapost-send" sites --yes --server "127.0.0.1:$port" >"$work/sites.log" 2>&1 ||
  { cat "$work/sites.log"; fail "the installed pictapost-send could not take the installed relay's site list"; }
grep -q "^lenspool " "$work/sites.log" || { cat "$work/sites.log"; fail "the sample catalogue's sites are missing"; }
kill "$relay"
wait "$relay" || fail "the relay did not end cleanly on SIGTERM"
relay=""
# A clip is checked by the media library.
ffmpeg -loglevel error -f lavfi -i testsrc=size=176x144:rate=10 -t 1 -c:v mpeg4 "$work/clip.mp4"
env -i "$root/usr/bin/pictapost-send" prepare --size 2 "$work/clip.mp4" --out "$work/prepared" ||
  fail "the installed pictapost-send could not check a clip"
[[ -s "$work/prepared/clip.mp4" ]] || fail "no prepared clip"
echo "installed pictapost-send ran a command and read a clip with the libraries in $root/usr/lib/$triplet/pictapost"
