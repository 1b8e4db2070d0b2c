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
  qt6-base-dev libgl-dev libfontconfig-dev
  libjpeg62-turbo-dev libpng-dev libgif-dev libwebp-dev libtiff-dev liblcms2-dev
  libavif-dev libheif-dev libjxl-dev
  fonts-ipafont-gothic qt6-translations-l10n
  gcc-mingw-w64-i686 g++-mingw-w64-i686 gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64
)
# What the tests need beside it.
LUMORA_TEST_PACKAGES=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libjpeg-turbo-progs libavif-bin libheif-examples libjxl-tools
  xvfb xauth xdotool x11-utils imagemagick openbox libx11-dev
  clang clang-tidy libclang-rt-14-dev
  python3
)
# Wine, for the Windows plug-ins' tests and benchmarks (32-bit ones need the
# i386 architecture), and the Japanese locale that makes Wine's code page 932.
LUMORA_WINE_PACKAGES=(wine wine32:i386 wine64 locales)
lumora_need_wine() {
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  lumora_need "${LUMORA_WINE_PACKAGES[@]}"
  if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
    $sudo localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
  fi
}

# What scripts/bench needs beside the build.
LUMORA_BENCH_PACKAGES=(
  libbenchmark-dev libjpeg-turbo-progs libavif-bin libheif-examples libjxl-tools python3 xvfb xauth xdotool
  x11-utils openbox feh libx11-dev
)
