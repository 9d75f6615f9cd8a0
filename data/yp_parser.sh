#!/bin/sh
# yp_parser.sh - turns a station directory or a playlist into records of a Quivaner stream list.
#
#   yp_parser.sh [-f FOLDER] [-g GENRE] [-n MAX] [FILE...]
#
# Reads each FILE (standard input when none is given) and recognises by content:
#   - an Icecast directory listing ("yp.xml" of a directory server: <entry> elements with
#     <server_name>, <listen_url>, <server_type>, <bitrate>, <genre>),
#   - a PLS playlist ("[playlist]" with FileN= and TitleN= lines),
#   - an M3U playlist (addresses, optionally after "#EXTINF:length,title" lines).
# It prints stream-list records (folder, name, url, descr, handler) in the storage file layout,
# grouped by folder, ready to be appended to a list:
#   curl -s https://dir.xiph.org/yp.xml | yp_parser.sh -g jazz -n 50 >> ~/.orvane/quivaner/streams.res
# Options:
#   -f FOLDER  put every record into FOLDER (default: "Icecast: <first genre word>" for directory
#              entries, "Imported" for playlists)
#   -g GENRE   keep only directory entries whose genre contains GENRE (any case)
#   -n MAX     print at most MAX records
# Only http, https, mms, mmsh, rtsp and rtmp addresses are taken. An address that is itself a
# playlist (.pls, .m3u, .xspf) gets that word as its handler, so the browser harvests it.
# Exit status: 0 when at least one record was printed, 1 when none, 2 on a usage error.
set -eu

folder=""
genre=""
max=0
usage() {
  echo "usage: yp_parser.sh [-f FOLDER] [-g GENRE] [-n MAX] [FILE...]" >&2
  exit 2
}
while getopts f:g:n:h opt; do
  case $opt in
    f) folder=$OPTARG ;;
    g) genre=$OPTARG ;;
    n) case $OPTARG in ''|*[!0-9]*) usage ;; esac; max=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
for f in "$@"; do
  [ -r "$f" ] && [ ! -d "$f" ] || { echo "yp_parser.sh: cannot read $f" >&2; exit 2; }
done

tab=$(printf '\t')
# One awk pass per input turns it into "folder<TAB>name<TAB>url<TAB>descr" lines.
extract() {
  awk -v folder="$folder" -v genre="$genre" '
    function decode(s) {
      gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
      gsub(/&apos;|&#39;/, "\047", s); gsub(/&amp;/, "\\&", s)
      return s
    }
    # Tabs and line breaks cannot live in one value: they become blanks.
    function clean(s) {
      gsub(/[\t\r\n]+/, " ", s); sub(/^ +/, "", s); sub(/ +$/, "", s)
      return s
    }
    function tag(block, name,    start, rest, stop) {
      start = index(block, "<" name ">")
      if (!start) return ""
      rest = substr(block, start + length(name) + 2)
      stop = index(rest, "</" name ">")
      return stop ? clean(decode(substr(rest, 1, stop - 1))) : ""
    }
    function emit(dir, name, url, descr) {
      url = clean(url)
      if (url !~ /^(https?|mmsh?|rtsp|rtmp):\/\/[^ ]+$/) return
      name = clean(name)
      if (name == "" || name == "[item]" || name == "[emptystring]") name = url
      printf "%s\t%s\t%s\t%s\n", clean(dir), name, url, clean(descr)
    }
    { text = text $0 "\n" }
    END {
      if (text ~ /<entry>/) {
        n = split(text, parts, "<entry>")
        for (i = 2; i <= n; i++) {
          e = parts[i]; g = tag(e, "genre")
          if (genre != "" && index(tolower(g), tolower(genre)) == 0) continue
          dir = folder
          if (dir == "") {
            split(g, words, /[ ,\/]+/)
            w = words[1] != "" ? words[1] : words[2]
            dir = "Icecast: " (w != "" ? toupper(substr(w, 1, 1)) tolower(substr(w, 2)) : "other")
          }
          d = tag(e, "server_type")
          if (tag(e, "bitrate") != "") d = d (d != "" ? ", " : "") tag(e, "bitrate") " kbit/s"
          if (g != "") d = d (d != "" ? ", " : "") g
          emit(dir, tag(e, "server_name"), tag(e, "listen_url"), d)
        }
        exit
      }
      dir = folder != "" ? folder : "Imported"
      n = split(text, lines, "\n")
      if (text ~ /^[ \t\r\n]*\[[Pp]laylist\]/) {
        for (i = 1; i <= n; i++) {
          l = lines[i]; sub(/\r$/, "", l)
          if (match(l, /^[Ff]ile[0-9]+=/)) { k = substr(l, 5, RLENGTH - 5); file[k] = substr(l, RLENGTH + 1); order[++count] = k }
          else if (match(l, /^[Tt]itle[0-9]+=/)) title[substr(l, 6, RLENGTH - 6)] = substr(l, RLENGTH + 1)
        }
        for (i = 1; i <= count; i++) emit(dir, title[order[i]], file[order[i]], "from a PLS playlist")
        exit
      }
      title1 = ""
      for (i = 1; i <= n; i++) {
        l = lines[i]; sub(/\r$/, "", l)
        if (l ~ /^#EXTINF:/) { title1 = l; sub(/^#EXTINF:[^,]*,/, "", title1); continue }
        if (l ~ /^#/ || l ~ /^[ \t]*$/) continue
        emit(dir, title1, l, "from an M3U playlist"); title1 = ""
      }
    }'
}

{
  if [ $# -eq 0 ]; then extract; else for f in "$@"; do extract < "$f"; done; fi
} | sort -s -t "$tab" -k1,1 | awk -F "$tab" -v max="$max" '
  function value(s) { return (s == "" || s == "[item]" || s == "[emptystring]") ? "[emptystring]" : s }
  max > 0 && printed >= max { exit }
  {
    handler = ""
    lower = tolower($3); sub(/[?#].*$/, "", lower)
    if (lower ~ /\.pls$/) handler = "pls"
    else if (lower ~ /\.m3u$/) handler = "m3u"
    else if (lower ~ /\.xspf$/) handler = "xspf"
    printf "\n[item]\n%s\n%s\n%s\n%s\n%s\n", value($1), value($2), $3, value($4), value(handler)
    printed++
  }
  END { exit printed > 0 ? 0 : 1 }'
