#!/usr/bin/env bash
# The file systems users have, for bench/paired.sh --disk: an ext4 made with Debian's defaults
# (with its journal) and an XFS with reflink, each a loop-mounted image, writable by everyone
# (the runs go as an ordinary user: --as). Needs root.
#
#   bench/disks.sh [up|down] [--size GIB] [--images DIR]
#     up (default): makes and mounts /mnt/kbench-ext4 and /mnt/kbench-xfs (made again if there)
#     down: unmounts them and removes the images
set -euo pipefail

action=up size=4 images=/var/tmp/karvel-bench-disks
while (($#)); do
    case $1 in
    up | down) action=$1 ;;
    --size) size=$2; shift ;;
    --images) images=$2; shift ;;
    *) sed -n '2,9p' "$0" >&2; exit 2 ;;
    esac
    shift
done

for kind in ext4 xfs; do
    mountpoint -q "/mnt/kbench-$kind" && umount "/mnt/kbench-$kind"
    rm -f "$images/$kind.img"
done
[[ $action == down ]] && exit 0

mkdir -p "$images" /mnt/kbench-ext4 /mnt/kbench-xfs
truncate -s "${size}G" "$images/ext4.img" "$images/xfs.img"
mkfs.ext4 -q -F "$images/ext4.img"
mkfs.xfs -q -f -m reflink=1 "$images/xfs.img"
for kind in ext4 xfs; do
    mount -o loop "$images/$kind.img" "/mnt/kbench-$kind"
    chmod 1777 "/mnt/kbench-$kind"
done
for kind in ext4 xfs; do findmnt -no TARGET,FSTYPE,OPTIONS "/mnt/kbench-$kind"; done
