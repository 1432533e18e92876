# Shared by the scripts of this folder. Source it; do not run it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${RAVOAUDIO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ravoaudio}
mkdir -p "$cache/logs"

die() {
  echo "error: $*" >&2
  exit 1
}

# quietly LOG_NAME FAILURE_TEXT COMMAND...: keeps the command's output in a log; a failure gives one line.
quietly() {
  local log=$cache/logs/$1.log failure=$2 status
  shift 2
  set +e # A tested command would run with "set -e" switched off.
  (set -e && "$@") >"$log" 2>&1 </dev/null
  status=$?
  set -e
  [ "$status" = 0 ] || die "$failure (see $log)"
}

# foreign_dlls FILE ARCH: the DLLs that a Windows program or DLL for ARCH (i686 or x86_64) imports, less Windows' own.
foreign_dlls() {
  "$2-w64-mingw32-objdump" -p "$1" | sed -n 's/^.*DLL Name: //p' |
    grep -viE '^(kernel32|user32|advapi32|msvcrt|winmm|ole32|oleaut32|msdmo)\.dll$' || true
}

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# Runs apt-get on a private copy of this machine's Debian sources that also has non-free and the source packages.
# The machine's own apt set-up stays as it is. The copy names no architecture, so it serves every one that dpkg has.
apt_options=(-o "Dir::Etc::sourcelist=/dev/null" -o "Dir::Etc::sourceparts=$cache/apt/sources"
  -o "Dir::State::lists=$cache/apt/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
  -o APT::Sandbox::User=root -o DPkg::Lock::Timeout=600 -o Acquire::Retries=3)

update_package_lists() {
  [ -z "${lists_are_fresh:-}" ] || return 0
  mkdir -p "$cache/apt/sources" "$cache/apt/lists/partial"
  local release
  release=$(. /etc/os-release && echo "$VERSION_CODENAME")
  apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' | sort -u |
    awk -v suites="^$release(-updates|-security)?\$" \
      '$2 ~ suites && $3 == "main" { print "deb", $1, $2, "main non-free"; print "deb-src", $1, $2, "main non-free" }' \
      >"$cache/apt/sources/debian.list"
  [ -s "$cache/apt/sources/debian.list" ] || die "apt has no Debian source on this machine"
  quietly apt-update "cannot read Debian's package lists" apt-get "${apt_options[@]}" update
  lists_are_fresh=yes
}

# add_architecture ARCH: lets dpkg install packages built for ARCH, such as the 32-bit Wine's i386.
add_architecture() {
  [ "$(dpkg --print-architecture)" != "$1" ] || return 0
  [[ $'\n'$(dpkg --print-foreign-architectures)$'\n' != *$'\n'$1$'\n'* ]] || return 0
  echo "Adding the $1 architecture"
  as_root dpkg --add-architecture "$1"
  lists_are_fresh= # They were read without it.
}

# is_installed PACKAGE[:ARCH]: whether dpkg has it. A bare name means the machine's own architecture (or all): one
# installed for another architecture only, say the 32-bit ALSA plug-ins, leaves the 64-bit Wine without them.
is_installed() {
  local lines wanted="^($(dpkg --print-architecture)|all) installed$"
  [[ $1 != *:* ]] || wanted=" installed$"
  lines=$(dpkg-query -W -f '${Architecture} ${db:Status-Status}\n' "$1" 2>/dev/null) || return 1
  grep -qE "$wanted" <<<"$lines"
}

install_packages() {
  local package missing=()
  for package; do
    is_installed "$package" || missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing ${missing[*]}"
  update_package_lists
  for package in "${missing[@]}"; do
    apt-cache "${apt_options[@]}" show "$package" >/dev/null 2>&1 || die "the package $package is not to be had"
  done
  quietly apt-install "cannot install ${missing[*]}" as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get "${apt_options[@]}" install -y --no-install-recommends "${missing[@]}"
}
