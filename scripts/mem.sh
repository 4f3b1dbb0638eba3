# shellcheck shell=bash
# Memory figures of the machine, sourced by scripts/build.sh and scripts/test.sh:
#   free_mb   the memory free now in MB: MemAvailable, or what the control
#             group's limit (a container's) still allows when that is less
#   used_mb   the memory in use now in MB (MemTotal less MemAvailable)

free_mb() {
  local avail ctl path limit used left
  avail=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
  while IFS=: read -r _ ctl path; do
    case $ctl in
      '') limit=/sys/fs/cgroup$path/memory.max used=/sys/fs/cgroup$path/memory.current ;;
      memory | *,memory | memory,* | *,memory,*)
        limit=/sys/fs/cgroup/memory$path/memory.limit_in_bytes used=/sys/fs/cgroup/memory$path/memory.usage_in_bytes ;;
      *) continue ;;
    esac
    { [ -r "$limit" ] && [ -r "$used" ]; } || continue
    limit=$(cat "$limit") used=$(cat "$used")
    case $limit$used in '' | *[!0-9]*) continue ;; esac
    # An unlimited group reads "max" (above) or a number near 2^63.
    [ "${#limit}" -lt 19 ] || continue
    left=$(((limit - used) / 1048576))
    [ "$left" -ge "$avail" ] || avail=$left
  done </proc/self/cgroup
  echo "$avail"
}

used_mb() {
  awk '/^MemTotal:/ { t = $2 } /^MemAvailable:/ { a = $2 } END { print int((t - a) / 1024) }' /proc/meminfo
}
