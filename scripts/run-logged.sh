#!/bin/sh
# Runs a program with its output in a log file, for launcher entries of the
# demo:  run-logged.sh LOGFILE PROGRAM [ARGUMENTS...]
log=$1
shift
exec "$@" > "$log" 2>&1
