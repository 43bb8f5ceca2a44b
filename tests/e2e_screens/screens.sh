#!/usr/bin/env bash
# Runs the real program in a virtual X server on a copy of the demo show and
# takes screenshots of the main window, the cue editor and the About box,
# checking each for what must be there.
#   screens.sh TARNWICK DEMO_DIR OUT_DIR [DOC_PNG]
# DOC_PNG, when given, receives the main window's screenshot (kept small),
# for the documentation.
set -eu
exe=${1:?program}
demo=${2:?demo folder}
out=${3:?screenshot folder}
doc=${4:-}
. "$(dirname "$0")/../e2e/xsession.sh"

# Positions in the main window's client area, as designed.
ClientW=676
ClientH=527
PlayX=$((522 + 17 + 112 / 2))   # transport panel + Play button, centre column
PlayY=$((208 + 6 + 12))         # above its caption
EditX=$((530 + 8 + 57 / 2))     # "Cue List" group + Edit button, centre
EditY=$((86 + 64 + 33 / 2))
BoltX=$((522 + 32 + 42))        # picture panel + the bolt in the 82 x 82 picture
BoltY=$((208 + 5 + 51))
EmptyX=508                      # between the cue list and the panels
EmptyY=300

fail() {
    echo "screens: $*" >&2
    exit 1
}

