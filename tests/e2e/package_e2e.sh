#!/usr/bin/env bash
# The Debian package, built by CPack from this build and unpacked into a scratch root: its
# files, dependencies, menu entry, metainfo, icons and manual pages, and both installed
# programs running (the batch tool on the sample scene, the desktop program on a display).
#   package_e2e.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
src=$(realpath "$2")
# shellcheck source=lib.sh
source "$src/tests/e2e/lib.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log") ||
  { cat "$work/cpack.log"; fail "cpack did not build the package"; }
deb="$work/pkg/vandrel_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$work/pkg")"

# Dependencies: worked out from the linked libraries, plus the chart font.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libstdc++6 libfreetype6 libqt6widgets6 libasound2 fonts-dejavu-core; do
  [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] ||
    fail "Depends lacks $package: $depends"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
app=org.morvaine.Vandrel
for file in usr/bin/vandrel usr/bin/vandrel-cli \
  usr/share/applications/$app.desktop usr/share/metainfo/$app.metainfo.xml \
  usr/share/man/man1/vandrel.1.gz usr/share/man/man1/vandrel-cli.1.gz \
  usr/share/vandrel/cluster/submit.sh usr/share/vandrel/cluster/lib.sh; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
desktop-file-validate "$root/usr/share/applications/$app.desktop" ||
  fail "desktop-file-validate refuses the menu entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app.metainfo.xml" ||
  fail "appstreamcli refuses the metainfo"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$app.metainfo.xml" ||
  fail "the metainfo does not name version $version"
for size in 16 32 48 64 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app.png"
  [ "$(identify -format '%m %wx%h' "$icon")" = "PNG ${size}x${size}" ] ||
    fail "icon $icon is not a ${size}x${size} PNG"
done

# Manual pages: rendered without complaint; the batch tool's holds its options and version.
for page in vandrel vandrel-cli; do
  warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page $page: $warnings"
done
cli_page=$(MANWIDTH=200 man -l "$root/usr/share/man/man1/vandrel-cli.1.gz" 2>/dev/null)
for word in --out --rgb --no-classify --no-histograms --quiet --version "$version"; do
  [[ $cli_page == *"$word"* ]] || fail "the vandrel-cli man page lacks $word"
done

# The installed batch tool on the sample scene.
cli="$root/usr/bin/vandrel-cli"
[ "$("$cli" --version)" = "vandrel-cli (Vandrel) $version" ] || fail "vandrel-cli --version"
"$cli" -q -o "$work/out" "$src"/tests/data/olinda-l7/b{1,2,3,4,5,7}.bmp ||
  fail "the installed vandrel-cli failed on the sample scene"
for result in CombinedRGB.bmp ClassifiedRGB24.bmp ClassifiedRGB24_OR_RGB.bmp \
  ClassifiedRGB24_AND_RGB.bmp histogram_for_b7.bmp Vandrel.log; do
  [ -s "$work/out/$result" ] || fail "the installed vandrel-cli wrote no $result"
done

# The installed desktop program opens its main window.
start_xvfb 1024x768x24 || fail "Xvfb did not start"
export VANDREL_REGISTRY="$work/registry"
(cd "$work" && QT_QPA_PLATFORM=xcb exec "$root/usr/bin/vandrel" </dev/null >"$work/app.log" 2>&1) &
app_pid=$!
timeout 30 xdotool search --sync --onlyvisible --name '^Vandrel' >/dev/null ||
  { cat "$work/app.log"; fail "the installed vandrel showed no window"; }
kill -0 "$app_pid" || fail "the installed vandrel ended early"
echo "package $deb: all checks passed"
