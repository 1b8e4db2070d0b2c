# Sourced by the scripts: installs the Debian packages that are missing.
# Quiet and quick when everything is there already.

lumora_need() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # Another apt-get or dpkg may hold the package lock for a while: wait for it.
  local lock=(-o DPkg::Lock::Timeout=600)
  $sudo apt-get "${lock[@]}" update -qq
  $sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# What building the viewer and its plug-ins takes.
LUMORA_BUILD_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  libjpeg62-turbo-dev libpng-dev libgif-dev libwebp-dev libtiff-dev liblcms2-dev
  libavif-dev libheif-dev libjxl-dev
  fonts-ipafont-gothic qt6-translations-l10n
)
# What the tests need beside it.
LUMORA_TEST_PACKAGES=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libjpeg-turbo-progs libavif-bin libheif-examples libjxl-tools
  xvfb xauth xdotool x11-utils imagemagick openbox
  clang clang-tidy libclang-rt-14-dev
  python3
)
# What scripts/bench needs beside the build.
LUMORA_BENCH_PACKAGES=(
  libbenchmark-dev libjpeg-turbo-progs libavif-bin libheif-examples libjxl-tools python3 xvfb xauth xdotool openbox feh
)
