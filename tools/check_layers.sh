#!/usr/bin/env bash
# Holds the source tree to the order of its libraries (src/layers.txt):
#   - every file of src/ belongs to one library;
#   - a file includes only from its own library and those before it;
#   - an include of a library's header, quoted, in angle brackets or by a
#     path relative to the including file, counts the same;
#   - every library's CMakeLists.txt links the libraries before it that it
#     uses, and only those;
#   - a function pointer that a library declares extern, calls, and a later
#     library sets is a seam outside the seam mechanism;
#   - the seams (a lower library's hook that a higher one installs at
#     start-up, declared as TSeam) are exactly those the list names;
#   - a class is declared and defined in one library: no member function is
#     defined in a library other than its class's, and no header names ahead
#     (forward-declares) a class that only later libraries declare, except
#     the pairs of header and class that src/layers.txt lists as "ahead";
#   - a test under tests/LIBRARY/ includes only from LIBRARY and those before
#     it, also through the shared fixtures of tests/support/ (a fixture
#     header reaches the latest library it or a fixture it includes does);
#   - with --libs BUILD_DIR, no library's objects use a symbol that only a
#     later library defines (nm over BUILD_DIR/src/*/lib*.a).
# Each fault is printed as "file:line: what", and the status is 1 when there
# is one. usage: tools/check_layers.sh [--root DIR] [--libs BUILD_DIR]
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
libs=""
while [ $# -gt 0 ]; do
  case "$1" in
    --root) root="$(cd "$2" && pwd)"; shift 2 ;;
    --libs) libs="$2"; shift 2 ;;
    *) echo "usage: $0 [--root DIR] [--libs BUILD_DIR]" >&2; exit 2 ;;
  esac
done
src="$root/src"
list="$src/layers.txt"
[ -f "$list" ] || { echo "$list: missing" >&2; exit 2; }

