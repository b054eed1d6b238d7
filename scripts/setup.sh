# Set-up shared by the project's commands; sourced, not run. Every step is idempotent and
# returns quickly when there is nothing to do.
#
#   ensure_system_packages [pkgs]  Debian packages the build needs (Eigen, nanoflann, GoogleTest,
#                                  clang-format)
#   ensure_venv [venv] [reqs]      a venv on CPython 3.12 with the requirements (default: .venv
#                                  with requirements/dev.txt), put first on PATH
#   ensure_installed [venv]        vanto built and installed into the venv, rebuilt only when
#                                  its sources change

set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VENV=$ROOT/.venv
SYSTEM_PACKAGES=(g++ libeigen3-dev libnanoflann-dev libgtest-dev clang-format)

log() { printf '[setup] %s\n' "$*" >&2; }

# ensure_system_packages [extra packages...]
ensure_system_packages() {
    local missing=() pkg
    for pkg in "${SYSTEM_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    ((${#missing[@]} == 0)) && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    log "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
        "${sudo[@]}" apt-get update
        "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

is_python312() {
    [ -x "$1" ] && "$1" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 12))' 2>/dev/null
}

# Prints the CPython 3.12 to build with: $PYTHON when set, else pyenv's newest 3.12, else a
# python3.12 on PATH. Never the system python3.
find_python312() {
    if [ -n "${PYTHON:-}" ]; then
        local given
        given=$(command -v "$PYTHON" || true)
        if [ -z "$given" ] || ! is_python312 "$given"; then
            log "error: PYTHON=$PYTHON is not a CPython 3.12 interpreter"
            return 1
        fi
        echo "$given"
        return 0
    fi
    local pyenv_root=${PYENV_ROOT:-$HOME/.pyenv} candidate
    for candidate in $(ls -d "$pyenv_root"/versions/3.12.* 2>/dev/null | sort -V -r); do
        if is_python312 "$candidate/bin/python3.12"; then
            echo "$candidate/bin/python3.12"
            return 0
        fi
    done
    candidate=$(command -v python3.12 || true)
    if [ -n "$candidate" ] && is_python312 "$candidate"; then
        echo "$candidate"
        return 0
    fi
    log "error: CPython 3.12 not found: no \$PYTHON, no $pyenv_root/versions/3.12.*," \
        "no python3.12 on PATH (install it, e.g. 'pyenv install 3.12', or set PYTHON)"
    return 1
}

ensure_venv() {
    local venv=${1:-$VENV} requirements=${2:-$ROOT/requirements/dev.txt}
    local stamp=$venv/.vanto-requirements
    if ! is_python312 "$venv/bin/python"; then
        local python
        python=$(find_python312)
        log "creating $venv with $python"
        rm -rf "$venv"
        "$python" -m venv "$venv"
    fi
    local want
    want=$(cat "$requirements" "$ROOT/requirements/dev.txt" | sha256sum | cut -d' ' -f1)
    if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
        log "installing requirements into $venv"
        "$venv/bin/python" -m pip install --upgrade pip
        "$venv/bin/python" -m pip install -r "$requirements"
        echo "$want" >"$stamp"
    fi
    export PATH=$venv/bin:$PATH
}

# The source folders of the package build: those that the top-level CMakeLists.txt always adds
# (common/ and one folder per module), so that a new module is covered once it is added there.
package_source_dirs() {
    sed -n 's/^add_subdirectory(\([^)]*\)).*/\1/p' "$ROOT/CMakeLists.txt"
}

# Fingerprint of everything the package build reads.
source_fingerprint() {
    (
        cd "$ROOT"
        local inputs=(CMakeLists.txt pyproject.toml cmake python) dir
        for dir in $(package_source_dirs); do
            inputs+=("$dir")
        done
        find "${inputs[@]}" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.txt' \
            -o -name '*.cmake' -o -name '*.py' -o -name '*.toml' \) | LC_ALL=C sort |
            xargs sha256sum
    ) | sha256sum | cut -d' ' -f1
}

# The installed package is built the same way for every command, so that none of them undoes
# another's build; scripts/test checks for warnings in builds of its own.
ensure_installed() {
    local venv=${1:-$VENV}
    local stamp=$venv/.vanto-build want
    want=$(source_fingerprint)
    if [ "$(cat "$stamp" 2>/dev/null)" = "$want" ] &&
        "$venv/bin/python" -c 'import vanto.tamsel' 2>/dev/null; then
        return 0
    fi
    log "building and installing vanto into $venv (a first build takes a few minutes;" \
        "the compiler's progress follows)"
    (cd "$ROOT" && "$venv/bin/python" -m pip install --verbose --no-build-isolation --no-deps \
        --force-reinstall -C "build-dir=build/wheel-$(basename "$venv")" .)
    echo "$want" >"$stamp"
    log "vanto installed"
}
