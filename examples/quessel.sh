#!/bin/sh
# quessel takes no settings file: its three arguments are the folder, the list to write
# and the name of the attribute that holds each file's path. This lists the snapshots a
# stored run folder holds (see quessel(1)).
exec quessel "${1:-tonight/alpha/snap/alpha}" "${2:-snaps.xml}" src
