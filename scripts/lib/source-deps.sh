# Shared by scripts/windows-deps and scripts/linux-deps (sourced, not run): fetching Debian's source
# packages and building each part of a dependency prefix once. The sourcing script sets:
#   deps_name   its name, for messages
#   sources     where the source packages are kept
#   prefix      the prefix; each part's key is kept in prefix/velmora-deps/<part>.key
#   work        a scratch folder for one part's build and its logs

binary_version() {
    dpkg-query -W -f='${Version}' "$1"
}

# Source packages, fetched once per version (apt-get source unpacks and applies Debian's patches).
# The newest version the mirror really serves is taken: one that the package lists name may be gone
# (a pinned one would break the same way). Prints the version taken.
fetch() {
    local package="$1" version upstream
    mkdir -p "$sources"
    for version in $(apt-cache showsrc "$package" | awk '/^Version:/ { print $2 }' | sort -Vr); do
        upstream="${version#*:}"
        upstream="${upstream%-*}"
        if [ -f "$sources/$package.version" ] && [ "$(cat "$sources/$package.version")" = "$version" ] &&
            [ -d "$sources/$package-$upstream" ]; then
            echo "$version"
            return 0
        fi
        # Fetched beside the kept one, which stays if this version cannot be had.
        local trial="$sources/.fetch-$package"
        rm -rf "$trial"
        mkdir -p "$trial"
        if (cd "$trial" && apt-get source -qq "$package=$version" >/dev/null 2>&1); then
            rm -rf "$sources/$package"-* "$sources/$package"_* "$sources/$package.version"
            mv "$trial"/* "$sources"/
            rm -rf "$trial"
            echo "$version" >"$sources/$package.version"
            echo "$version"
            return 0
        fi
        rm -rf "$trial"
        echo "$deps_name: $package $version is not served by the mirror; trying an older one" >&2
    done
    echo "$deps_name: no source package of $package (run scripts/deb-src)" >&2
    return 1
}

source_dir() {
    local upstream="${2#*:}"
    echo "$sources/$1-${upstream%-*}"
}

timed() {
    local label="$1"
    shift
    local start=$SECONDS
    failed_label="$label"
    trap 'echo "$deps_name: $failed_label failed; its logs are in $work" >&2
          tail -n 20 "$(ls -t "$work"/*.log | head -1)" >&2' EXIT
    "$@"
    trap - EXIT
    echo "$deps_name: $label took $((SECONDS - start)) s"
}

# Builds one part when its key changed; a part's key includes the keys of the parts it uses.
part() {
    local name="$1" key="$2"
    shift 2
    local stamp="$prefix/velmora-deps/$name.key"
    mkdir -p "$prefix/velmora-deps"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
        echo "$deps_name: $name up to date"
        return 0
    fi
    rm -f "$stamp"
    rm -rf "$work"
    mkdir -p "$work"
    timed "$name" "$@"
    rm -rf "$work"
    echo "$key" >"$stamp"
}

# A hash of one function of the sourcing script: a part is built again when its recipe changes.
recipe_of() {
    sed -n "/^$1() {/,/^}/p" "$0" | sha256sum | cut -c1-12
}
