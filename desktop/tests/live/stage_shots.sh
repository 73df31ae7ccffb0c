# Screenshots of the video editor's stage, for the live tests that read the composed picture; sourced
# after capture_session.sh, with $studio_id the studio window and $out the folder the shots go to.
probe() { python3 "$here/compose_probe.py" "$@"; }
# Shots keep only the stage's part of the window (everything above the toolbar's Play button): the
# timeline's clip pictures show the same colours, which would widen the picture found.
stage_height=
shot() {
  import -window "$studio_id" "$out/$1.png" 2>/dev/null || return 1
  if [[ -z $stage_height ]]; then
    local point px py
    point=$(atspi center "push button" Play || atspi center "push button" Pause) || return 1
    read -r px py <<<"$point"
    eval "$(xdotool getwindowgeometry --shell "$studio_id")"
    stage_height=$((py - Y - 20))
  fi
  mogrify -crop "x${stage_height}+0+0" +repage "$out/$1.png"
}
# Where the picture is on the last shot of $1 (anchored at its top or bottom), into $rect.
find_picture() { rect=$(probe rect "$out/$1.png" "$2"); }
# The colour at a fraction of the picture on shot $1.
colour_at() { probe at "$out/$1.png" $rect "$2" "$3"; }
