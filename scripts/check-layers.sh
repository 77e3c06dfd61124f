#!/usr/bin/env bash
# Fails when a project include points up the layers: a file may include headers of its own
# folder and of folders on lower layers only. The layers, lowest first; folders on one line
# are side by side and do not include each other.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(
    "base"
    "geometry numbers dxf"
    "host"
    "host/embedded host/com"
    "annotate render"
    "commands table"
    "app"
    "cli ui/qt ui/win32"
)

declare -A level
for i in "${!layers[@]}"; do
    for folder in ${layers[$i]}; do
        level[$folder]=$i
    done
done

# The folder of a path: the longest listed folder it lies in, or nothing.
folder_of() {
    local path=$1 best=""
    for folder in "${!level[@]}"; do
        if [[ $path == "$folder"/* && ${#folder} -gt ${#best} ]]; then
            best=$folder
        fi
    done
    printf '%s' "$best"
}

status=0
while IFS= read -r file; do
    from=$(folder_of "$file")
    [ -n "$from" ] || continue
    while IFS=: read -r line header; do
        to=$(folder_of "$header")
        if [ -z "$to" ] || [ "$to" = "$from" ]; then
            continue
        fi
        if ((level[$to] >= level[$from])); then
            echo "$file:$line: includes $header ($to is not below $from)"
            status=1
        fi
    done < <(grep -n -o -E '^#include "[^"]+"' "$file" | sed -E 's/#include "([^"]+)"/\1/')
done < <(git ls-files '*.h' '*.hpp' '*.cpp')

if ((status == 0)); then
    echo "layers: every include points down"
fi
exit $status
