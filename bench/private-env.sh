# Sourced by the benchmark scripts: a private temporary folder in $WORK (removed on exit) with its
# own HOME and XDG folders, and no outside host for the advert service.
WORK=$(mktemp -d "/tmp/zelvane-$1.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/home/data" "$WORK/home/config" "$WORK/runtime"
chmod 700 "$WORK/runtime"
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" XDG_CONFIG_HOME="$WORK/home/config"
export XDG_RUNTIME_DIR="$WORK/runtime"
export ZELVANE_AD_URL="http://127.0.0.1:9/Home/DARAVGetAD" ZELVANE_HOME_URL="http://127.0.0.1:9/"
