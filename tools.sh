# Shared by ./run and ./test: install what is missing, then build.
# fonts-dejavu-core holds the font the tests lay text out with; the tests'
# second run resolves the usual families to the faces of fonts-urw-base35.
QV_PACKAGES="cmake ninja-build g++ pkg-config qt6-base-dev qt6-image-formats-plugins
 libgl-dev libvulkan-dev zlib1g-dev libcurl4-openssl-dev libssl-dev openssl ca-certificates
 qt6-qpa-plugins fonts-dejavu-core locales libzip-dev
 libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev python3 xvfb xauth
 zip unzip poppler-utils fonts-urw-base35"

qv_install_missing() {
  local missing=()
  for p in $QV_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

qv_configure() { # qv_configure DIR [cmake options...]
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

qv_build() { # qv_build DIR [cmake options...]: everything, tests and benchmarks too
  qv_configure "$@" || return 1
  cmake --build "$1" -j "$(nproc)"
}

# What ./run needs: the program and the tools the README uses. A folder
# configured already is only built: Ninja reruns CMake by itself when a
# CMake file has changed, so a start of an unchanged checkout does not
# configure again.
QV_PROGRAM_TARGETS="quorvanta divetool x1sim dr5vol"
qv_build_program() { # qv_build_program DIR
  if [ ! -f "$1/build.ninja" ] || [ ! -f "$1/CMakeCache.txt" ]; then
    qv_configure "$1" || return 1
  fi
  cmake --build "$1" -j "$(nproc)" --target $QV_PROGRAM_TARGETS
}

# The arguments ./run hands to the program, into QV_ARGS: one naming a
# dive file or anything in FOLDER (the folder ./run was started in) is
# made absolute from there, since ./run starts the program from the top
# folder of the clone. The switch "trace", options ("-...") and absolute
# names stay as they are.
qv_program_args() { # qv_program_args FOLDER [ARGS...]
  local from="$1"; shift
  QV_ARGS=()
  local a
  for a in "$@"; do
    if [ -n "$a" ] && [ "$a" != trace ] && [ "${a#/}" = "$a" ] && [ "${a#-}" = "$a" ] &&
       { [[ "$a" == *.qxdive* ]] || [ -e "$from/$a" ]; }; then
      a="$from/$a"
    fi
    QV_ARGS+=("$a")
  done
}
