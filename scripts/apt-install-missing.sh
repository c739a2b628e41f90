# Sourced by the set-up scripts: installs those of the given Debian packages that are missing.
# apt is not even consulted when nothing is missing, so the scripts are cheap to run again.
#   install_missing NAME PACKAGE...
install_missing() {
  local name=$1
  shift
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
      missing+=("$p")
    fi
  done
  if ((${#missing[@]} == 0)); then
    echo "$name: all packages present"
    return 0
  fi
  echo "$name: installing ${missing[*]}"
  local sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 -y --no-install-recommends install "${missing[@]}"
}