# The list, as "rank prefix library" lines (longest prefix first) and the
# seams as "header name" lines, for awk.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
awk -v work="$work" '
  { sub(/#.*/, "") }
  $1 == "library" || $1 == "program" {
    rank++
    for (i = 3; i <= NF; i++) print rank, $i, $2 > (work "/prefixes")
    if ($1 == "library") print $2, $3 > (work "/folders")
    print rank, $2 > (work "/ranks")
  }
  $1 == "seam" { print $2, $3 > (work "/seams") }
  $1 == "ahead" { print $2, $3, NR > (work "/ahead") }
' "$list"
touch "$work/seams" "$work/ahead"
sort -k2,2 -r "$work/prefixes" | awk '{ print length($2), $0 }' | sort -k1,1nr | cut -d" " -f2- > "$work/prefix_order"

# Includes: file, line and included path of every include, quoted or in
# angle brackets (a system header names no library and is passed over), a
# path relative to the including file ("../world/x.h") made one from src/.
( cd "$src" && grep -rnE --include='*.h' --include='*.cpp' --include='*.c' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]+["<]' . ) |
  sed -E 's|^\./||; s|^([^:]*):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]+["<]([^">]*)[">].*|\1 \2 \3|' |
  awk '{
    path = $3
    if (path ~ /^\.\.?\//) {
      dir = $1; sub(/[^\/]*$/, "", dir)
      n = split(dir path, part, "/"); depth = 0
      for (i = 1; i <= n; i++) {
        if (part[i] == "" || part[i] == ".") continue
        if (part[i] == "..") { if (depth > 0) depth--; else { depth = -1; break } }
        else kept[++depth] = part[i]
      }
      if (depth < 0) next
      path = kept[1]; for (i = 2; i <= depth; i++) path = path "/" kept[i]
    }
    print $1, $2, path
  }' > "$work/includes"
( cd "$src" && find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | sed 's|^\./||' | sort ) > "$work/files"

status=0
report() { echo "$1"; status=1; }

# Files and includes against the order.
while IFS= read -r line; do report "$line"; done < <(awk -v work="$work" '
  function lib(path,   i) {
    for (i = 1; i <= n; i++)
      if (path == pre[i] || index(path, pre[i] "/") == 1) { found = lname[i]; return rk[i] }
    found = ""; return 0
  }
  BEGIN {
    while ((getline l < (work "/prefix_order")) > 0) { split(l, f, " "); n++; rk[n] = f[1]; pre[n] = f[2]; lname[n] = f[3] }
  }
  FILENAME ~ /files$/ {
    if (!lib($1)) print "src/" $1 ":1: belongs to no library of src/layers.txt"
    next
  }
  {
    r = lib($1); l = found
    t = lib($3); tl = found
    if (r && t > r) print "src/" $1 ":" $2 ": includes " $3 " (" tl "), which comes after " l
    else if (r && t && l != tl && !((l, tl) in used)) {
      used[l, tl] = 1
      print l, tl, "src/" $1 ":" $2 > (work "/include_edges")
    }
  }
' "$work/files" "$work/includes")

# Tests: a library's tests (tests/LIBRARY/) include nothing of a later
# library, directly or through a shared fixture header (tests/support/);
# another folder of tests/ (the tools', the benchmarks') may take anything.
if [ -d "$root/tests" ]; then
  ( cd "$root/tests" && grep -rnE --include='*.h' --include='*.cpp' \
      '^[[:space:]]*#[[:space:]]*include[[:space:]]+["<]' . ) |
    sed -E 's|^\./||; s|^([^:]*):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]+["<]([^">]*)[">].*|\1 \2 \3|' \
    > "$work/test_includes"
  while IFS= read -r line; do report "$line"; done < <(awk -v work="$work" '
    function lib(path,   i) {
      for (i = 1; i <= n; i++)
        if (index(path, pre[i] "/") == 1) { found = lname[i]; return rk[i] }
      found = ""; return 0
    }
    BEGIN {
      while ((getline l < (work "/prefix_order")) > 0) { split(l, f, " "); n++; rk[n] = f[1]; pre[n] = f[2]; lname[n] = f[3] }
      while ((getline l < (work "/ranks")) > 0) { split(l, f, " "); rank[f[2]] = f[1]; name[f[1]] = f[2] }
    }
    { file[NR] = $1; line[NR] = $2; path[NR] = $3 }
    END {
      # How far each fixture header reaches, through the ones it includes.
      # The functions of a fixture header are defined in its source file, which
      # counts as included.
      for (i = 1; i <= NR; i++) {
        if (file[i] ~ /^support\// && (r = lib(path[i])) > reach[file[i]]) reach[file[i]] = r
        if (file[i] ~ /^support\/.*\.cpp$/) { header = file[i]; sub(/\.cpp$/, ".h", header); defined[header] = file[i] }
      }
      do {
        changed = 0
        for (i = 1; i <= NR; i++)
          if (file[i] ~ /^support\// && (path[i] in reach) && reach[path[i]] > reach[file[i]]) {
            reach[file[i]] = reach[path[i]]; changed = 1
          }
        for (header in defined)
          if (reach[defined[header]] > reach[header]) { reach[header] = reach[defined[header]]; changed = 1 }
      } while (changed)
      for (i = 1; i <= NR; i++) {
        folder = file[i]; sub(/\/.*/, "", folder)
        if (!(folder in rank) || folder == "support") continue
        if (path[i] in reach) {
          if (reach[path[i]] > rank[folder])
            print "tests/" file[i] ":" line[i] ": includes " path[i] ", which reaches " name[reach[path[i]]] ", after " folder
        } else if ((t = lib(path[i])) > rank[folder])
          print "tests/" file[i] ":" line[i] ": includes " path[i] " (" found "), which comes after " folder
      }
    }' "$work/test_includes")
fi

# Links: target_link_libraries of an engine library naming a later one.
while IFS= read -r line; do report "$line"; done < <(
  find "$src" -name CMakeLists.txt -print0 | sort -z | xargs -0 awk -v work="$work" -v src="$src" '
    BEGIN { while ((getline l < (work "/ranks")) > 0) { split(l, f, " "); rank[f[2]] = f[1] } }
    FNR == 1 { open = 0 }
    {
      text = $0; sub(/#.*/, "", text)
      if (!open && match(text, /target_link_libraries[[:space:]]*\(/)) {
        open = 1; first = 1; text = substr(text, RSTART + RLENGTH)
      }
      if (!open) next
      if (index(text, ")")) { text = substr(text, 1, index(text, ")") - 1); closing = 1 } else closing = 0
      gsub(/[()]/, " ", text)
      n = split(text, w, /[[:space:]]+/)
      for (i = 1; i <= n; i++) {
        if (w[i] == "") continue
        if (first) { target = w[i]; first = 0; continue }
        file = FILENAME; sub("^" src "/", "src/", file)
        if (w[i] in rank && target in rank && rank[w[i]] >= rank[target] && w[i] != target)
          print file ":" FNR ": " target " links " w[i] ", which does not come before it"
        else if (w[i] in rank && target in rank && w[i] != target)
          print target, w[i], file ":" FNR > (work "/link_edges")
        if (target in rank && !(target in seen)) { seen[target] = 1; print target, file ":" FNR > (work "/linkers") }
      }
      if (closing) open = 0
    }')

# A library whose CMakeLists.txt links nothing: every library after the
# first uses one before it.
while IFS= read -r line; do report "$line"; done < <(awk -v work="$work" -v src="$src" '
  BEGIN {
    while ((getline l < (work "/linkers")) > 0) { split(l, f, " "); linker[f[1]] = 1 }
    while ((getline l < (work "/ranks")) > 0) { split(l, f, " "); if (f[1] > 1) name[f[1]] = f[2] }
    while ((getline l < (work "/folders")) > 0) { split(l, f, " "); if (!(f[1] in folder)) folder[f[1]] = f[2] }
    for (r in name) if (name[r] in folder && !(name[r] in linker)) {
      cm = "src/" folder[name[r]] "/CMakeLists.txt"
      print cm ":1: " name[r] " links no library before it (no target_link_libraries)"
    }
  }')

# Links against includes: a library links exactly the libraries before it
# whose headers its files include, so that its tests link no more than it
# uses and a new use names its library.
touch "$work/include_edges" "$work/link_edges" "$work/linkers"
while IFS= read -r line; do report "$line"; done < <(awk '
  FILENAME ~ /linkers$/ { where[$1] = $2; next }
  FILENAME ~ /link_edges$/ { linked[$1, $2] = $3; next }
  { included[$1, $2] = $3
    if (($1 in where) && !(($1, $2) in linked))
      print $3 ": includes from " $2 ", which " $1 " does not link (" where[$1] ")" }
  END {
    for (k in linked) if (!(k in included)) {
      split(k, p, SUBSEP)
      print linked[k] ": " p[1] " links " p[2] " but includes nothing of it"
    }
  }' "$work/linkers" "$work/link_edges" "$work/include_edges")

# Seams: each TSeam the sources declare is listed, and each listed one is
# declared where the list says.
( cd "$src" && grep -rnE --include='*.h' '^[[:space:]]*extern[[:space:]]+(const[[:space:]]+)?TSeam<' . ) |
  sed -E 's|^\./||; s|^([^:]*):([0-9]+):.*TSeam<.*>[[:space:]]+([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*;.*|\1 \2 \3|' > "$work/declared"
while read -r file line name; do
  grep -qx "$file $name" "$work/seams" ||
    report "src/$file:$line: the seam $name is not listed in src/layers.txt"
done < "$work/declared"
while read -r file name; do
  awk -v f="$file" -v n="$name" '$1 == f && $3 == n { found = 1 } END { exit !found }' "$work/declared" ||
    report "src/layers.txt:$(grep -n "^seam[[:space:]]*$file[[:space:]]*$name" "$list" | cut -d: -f1): the seam $name is not declared in src/$file"
done < "$work/seams"

# Function pointers declared extern in a header, called in their library
# and set by a later one: a seam that the seam mechanism does not hold.
( cd "$src" && grep -rnE --include='*.h' '^[[:space:]]*extern[[:space:]][^;]*\([[:space:]]*\*[[:space:]]*[A-Za-z_][A-Za-z0-9_]*[[:space:]]*\)[[:space:]]*\(' . ) |
  sed -E 's|^\./||; s|^([^:]*):([0-9]+):[^(]*\([[:space:]]*\*[[:space:]]*([A-Za-z_][A-Za-z0-9_]*).*|\1 \2 \3|' > "$work/pointers"
while read -r file line name; do
  ( cd "$src" && grep -rnE --include='*.h' --include='*.cpp' --include='*.c' "\\b$name[[:space:]]*(=[^=]|\\()" . ) |
    sed -E 's|^\./||' | awk -F: -v f="$file" -v l="$line" -v n="$name" -v work="$work" '
      function lib(path,   i) {
        for (i = 1; i <= np; i++) if (index(path, pre[i] "/") == 1) { found = lname[i]; return rk[i] }
        found = ""; return 0
      }
      BEGIN { while ((getline x < (work "/prefix_order")) > 0) { split(x, p, " "); np++; rk[np] = p[1]; pre[np] = p[2]; lname[np] = p[3] } }
      {
        rest = $0; sub(/^[^:]*:[0-9]+:/, "", rest)
        if (rest ~ ("\\(\\*[[:space:]]*" n "[[:space:]]*\\)")) next
        r = lib($1); rl = found
        if (index(rest, n "(") || rest ~ (n "[[:space:]]+\\(")) { if (r == lib(f)) called = 1 }
        else if (r > lib(f)) { setter = $1 ":" $2; setterlib = rl }
      }
      END {
        lib(f)
        if (called && setter != "")
          print "src/" f ":" l ": " n " is a hook of " found " that " setterlib " sets (" "src/" setter "): declare it as a TSeam"
      }'
done < "$work/pointers" > "$work/pointer_faults"
while IFS= read -r line; do report "$line"; done < "$work/pointer_faults"

# Classes: where each class is declared (its body, "class C {" or
# "struct C : ..."), where each member function is defined ("... C::f(" at
# the start of a line that does not end in ";") and which classes each
# header forward-declares. A name declared in more than one library (small
# helpers local to their files) is passed over.
( cd "$src" && xargs awk -v work="$work" '
  function lib(path,   i) {
    for (i = 1; i <= n; i++)
      if (path == pre[i] || index(path, pre[i] "/") == 1) { found = lname[i]; return rk[i] }
    found = ""; return 0
  }
  function name(text) {
    sub(/^[[:space:]]*(template[[:space:]]*<[^>]*>[[:space:]]*)?(class|struct)[[:space:]]+(alignas\([^)]*\)[[:space:]]+)?/, "", text)
    sub(/[^A-Za-z0-9_].*/, "", text)
    return text
  }
  BEGIN { while ((getline l < (work "/prefix_order")) > 0) { split(l, f, " "); n++; rk[n] = f[1]; pre[n] = f[2]; lname[n] = f[3] } }
  FNR == 1 { r = lib(FILENAME); l = found; header = FILENAME ~ /\.h$/; comment = 0 }
  {
    line = $0
    if (comment) { if (!index(line, "*/")) next; line = substr(line, index(line, "*/") + 2); comment = 0 }
    gsub(/\/\*([^*]|\*[^\/])*\*\//, "", line)
    if (index(line, "/*")) { line = substr(line, 1, index(line, "/*") - 1); comment = 1 }
    sub(/\/\/.*/, "", line)
    gsub(/"([^"\\]|\\.)*"/, "\"\"", line)
    if (!r) next
  }
  line ~ /^[[:space:]]*(template[[:space:]]*<[^>]*>[[:space:]]*)?(class|struct)[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*;/ {
    if (header) print "ahead", name(line), r, l, FILENAME, FNR
    next
  }
  line ~ /^[[:space:]]*(template[[:space:]]*<[^>]*>[[:space:]]*)?(class|struct)[[:space:]]+(alignas\([^)]*\)[[:space:]]+)?[A-Za-z_][A-Za-z0-9_]*([[:space:]]+final)?[[:space:]]*(:[^:]|\{|$)/ {
    if (line !~ /enum[[:space:]]+(class|struct)/) print "class", name(line), r, l, FILENAME, FNR
    next
  }
  line ~ /^[A-Za-z_~]/ && line !~ /;[[:space:]]*$/ && match(line, /[A-Za-z_][A-Za-z0-9_]*::(~?[A-Za-z_][A-Za-z0-9_]*|operator[^(]*)[[:space:]]*\(/) {
    if (substr(line, 1, RSTART - 1) ~ /[=(]/) next
    m = substr(line, RSTART, RLENGTH); sub(/[[:space:]]*\($/, "", m)
    c = m; sub(/::.*/, "", c)
    print "member", c, r, l, FILENAME, FNR, m
  }
' < "$work/files" ) > "$work/classes"
while IFS= read -r line; do report "$line"; done < <(awk '
  FILENAME ~ /ahead$/ { allowed[$1, $2] = 1; line[$1, $2] = $3; next }
  $1 == "class" {
    if (!(($2, $4) in seen)) { seen[$2, $4] = 1; libs[$2]++; dlib[$2] = $4; dfile[$2] = $5; dline[$2] = $6 }
    if (!($2 in low) || $3 < low[$2]) low[$2] = $3
    next
  }
  { fact[++n] = $0 }
  END {
    for (i = 1; i <= n; i++) {
      split(fact[i], f, " ")
      if (!(f[2] in libs)) continue
      if (f[1] == "member" && libs[f[2]] == 1 && dlib[f[2]] != f[4]) {
        used[dfile[f[2]], f[2]] = 1
        if (!((dfile[f[2]], f[2]) in allowed))
          print "src/" f[5] ":" f[6] ": " f[7] " is defined in " f[4] ", its class in " dlib[f[2]] " (src/" dfile[f[2]] ":" dline[f[2]] ")"
      }
      if (f[1] == "ahead" && low[f[2]] > f[3]) {
        used[f[5], f[2]] = 1
        if (!((f[5], f[2]) in allowed))
          print "src/" f[5] ":" f[6] ": forward-declares " f[2] ", which no library up to " f[4] " declares"
      }
    }
    for (k in allowed) if (!(k in used)) {
      split(k, p, SUBSEP)
      print "src/layers.txt:" line[k] ": " p[1] " names " p[2] " ahead of its library no more: drop the line"
    }
  }' "$work/ahead" "$work/classes")

# Symbols: a library's undefined symbols against the libraries after it.
if [ -n "$libs" ]; then
  : > "$work/defined"
  while read -r rank name; do
    archive="$libs/src/$name/lib$name.a"
    [ -f "$archive" ] || archive="$(find "$libs/src" -name "lib$name.a" | head -1)"
    [ -f "$archive" ] || continue
    nm -g --defined-only "$archive" 2>/dev/null | awk -v r="$rank" -v l="$name" 'NF >= 3 && $2 ~ /^[TDBR]$/ { print $3, r, l }' >> "$work/defined"
    nm -u "$archive" 2>/dev/null | awk -v r="$rank" -v l="$name" -v a="$archive" '
      /:$/ { obj = $1; sub(/:$/, "", obj); next }
      $1 == "U" { print $2, r, l, obj }' >> "$work/undefined"
  done < "$work/ranks"
  touch "$work/undefined"
  while IFS= read -r line; do report "$line"; done < <(awk '
    FILENAME ~ /defined$/ && FILENAME !~ /undefined$/ { if (!($1 in dr)) { dr[$1] = $2; dl[$1] = $3 } next }
    ($1 in dr) && dr[$1] > $2 && $1 !~ /^_Zn[wa]|^_Zd[la]/ {
      cmd = "c++filt " $1; cmd | getline sym; close(cmd)
      print $3 ": " $4 " uses " sym ", which only " dl[$1] " defines"
    }' "$work/defined" "$work/undefined")
fi

exit $status
