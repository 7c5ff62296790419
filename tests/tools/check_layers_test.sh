#!/usr/bin/env bash
# tools/check_layers.sh on a small tree of three libraries (base, middle,
# top): the tree as written passes; each case of the table changes one file
# and names the fault the check must print (or "" when the change is
# allowed), and the tree is rebuilt between cases.
set -uo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/tools/check_layers.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

make_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/src/base/io" "$work/tree/src/middle" "$work/tree/src/top/part"
  cd "$work/tree/src" || exit 2
  cat > layers.txt <<'EOF'
library base    base
library middle  middle top/part
library top     top
seam base/hooks.h gHooks   # top
EOF
  printf '#pragma once\n#include "base/seam.h"\nstruct SHooks { void (*call)(); };\nextern TSeam<const SHooks> gHooks;\n' > base/hooks.h
  printf '#pragma once\ntemplate <typename T> class TSeam {};\n' > base/seam.h
  printf '#include "base/hooks.h"\n' > base/io/read.cpp
  printf '#include "base/io/read.h"\n#include "base/hooks.h"\n' > middle/use.cpp
  printf '#pragma once\n' > base/io/read.h
  printf '#include "middle/use.h"\n#include "top/part/piece.h"\n' > top/game.cpp
  printf '#pragma once\n' > middle/use.h
  printf '#pragma once\n#include "base/io/read.h"\n' > top/part/piece.h
  printf 'ruvu_add_library(base)\n' > base/CMakeLists.txt
  printf 'ruvu_add_library(middle)\ntarget_link_libraries(middle PUBLIC base)\n' > middle/CMakeLists.txt
  printf 'ruvu_add_library(top)\ntarget_link_libraries(top PUBLIC\n  middle)\n' > top/CMakeLists.txt
  mkdir -p ../tests/base ../tests/middle/part ../tests/top ../tests/support ../tests/tools
  printf '#include "base/io/read.h"\n' > ../tests/base/read_test.cpp
  printf '#include "middle/use.h"\n#include "support/base_support.h"\n' > ../tests/middle/use_test.cpp
  printf '#pragma once\n#include "base/io/read.h"\n' > ../tests/support/base_support.h
  printf '#pragma once\n#include "support/base_support.h"\n#include "top/game.h"\n' > ../tests/support/top_support.h
  printf '#pragma once\n#include "support/top_support.h"\n' > ../tests/support/game_support.h
}

