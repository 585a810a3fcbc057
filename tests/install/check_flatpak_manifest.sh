#!/usr/bin/env bash
# The Flatpak manifest, as far as this machine checks it without the KDE runtime: flatpak-builder
# reads it (--show-manifest), its application id, command and launcher agree with what the build
# installs, its permissions are the few Velvane needs and none of the broad ones, and the AppStream
# metainfo it ships passes appstreamcli without the network.
#
#   check_flatpak_manifest.sh SOURCE_DIR BUILD_DIR
#
# Exit 77 (skipped) when flatpak-builder or appstreamcli is missing.
set -euo pipefail
source_dir=$1
build_dir=$2
manifest=$(realpath "$source_dir/flatpak/io.velvane.Velvane.yml")
for tool in flatpak-builder appstreamcli python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
json=$scratch/manifest.json
# From a folder of its own: flatpak-builder leaves its state folder where it runs.
(cd "$scratch" && flatpak-builder --show-manifest "$manifest") >"$json"
python3 - "$json" "$source_dir" <<'PY'
import json, sys
manifest = json.load(open(sys.argv[1]))
source = sys.argv[2]
problems = []
def want(condition, what):
    if not condition:
        problems.append(what)

app = manifest.get("id") or manifest.get("app-id")
want(app == "io.velvane.Velvane", f"application id {app}")
want(manifest.get("runtime") == "org.kde.Platform" and manifest.get("sdk") == "org.kde.Sdk", "not the KDE runtime")
want(manifest.get("command") == "velvane", f"command {manifest.get('command')}")
desktop = open(f"{source}/data/{app}.desktop").read()
want("\nExec=velvane\n" in desktop and f"\nIcon={app}\n" in desktop, "the launcher does not start the manifest's command")

args = manifest.get("finish-args", [])
for needed in ("--socket=wayland", "--socket=fallback-x11", "--device=dri", "--socket=pulseaudio",
               "--system-talk-name=org.freedesktop.login1"):
    want(needed in args, f"missing {needed}")
# Nothing broad: no raw devices (cameras come through the portal), no home or host folders, no
# PipeWire socket, no plain X11 beside Wayland, no session bus at large, no name the portals cover.
for arg in args:
    want(arg not in ("--device=all", "--socket=x11", "--socket=session-bus", "--socket=system-bus"), f"broad {arg}")
    want(not arg.startswith("--filesystem="), f"file system access {arg}")
    want("pipewire" not in arg, f"PipeWire socket {arg}")
    want(not arg.startswith("--talk-name=org.freedesktop.ScreenSaver"), f"screen saver outside the portal {arg}")
want(len(args) == len(set(args)), "a permission twice")

velvane = [m for m in manifest.get("modules", []) if isinstance(m, dict) and m.get("name") == "velvane"]
want(len(velvane) == 1 and velvane[0].get("buildsystem") == "cmake-ninja", "no cmake-ninja module named velvane")
if velvane:
    want("-DVELVANE_TESTS=OFF" in velvane[0].get("config-opts", []), "the tests are built into the Flatpak")
if problems:
    print("manifest problems:\n  " + "\n  ".join(problems))
    sys.exit(1)
print(f"manifest: {app} on {manifest['runtime']} {manifest['runtime-version']}, permissions: {' '.join(args)}")
PY
appstreamcli validate --no-net "$build_dir/data/io.velvane.Velvane.metainfo.xml"
echo "flatpak manifest checks passed (the build itself needs the KDE runtime and the network: not run here)"
