#!/usr/bin/env bash
# Installs the build into a temporary prefix, as `cmake --install` does for a user or a package,
# and checks what lands there: the desktop entry and the AppStream metainfo pass their validators,
# the icons and the manual page are sound, and the installed velvane, started from the prefix with
# a bare environment, finds its settings file, lists the cameras, records a short clip and opens
# its window (under a virtual X display) with the name its launcher entry expects.
#
#   check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
app=io.velvane.Velvane

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
home=$work/home
mkdir -p "$home"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { echo "-- $*"; }

step "cmake --install into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/velvane share/velvane/Info.json share/applications/$app.desktop \
  share/metainfo/$app.metainfo.xml share/icons/hicolor/scalable/apps/$app.svg \
  share/icons/hicolor/symbolic/apps/$app-symbolic.svg share/man/man1/velvane.1; do
  [[ -f $prefix/$file ]] || fail "not installed: $file"
done

step "desktop-file-validate"
desktop_file=$prefix/share/applications/$app.desktop
out=$(desktop-file-validate "$desktop_file" 2>&1) || fail "desktop-file-validate: $out"
[[ -z $out ]] || fail "desktop-file-validate has remarks: $out"

step "appstreamcli validate --no-net --pedantic"
metainfo=$prefix/share/metainfo/$app.metainfo.xml
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate"
# Each screenshot is one of the pictures in docs/.
shots=$(grep -o '[a-z-]*\.png</image>' "$metainfo" | sed 's|</image>||')
[[ -n $shots ]] || fail "no screenshots in the metainfo"
for shot in $shots; do
  [[ -f $source/docs/$shot ]] || fail "screenshot $shot is not in docs/"
done

step "icons"
for icon in "$prefix"/share/icons/hicolor/*/apps/$app*.svg; do
  xmllint --noout "$icon" || fail "$icon is not well-formed"
  grep -q '<svg' "$icon" || fail "$icon is no SVG"
done
grep -qx "Icon=$app" "$desktop_file" || fail "the desktop entry names another icon"
# The launcher's "Start recording" (a long press in phone shells) opens the window recording.
grep -qx "Actions=record;" "$desktop_file" || fail "the desktop entry offers no Start recording action"
sed -n '/^\[Desktop Action record\]/,/^\[/p' "$desktop_file" | grep -qx "Exec=velvane --record" ||
  fail "the Start recording action does not run velvane --record"
sed -n '/^\[Desktop Action record\]/,/^\[/p' "$desktop_file" | grep -qx "Name\[de\]=Aufnahme starten" ||
  fail "the Start recording action has no German name"

step "manual page"
page=$prefix/share/man/man1/velvane.1
warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1) || fail "groff failed: $warnings"
[[ -z $warnings ]] || fail "groff warns about velvane(1): $warnings"

# The sanitizer stage's settings still apply to the installed programs (empty in ordinary runs).
sanitizer_env=()
for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS G_SLICE; do
  [[ -n ${!name:-} ]] && sanitizer_env+=("$name=${!name}")
done

# The installed velvane, with nothing of the build's environment.
velvane() {
  env -i HOME="$home" XDG_DATA_HOME="$home/data" PATH=/usr/bin:/bin LC_ALL=C.UTF-8 VELVANE_CAMERA=virtual \
    "${sanitizer_env[@]}" "$prefix/bin/velvane" "$@"
}

step "velvane --help and --version"
help=$(velvane --help)
version=$(velvane --version)
[[ $version == "velvane "* ]] || fail "--version printed: $version"
grep -q "\"Velvane ${version#velvane }\"" "$page" || fail "the manual page is not for $version"
# Found in the prefix's data folder, next to bin/ (not the build's, not the configured prefix's).
grep -qxF "  settings    $prefix/share/velvane/Info.json" <<<"$help" || fail "the settings file was not found in the prefix: $help"
grep -qxF "  recordings  $home/data/velvane/Documents/Recordings" <<<"$help" || fail "recordings folder: $help"
# Every option the help names is explained in the manual page.
for option in $(grep -o -- '--[a-z0-9-]*' <<<"$help" | sort -u); do
  grep -q -- "\\\\-\\\\-${option#--}" "$page" || fail "velvane(1) does not explain $option"
done

step "velvane cameras --json"
cameras=$(velvane cameras --json) || fail "velvane cameras exited $?"
grep -q '"Virtual Camera (rear)"' <<<"$cameras" || fail "no virtual camera: $cameras"

step "velvane record --seconds 1"
record=$(velvane record --mode 640x480@30 --seconds 1 2>"$work/record.err") || fail "velvane record exited $?: $(cat "$work/record.err")"
clip=$(head -n1 <<<"$record")
[[ $clip == "$home/data/velvane/Documents/Recordings/"*.mov && -s $clip ]] || fail "no clip: $record"
[[ $(sed -n 2p <<<"$record") == "640 × 480 · 30 fps · 0:01" ]] || fail "details line: $record"
clips=$(velvane clips)
[[ $clips == *"$clip" ]] || fail "velvane clips does not list $clip: $clips"

# The window opens from the prefix under a German locale (its translations are built into the
# executable, so none can go missing) and carries the class its launcher entry names; its title is
# the application's name in every language.
step "the window under a virtual display, with a German locale"
if ! command -v xvfb-run >/dev/null || ! command -v xdotool >/dev/null || ! command -v xprop >/dev/null; then
  fail "xvfb-run, xdotool and xprop are needed (scripts/setup installs them)"
fi
cat >"$work/window.sh" <<'INNER'
#!/usr/bin/env bash
# Inside the virtual display: start velvane, wait (bounded) for its window, read its title and class.
set -euo pipefail
"$@" >"$VELVANE_LOG" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
window=$(timeout 60 xdotool search --sync --onlyvisible --class velvane | head -n1) || { echo "no window" >&2; exit 1; }
xprop -id "$window" WM_CLASS _NET_WM_NAME
INNER
chmod +x "$work/window.sh"
export VELVANE_LOG=$work/window.log
props=$(env -i HOME="$home" XDG_DATA_HOME="$home/data" PATH=/usr/bin:/bin VELVANE_LOG="$VELVANE_LOG" "${sanitizer_env[@]}" \
  LANG=de_DE.UTF-8 VELVANE_CAMERA=virtual QT_QPA_PLATFORM=xcb \
  timeout 120 xvfb-run -a -s "-screen 0 390x844x24" dbus-run-session -- "$work/window.sh" "$prefix/bin/velvane") ||
  fail "the window did not open: $(cat "$VELVANE_LOG")"
echo "$props"
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop_file")
grep -q "WM_CLASS(STRING) = .*\"$wm_class\"" <<<"$props" || fail "window class is not $wm_class: $props"
grep -q '_NET_WM_NAME(UTF8_STRING) = "Velvane"' <<<"$props" || fail "window title: $props"

echo "install checks passed"