# name | shell command run in the tree's src/ | what the check prints ("" = passes)
cases=(
  'as written|true|'
  'upward include|printf "#include \"middle/use.h\"\n" >> base/io/read.cpp|src/base/io/read.cpp:2: includes middle/use.h (middle), which comes after base'
  'upward include of a folder placed lower|printf "#include \"top/game.h\"\n" >> top/part/piece.h|src/top/part/piece.h:3: includes top/game.h (top), which comes after middle'
  'include within a library|printf "#include \"base/seam.h\"\n" >> base/io/read.cpp|'
  'file outside every library|printf "x\n" > stray.cpp|src/stray.cpp:1: belongs to no library of src/layers.txt'
  'link upward|printf "target_link_libraries(base PUBLIC top)\n" >> base/CMakeLists.txt|src/base/CMakeLists.txt:2: base links top, which does not come before it'
  'include from a library not linked|printf "#include \"base/hooks.h\"\n" >> top/game.cpp|src/top/game.cpp:3: includes from base, which top does not link (src/top/CMakeLists.txt:2)'
  'upward link in a list|sed -i "s/PUBLIC base/PUBLIC base top/" middle/CMakeLists.txt|src/middle/CMakeLists.txt:2: middle links top, which does not come before it'
  'link of a library not used|sed -i "s/  middle)/  base middle)/" top/CMakeLists.txt|src/top/CMakeLists.txt:3: top links base but includes nothing of it'
  'seam not listed|printf "extern TSeam<int> gOther;\n" >> base/hooks.h|src/base/hooks.h:5: the seam gOther is not listed in src/layers.txt'
  'listed seam not declared|sed -i "s/gHooks;/gHook;/" base/hooks.h|the seam gHooks is not declared in src/base/hooks.h'
  'upward include in angle brackets|printf "#include <top/game.h>\n" >> base/io/read.cpp|src/base/io/read.cpp:2: includes top/game.h (top), which comes after base'
  'system header in angle brackets|printf "#include <string.h>\n" >> base/io/read.cpp|'
  'upward include by a relative path|printf "#include \"../../top/game.h\"\n" >> base/io/read.cpp|src/base/io/read.cpp:2: includes top/game.h (top), which comes after base'
  'relative include within a library|printf "#include \"../hooks.h\"\n" >> base/io/read.cpp|'
  'library that links nothing|printf "ruvu_add_library(middle)\n" > middle/CMakeLists.txt|src/middle/CMakeLists.txt:1: middle links no library before it'
  'function pointer hook set by a later library|printf "extern void (*gHook)(int);\n" >> base/hooks.h; printf "void f() { gHook(1); }\n" >> base/io/read.cpp; printf "void g() { gHook = 0; }\n" >> top/game.cpp|src/base/hooks.h:5: gHook is a hook of base that top sets (src/top/game.cpp:3): declare it as a TSeam'
  'member function defined in a later library|printf "class CBox {\n  void f();\n};\n" >> base/io/read.h; printf "void CBox::f() {}\n" >> top/game.cpp|src/top/game.cpp:3: CBox::f is defined in top, its class in base (src/base/io/read.h:2)'
  'member function defined in its own library|printf "class CBox {\n  void f();\n};\n" >> base/io/read.h; printf "void CBox::f() {}\n" >> base/io/read.cpp|'
  'forward declaration of a later class|printf "class CGame;\n" >> middle/use.h; printf "struct CGame : CBase {};\n" >> top/game.cpp|src/middle/use.h:2: forward-declares CGame, which no library up to middle declares'
  'forward declaration of a lower class|printf "class CGame;\n" >> top/part/piece.h; printf "class CGame {};\n" >> base/io/read.h|'
  'listed forward declaration of a later class|printf "class CGame;\n" >> middle/use.h; printf "class CGame {};\n" >> top/game.cpp; printf "ahead middle/use.h CGame\n" >> layers.txt|'
  'listed pair that is gone|printf "ahead middle/use.h CGame\n" >> layers.txt|src/layers.txt:5: middle/use.h names CGame ahead of its library no more'
  'test including a later library|printf "#include \"top/game.h\"\n" >> ../tests/middle/use_test.cpp|tests/middle/use_test.cpp:3: includes top/game.h (top), which comes after middle'
  'test in a subfolder including a later library|printf "#include \"top/game.h\"\n" > ../tests/middle/part/piece_test.cpp|tests/middle/part/piece_test.cpp:1: includes top/game.h (top), which comes after middle'
  'test fixture header including a later library|printf "#include \"top/game.h\"\n" > ../tests/base/fixture.h|tests/base/fixture.h:1: includes top/game.h (top), which comes after base'
  'test reaching a later library through fixtures|printf "#include \"support/game_support.h\"\n" >> ../tests/base/read_test.cpp|tests/base/read_test.cpp:2: includes support/game_support.h, which reaches top, after base'
  'test reaching a later library through a fixture source|printf "#pragma once\nvoid startTop();\n" > ../tests/support/start_support.h; printf "#include \"support/start_support.h\"\n#include \"top/game.h\"\n" > ../tests/support/start_support.cpp; printf "#include \"support/start_support.h\"\n" >> ../tests/base/read_test.cpp|tests/base/read_test.cpp:2: includes support/start_support.h, which reaches top, after base'
  'test including its own and earlier libraries|printf "#include \"base/hooks.h\"\n#include \"middle/use.h\"\n" >> ../tests/middle/use_test.cpp|'
  'test of the latest library through fixtures|printf "#include \"support/game_support.h\"\n" > ../tests/top/game_test.cpp|'
  'tools test taking any library|printf "#include \"top/game.h\"\n" > ../tests/tools/build_test.cpp|'
  'function pointer set by its own library|printf "extern void (*gHook)(int);\n" >> base/hooks.h; printf "void f() { gHook(1); }\nvoid g() { gHook = 0; }\n" >> base/io/read.cpp|'
)

failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name command expected <<< "$entry"
  make_tree
  eval "$command"
  output="$("$check" --root "$work/tree" 2>&1)"
  status=$?
  if [ -z "$expected" ]; then
    if [ $status -ne 0 ]; then
      echo "FAIL $name: the check failed: $output"; failures=$((failures + 1))
    fi
  elif [ $status -ne 1 ] || ! grep -qF -- "$expected" <<< "$output"; then
    echo "FAIL $name: status $status, wanted \"$expected\" in: $output"; failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ] && echo "every case holds"
exit $((failures != 0))