[ -x "$exe" ] || fail "no program at $exe"
[ -f "$demo/Demo Show.cue" ] || fail "no demo show in $demo (build the demo_show target)"
mkdir -p "$out"
rm -f "$out"/*.png

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    set +e
    stop_process "$app_pid"
    stop_process "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT

# The program writes its settings beside itself, so it runs from a copy with
# its own settings file; the show is copied whole, which also proves that
# its relative sound names travel with the folder.
mkdir -p "$work/app" "$work/show"
cp "$exe" "$work/app/tarnwick"
printf '[Settings]\nKeepAlive=0\nAutoOpen=0\nClkStyle=1\nDarkColor=0\n' >"$work/app/tarnwick.ini"
cp "$demo"/*.wav "$demo"/*.png "$demo/Demo Show.cue" "$work/show/"

start_xvfb "$work" 1024x768x24 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

(cd "$work" && exec "$work/app/tarnwick" "$work/show/Demo Show.cue") >"$work/app.log" 2>&1 &
app_pid=$!

caption="Tarnwick - using Demo Show.cue"
main=$(timeout 20 xdotool search --sync --onlyvisible --name "^${caption}\$" | head -n1) ||
    fail "no main window captioned \"$caption\"; program output: $(cat "$work/app.log")"
[ "$(xdotool getwindowname "$main")" = "$caption" ] || fail "caption is \"$(xdotool getwindowname "$main")\""

eval "$(xdotool getwindowgeometry --shell "$main")"
[ "$WIDTH" -eq "$ClientW" ] || fail "main window is $WIDTH wide, not $ClientW"
# The client area lies under the menu bar, whose height is the font's.
menu=$((HEIGHT - ClientH))
((menu > 10 && menu < 40)) || fail "main window is $HEIGHT high: client $ClientH plus a menu bar of $menu?"
win_x=$X
win_y=$Y

pixel() { # screenshot x y -> the colour there, as rgb(r,g,b)
    convert "$1" -format "%[pixel:p{$2,$3}]" info: | sed 's/^srgb(/rgb(/'
}
shot() { # window id, file
    import -window "$1" "$2"
}
is_colour() { # file x y wanted
    local got
    got=$(pixel "$1" "$2" "$3")
    [ "$got" = "$4" ]
}
shot_shows() { # window file x y wanted: takes shots until the colour shows
    shot "$1" "$2" && is_colour "$2" "$3" "$4" "$5"
}

# The first cue is loaded from the command line: Play turns lime once its
# sound was found; a missing sound would grey it out.
wait_until 10 shot_shows "$main" "$out/main.png" "$PlayX" $((menu + PlayY)) "rgb(0,255,0)" ||
    fail "Play button at $PlayX,$((menu + PlayY)) is $(pixel "$out/main.png" "$PlayX" $((menu + PlayY))), not lime"
echo "main window: ${WIDTH}x${HEIGHT}, caption \"$caption\", Play lime"

# The Thunder cue, second in the list, brings its picture in place of Play:
# the middle of the lightning bolt is yellow.
xdotool mousemove $((win_x + 200)) $((win_y + menu + 32 + 16)) click 1
wait_until 10 shot_shows "$main" "$out/picture.png" "$BoltX" $((menu + BoltY)) "rgb(255,224,74)" ||
    fail "the Thunder cue's picture does not show: $(pixel "$out/picture.png" "$BoltX" $((menu + BoltY)))"
echo "Thunder cue: picture shown"

# The cue editor, by its Edit button.
xdotool mousemove $((win_x + EditX)) $((win_y + menu + EditY)) click 1
editor=$(timeout 10 xdotool search --sync --onlyvisible --name '^Edit an existing Cue$' | head -n1) ||
    fail "the Edit button did not open the cue editor"
eval "$(xdotool getwindowgeometry --shell "$editor")"
[ "${WIDTH}x${HEIGHT}" = "354x376" ] || fail "cue editor is ${WIDTH}x${HEIGHT}, not 354x376"
ed_x=$X
ed_y=$Y
# Its premium button is fuchsia left of its caption.
wait_until 10 shot_shows "$editor" "$out/editor.png" 60 350 "rgb(255,0,255)" ||
    fail "cue editor's premium button is $(pixel "$out/editor.png" 60 350), not fuchsia"
echo "cue editor: ${WIDTH}x${HEIGHT}"
# Its Exit button hides it again.
xdotool mousemove $((ed_x + 288 + 28)) $((ed_y + 306 + 12)) click 1
wait_until 10 sh -c "! xdotool search --onlyvisible --name '^Edit an existing Cue\$'" ||
    fail "the cue editor's Exit button did not close it"

# The About box, from the keyboard: Alt+H opens Help, A picks About.
xdotool mousemove $((win_x + EmptyX)) $((win_y + menu + EmptyY)) click 1
about_shown() {
    about=$(xdotool search --onlyvisible --name '^About Tarnwick$' | head -n1)
    [ -n "$about" ]
}
# The A may reach the window before the menu is up; then the menu is closed
# and the keys are sent again.
about=
for _ in 1 2 3; do
    xdotool key --clearmodifiers alt+h a
    wait_until 3 about_shown && break
    xdotool key Escape
done
about_shown || fail "Help > About did not show the About box"
eval "$(xdotool getwindowgeometry --shell "$about")"
[ "${WIDTH}x${HEIGHT}" = "248x213" ] || fail "About box is ${WIDTH}x${HEIGHT}, not 248x213"
ab_x=$X
ab_y=$Y
wait_until 10 shot_shows "$about" "$out/about.png" 175 172 "rgb(31,122,140)" ||
    fail "About box's Close button is $(pixel "$out/about.png" 175 172)"
echo "About box: ${WIDTH}x${HEIGHT}"
xdotool mousemove $((ab_x + 168 + 32)) $((ab_y + 168 + 16)) click 1
wait_until 10 sh -c "! xdotool search --onlyvisible --name '^About Tarnwick\$'" ||
    fail "the About box's Close button did not close it"

if [ -n "$doc" ]; then
    convert "$out/main.png" -strip "$doc"
    # Fewer colours when needed keep the committed picture small.
    if [ "$(stat -c %s "$doc")" -gt 150000 ]; then
        convert "$out/main.png" -strip -colors 64 "PNG8:$doc"
    fi
    echo "documentation screenshot: $doc ($(stat -c %s "$doc") bytes)"
fi
echo "screens: all checks passed; screenshots in $out"
