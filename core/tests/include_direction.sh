#!/bin/sh
# Fails if an include in the core runs against the flow of a loop: a stage
# includes only itself, the stages before it and the shared folders beneath
# (compose -> render -> finish over bank, math, simd; make, in src/ itself,
# over all), the public headers in include/korva include nothing of src/, and
# nothing in the core reaches the renderer or the plug-in (every include is a
# header of the core, or one beside the file).
# Usage: include_direction.sh CORE_DIR
cd "$1" || exit 2

# The order of the folders; a file may include its own folder or a lower one.
rank() {
  case "$1" in
    korva) echo 0 ;;
    simd) echo 1 ;;
    math) echo 2 ;;
    bank) echo 3 ;;
    compose) echo 4 ;;
    render) echo 5 ;;
    finish) echo 6 ;;
    top) echo 7 ;;
    *) echo 99 ;;
  esac
}

# The folder a file of the core is in: a stage, a shared folder, the public
# face, or top for the files directly in src/.
folder() {
  case "$1" in
    include/korva/*) echo korva ;;
    src/*/*) echo "$1" | cut -d/ -f2 ;;
    src/*) echo top ;;
  esac
}

bad=0
for file in $(find include src -type f \( -name '*.hpp' -o -name '*.cpp' -o -name '*.inc' -o -name '*.in' \) | sort); do
  from=$(folder "$file")
  for header in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file"); do
    if [ -f "$(dirname "$file")/$header" ] && [ "${header#*/}" = "$header" ]; then
      continue  # a file beside it
    fi
    case "$header" in
      korva/product.hpp) target=include/korva/product.hpp.in ;;
      korva/*) target=include/$header ;;
      *) target=src/$header ;;
    esac
    if [ ! -f "$target" ]; then
      echo "$file includes \"$header\", which is not a header of the core"
      bad=1
      continue
    fi
    to=$(folder "$target")
    if [ "$from" = korva ] && [ "$to" != korva ]; then
      echo "$file is a public header and includes \"$header\" of src/"
      bad=1
    elif [ "$(rank "$to")" -gt "$(rank "$from")" ]; then
      echo "$file ($from) includes \"$header\" of a later stage ($to)"
      bad=1
    fi
  done
done
[ "$bad" = 0 ] && echo "every include of the core runs one way"
exit "$bad"
