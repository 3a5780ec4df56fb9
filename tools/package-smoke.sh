#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian and its AppStream metadata with appstreamcli,
# unpacks it into a temporary root (no system install) and runs the unpacked demo entry on a
# virtual display, with HOME in a temporary folder and the program's folder read-only, as under
# /usr: the program must open a module of the unpacked simulator, keep its settings in the
# per-user folder, and the simulator must stop with the program.
# Uses 127.0.0.1:11111, the program's fixed port: run it when no test or demo holds that port.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QVXM_BUILD_DIR:-$root/build}
started=$SECONDS
work=$(mktemp -d)
xvfb_pid=""
demo_pid=""

fail() {
    echo "package smoke test: $*" >&2
    exit 1
}
stop_group() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill -TERM -- "-$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 -- "-$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
cleanup() {
    stop_group "$demo_pid"
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
port_free() {
    [ -z "$(ss -Htln 'sport = :11111')" ]
}
# Polls a command for up to $1 tenths of a second.
wait_for() {
    local tenths=$1
    shift
    for _ in $(seq "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# The package, and what it holds.
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes; Depends: $depends"
# Computed by dpkg-shlibdeps from the programs, never empty.
[[ $depends == *libqt6widgets6* && $depends == *libc6* && $depends == *libqcustomplot2.1-qt6* ]] ||
    fail "dependencies not computed: '$depends'"
[[ $depends == *qt6-translations-l10n* ]] || fail "Qt's Russian texts not a dependency: '$depends'"
dpkg-deb -x "$deb" "$work/root"
usr="$work/root/usr"
files=(share/applications/qvxm-metr.desktop share/applications/qvxm-metr-demo.desktop
       share/icons/hicolor/64x64/apps/qvxm-metr.png share/qvxm-metr/scenarios/demo.json
       share/doc/qvxm-metr/copyright share/doc/qvxm-metr/changelog.Debian.gz)
for program in QVXM_Metr qvxm_meter qvx_crate_server qvx_list qvxm-metr-demo; do
    files+=("bin/$program" "share/man/man1/$program.1.gz")
done
for file in "${files[@]}"; do
    [ -f "$usr/$file" ] || fail "the package lacks /usr/$file"
done
desktop-file-validate "$usr"/share/applications/*.desktop || fail "a desktop entry is not valid"
metainfo=("$usr"/share/metainfo/*.metainfo.xml)
[ ${#metainfo[@]} -eq 1 ] && [ -f "${metainfo[0]}" ] || fail "expected one AppStream file, found: ${metainfo[*]}"
# What software centres read: the metadata alone, then with the desktop entry and icon it names.
appstreamcli validate --no-net --strict "${metainfo[0]}" || fail "the AppStream metadata is not valid"
appstreamcli validate-tree --no-net --strict "$work/root" || fail "the AppStream metadata does not fit the package"
# Debian's own checks: an error or a warning fails the stage; packaging/lintian-overrides holds
# the tags that do not apply to this package, each with its reason.
lintian --fail-on error,warning "$deb" || fail "lintian finds errors or warnings in $(basename "$deb")"
echo "package smoke test: lintian and appstreamcli found nothing"
# The headless meter runs from the unpacked tree and documents its exit codes.
meter_help=$("$usr/bin/qvxm_meter" --help) || fail "qvxm_meter --help does not run"
grep -q '^Коды завершения:' <<<"$meter_help" || fail "qvxm_meter --help lists no exit codes"
exec_line=$(sed -n 's/^Exec=//p' "$usr/share/applications/qvxm-metr-demo.desktop")
[ "$exec_line" = /usr/bin/qvxm-metr-demo ] || fail "the demo entry runs '$exec_line'"
[ "$(sed -n 's/^Exec=//p' "$usr/share/applications/qvxm-metr.desktop")" = /usr/bin/QVXM_Metr ] \
    || fail "the program's entry does not run /usr/bin/QVXM_Metr"

# The programs' folder as a user meets it under /usr: no file can be made there.
chmod a-w "$usr/bin"
run_as_user=()
if [ "$(id -u)" -eq 0 ]; then
    # Root writes into read-only folders; without this power it meets the folder as a user does.
    run_as_user=(setpriv --bounding-set=-dac_override,-dac_read_search)
fi
mkdir -p "$work/home"

wait_for 200 port_free || fail "127.0.0.1:11111 is held by another process"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 100 test -s "$work/display" || { cat "$work/xvfb.log" >&2; fail "the virtual display did not start"; }
export DISPLAY=":$(head -n1 "$work/display")"

# The demo entry's command in its own process group, so that nothing it starts outlives the test.
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    setsid "${run_as_user[@]}" "$work/root$exec_line" >"$work/demo.log" 2>&1 &
demo_pid=$!

caption="QVXM_metr - ${version%-*}"
wait_for 300 xdotool search --name "^${caption//./\\.}\$" >/dev/null 2>&1 \
    || { cat "$work/demo.log" >&2; fail "no window captioned '$caption'"; }
program_pid=$(pgrep -P "$demo_pid" -x QVXM_Metr) || fail "the demo did not start QVXM_Metr"
server_pid=$(pgrep -P "$demo_pid" -f '/qvx_crate_server( |$)') || fail "the demo did not start its simulator"
# An open module record holds its own connection to the crate server.
module_open() {
    ss -Htnp state established 'dport = :11111' | grep -q "pid=$program_pid,"
}
wait_for 50 module_open || fail "the program opened no module"

settings="$work/home/.config/QVXM_Metr/Qvxm_Metr.ini"
saved_location() {
    [ -f "$settings" ] || return 1
    local text
    text=$(iconv -f CP1251 -t UTF-8 "$settings")
    grep -q '^Серийный номер QVX крейта=QVX-' <<<"$text" && grep -q '^Слот модуля=[1-9]' <<<"$text"
}
window=$(xdotool search --onlyvisible --name "^QVXM_metr - " | head -n1)
xdotool windowfocus --sync "$window" 2>/dev/null || true
# "Сохранение текущих настроек" writes the crate and slot that the discovery chose.
xdotool key ctrl+s
wait_for 50 saved_location || fail "no settings with the chosen module in $settings"
[ ! -e "$usr/bin/Qvxm_Metr.ini" ] || fail "a settings file appeared in the programs' folder"

xdotool key ctrl+q
demo_ended() {
    ! kill -0 "$demo_pid" 2>/dev/null
}
wait_for 100 demo_ended || fail "the demo did not end with the program"
wait "$demo_pid" || fail "the demo ended with status $?"
demo_pid=""
! kill -0 "$server_pid" 2>/dev/null || fail "the simulator outlived the program"
port_free || fail "127.0.0.1:11111 is still held after the demo"

echo "package smoke test: the unpacked demo ran, in $((SECONDS - started)) s"
echo "package-smoke: 1 passed, 0 failed"
