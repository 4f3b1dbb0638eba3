#!/usr/bin/env bash
# Runs a test helper under Wine and tells how it ended:
#   tests/support/helperrun.sh [--serve DIR] HELPER ARGS...
# With --serve, the call goes to the helper's server for this prefix and
# display (HELPER --serve, tests/app/probeserve.h) under DIR, when one is up
# and not busy with another call: a Wine start costs far more than most calls.
# The first call starts that server beside itself; a call while it is busy,
# or with ZV_HELPER_WINEDEBUG set, starts the helper as below. A call that is
# ended (TERM, INT, HUP) ends its server too, as it would have ended its own
# process; the next call starts another.
# The helper makes the file $ZV_HELPER_MARK as its code starts and writes its
# exit status there at its end (tests/support/helpermark.h). A call that failed in
# its code has said why on stderr and ends with its status. A call that ended
# before its code ran (Wine could not start the process in time on a loaded
# machine) asked and posted nothing: it is started again, up to three times
# in all, each such start reported with what Wine said on stderr. One that
# ended after its code started and before its end is reported with its status,
# not started again (it may have posted already). ZV_HELPER_WINEDEBUG, when
# set, is the helper's WINEDEBUG.
# Helpers start with the address space laid out without randomisation
# (setarch -R): Debian's Wine loader comes without its preloader, and about
# one start in two thousand found the heap, which the kernel places at random
# within a gigabyte above the loader, over the fixed address of Wine's shared
# user data; it ended with status 1 before its code ran, saying why only with
# Wine's error messages on (WINEDEBUG=-all hides them).
# Each such start is also added to the file ZV_PROBE_RESTARTS, when set
# (scripts/test.sh lists them in its summary). With ZV_HELPER_CALLS set, each
# call adds "served|started NAME VERB" to that file.
serve=
if [ "$1" = --serve ]; then
  serve=$2
  shift 2
fi
helper=$1
shift
name=${helper##*/}
load() { cut -d' ' -f1-3 /proc/loadavg; }
# True while process PID runs (an ended one not yet reaped does not).
alive() {  # PID
  local stat
  { stat=$(<"/proc/$1/stat"); } 2>/dev/null || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}
counted() { [ -z "${ZV_HELPER_CALLS:-}" ] || echo "$1 $name ${2:-}" >>"$ZV_HELPER_CALLS"; }

# Starts the server in DIR, with no descriptor of this call's open.
serve_start() {  # DIR
  mkfifo "$1/req" "$1/rep" || return 0
  (
    for fd in /proc/$BASHPID/fd/*; do
      fd=${fd##*/}
      [ "$fd" -le 2 ] || eval "exec $fd>&-"
    done 2>/dev/null
    exec setarch -R "$helper" --serve "$1" </dev/null >"$1/log" 2>&1
  ) &
  echo "$!" >"$1/started"
}

# The call through the server; returns (to start the helper itself) when
# there is none ready for it.
serve_call() {
  local dir=$serve/$name${WINEPREFIX//\//_}${DISPLAY:-} pid= id line part msg v lk rq rp
  # One that has ended (with its Wine server, say) gives way to another.
  if [ -s "$dir/ready" ] && read -r pid <"$dir/ready" && ! alive "$pid"; then
    mv "$dir" "$dir.ended.$$" 2>/dev/null
  fi
  if ! [ -s "$dir/ready" ]; then
    if mkdir -p "$serve" && mkdir "$dir" 2>/dev/null; then
      serve_start "$dir"
    elif read -r pid 2>/dev/null <"$dir/started" && ! alive "$pid" && ! [ -s "$dir/ready" ]; then
      # Ended before it took calls (a start Wine lost): the next call starts another.
      msg="the server of $name ended before it took calls (load $(load))"
      [ ! -s "$dir/log" ] || msg="$msg; it said: $(tr '\n' ' ' <"$dir/log" | head -c 600)"
      echo "$msg" >&2
      [ -z "${ZV_PROBE_RESTARTS:-}" ] || echo "$msg" >>"$ZV_PROBE_RESTARTS"
      mv "$dir" "$dir.ended.$$" 2>/dev/null
    fi
    return 0
  fi
  read -r pid <"$dir/ready" || return 0
  exec {lk}>"$dir/lock" && flock -n "$lk" || return 0
  id=$$.$RANDOM
  printf '%s\0' "$PWD" "$@" >"$dir/$id.args"
  for v in $(compgen -e); do
    case $v in ZV_* | ZENTROVUE_*) printf '%s=%s\0' "$v" "${!v}" ;; esac
  done >"$dir/$id.env"
  exec {rq}<>"$dir/req" {rp}<>"$dir/rep"
  trap 'kill -KILL "$pid" 2>/dev/null; exit 143' TERM
  trap 'kill -KILL "$pid" 2>/dev/null; exit 130' INT
  trap 'kill -KILL "$pid" 2>/dev/null; exit 129' HUP
  echo "$id" >&"$rq"
  counted served "$1"
  # A read that times out keeps what it took of a line: the rest comes next.
  part=
  for (( ; ; )); do
    if IFS= read -r -t 2 -u "$rp" line; then
      line=$part$line part=
      [ "${line%% *}" != "$id" ] || break
    else
      part=$part$line
      if ! alive "$pid"; then
        echo "$name $*: its server ended during the call (load $(load))" >&2
        exit 1
      fi
    fi
  done
  [ ! -s "$dir/$id.out" ] || cat "$dir/$id.out"
  [ ! -s "$dir/$id.err" ] || cat "$dir/$id.err" >&2
  exit "${line#* }"
}
[ -z "$serve" ] || [ -n "${ZV_HELPER_WINEDEBUG:-}" ] || serve_call "$@"

counted started "${1:-}"
mark=$(mktemp -u "${TMPDIR:-/tmp}/zvhelper.XXXXXXXX")
err=$mark.err
trap 'rm -f "$mark" "$err"' EXIT
for try in 1 2 3; do
  rm -f "$mark"
  status=0
  ZV_HELPER_MARK=$mark WINEDEBUG=${ZV_HELPER_WINEDEBUG:-${WINEDEBUG:-}} setarch -R "$helper" "$@" 2>"$err" || status=$?
  if [ "$status" -eq 0 ] || [ -s "$mark" ]; then
    [ ! -s "$err" ] || cat "$err" >&2
    exit "$status"
  fi
  said=$(tr '\n' ' ' <"$err" | head -c 600)
  if [ -e "$mark" ]; then
    [ ! -s "$err" ] || cat "$err" >&2
    echo "$name $*: ended with status $status after its start, before its end (ended by Wine; load $(load))" >&2
    exit "$status"
  fi
  msg="$name $*: ended with status $status before its code ran (start $try of 3; load $(load))${said:+; it said: $said}"
  echo "$msg" >&2
  [ -z "${ZV_PROBE_RESTARTS:-}" ] || echo "$msg" >>"$ZV_PROBE_RESTARTS"
done
exit "$status"
