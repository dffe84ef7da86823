# Shared by ./run and ./test: install what is missing, then build.
QV_PACKAGES="cmake ninja-build g++ pkg-config qt6-base-dev qt6-image-formats-plugins
 libgl-dev libvulkan-dev zlib1g-dev libcurl4-openssl-dev libssl-dev openssl ca-certificates
 qt6-qpa-plugins fonts-dejavu-core locales libzip-dev
 libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev python3 xvfb xauth
 zip unzip poppler-utils"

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

qv_build() { # qv_build DIR [cmake options...]
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
