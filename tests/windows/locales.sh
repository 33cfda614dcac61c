#!/bin/sh
# locales.sh DIR: compiles the Russian and the English UTF-8 locales into DIR. Wine gives a
# Windows program the user's languages of its own process's locale (LANG, found through
# LOCPATH), and the host need not have generated these; the window picks its language from them.
set -eu
dir=$1
mkdir -p "$dir"
for name in ru_RU en_US; do
  [ -f "$dir/$name.UTF-8/LC_MESSAGES/SYS_LC_MESSAGES" ] ||
    localedef -c -i "$name" -f UTF-8 "$dir/$name.UTF-8"
done
