#!/usr/bin/env bash
# Builds the Debian package from the release tree, checks it with lintian,
# installs it on this machine, runs it as its own user on test ports with a
# hashed and a clear password, then purges it and checks nothing is left.
# Needs root (apt-get, the service user) and a built build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
tree=${MG_PACKAGE_TREE:-build/release}
start=$(date +%s)

step() { echo "== package: $*"; }
fail() { echo "package test FAILED: $*" >&2; exit 1; }

step "cpack"
rm -f "$tree"/marlgate_*.deb "$tree"/marlgate-window_*.deb
(cd "$tree" && cpack -G DEB >/dev/null)
debs=("$tree"/marlgate_*.deb)
[ -f "${debs[0]}" ] || fail "no marlgate_*.deb in $tree"
ls -l "$tree"/*.deb

step "lintian"
lintian --fail-on error --tag-display-limit 0 "$tree"/*.deb

step "install"
if dpkg -s marlgate >/dev/null 2>&1; then fail "marlgate is already installed here"; fi
listing=$(mktemp)
work=$(mktemp -d /tmp/mg-package.XXXXXX)
cleanup() {
  [ -n "${host_pid:-}" ] && kill "$host_pid" 2>/dev/null || true
  if dpkg -s marlgate >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y marlgate >/dev/null 2>&1 || true
  fi
  rm -rf "$work" "$listing"
}
trap cleanup EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y "./${debs[0]}" >/dev/null
dpkg -L marlgate > "$listing"

step "installed files"
for f in /usr/sbin/marlgate /usr/bin/mgutil /etc/marlgate/marlgate.cfg /etc/marlgate/users.cfg \
         /etc/marlgate/areas.cfg /lib/systemd/system/marlgate.service /etc/logrotate.d/marlgate \
         /usr/share/man/man8/marlgate.8.gz /usr/share/man/man8/mgutil.8.gz \
         /usr/share/man/man5/marlgate.cfg.5.gz; do
  [ -e "$f" ] || fail "$f not installed"
done
[ "$(stat -c '%a %U %G' /etc/marlgate/users.cfg)" = "640 root marlgate" ] ||
  fail "users.cfg: $(stat -c '%a %U %G' /etc/marlgate/users.cfg)"
[ "$(stat -c '%U %G' /var/log/marlgate)" = "marlgate adm" ] || fail "/var/log/marlgate owner"
getent passwd marlgate >/dev/null || fail "no marlgate user"
man -w marlgate.cfg >/dev/null || fail "man marlgate.cfg not found"

step "version and check-config"
marlgate --version | grep -qx "marlgate [0-9.]*" || fail "marlgate --version"
mgutil check-config /etc/marlgate/marlgate.cfg > "$work/check.txt" || {
  cat "$work/check.txt"; fail "check-config of the installed configuration"; }
grep -q "^Configuration OK" "$work/check.txt" || fail "check-config did not say OK"

step "host as the marlgate user"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
hash=$(printf '%s\n' 'h4shed pass' | mgutil passwd)
case "$hash" in '$y$'*|'$6$'*) ;; *) fail "mgutil passwd printed '$hash'" ;; esac
cat > "$work/marlgate.cfg" <<CFG
Address          2:5020/9999
UsersCfg         users.cfg
AreasCfg         areas.cfg
NNTPPort         $port
NNTPBindAddress  127.0.0.1
NNTPLogFileName  /var/log/marlgate/package-test.log
NNTPLogLevel     3
CFG
cat > "$work/users.cfg" <<USERS
link 2:5020/9999.1 ~hashed #$hash \$A
link 2:5020/9999.2 ~clear #clear-pass \$A
USERS
cat > "$work/areas.cfg" <<AREAS
EchoArea TEST.AREA $work/test -\$ -\$gA
AREAS
chown -R marlgate:marlgate "$work"
chmod 0640 "$work/users.cfg"
setpriv --reuid=marlgate --regid=marlgate --init-groups \
  /usr/sbin/marlgate --config "$work/marlgate.cfg" --start MgsNNTP &
host_pid=$!
python3 "$src/scripts/package_nntp_check.py" 127.0.0.1 "$port" || fail "NNTP logins"
[ "$(ps -o user= -p "$host_pid" | tr -d ' ')" = marlgate ] || fail "host not run as marlgate"
marlgate --config "$work/marlgate.cfg" status > "$work/status.txt" || fail "marlgate status"
grep -q "MgsNNTP" "$work/status.txt" || fail "status: $(cat "$work/status.txt")"
grep -qi "AUTHINFO PASS \*\*\*\*\*" /var/log/marlgate/package-test.log ||
  fail "the log shows no masked AUTHINFO PASS"
if grep -q "h4shed\|clear-pass" /var/log/marlgate/package-test.log; then fail "a password in the log"; fi

step "stop"
kill -TERM "$host_pid"
wait "$host_pid" || fail "host exit status $?"
host_pid=

step "purge"
DEBIAN_FRONTEND=noninteractive apt-get purge -y marlgate >/dev/null
if dpkg -s marlgate >/dev/null 2>&1; then fail "still known to dpkg after purge"; fi
left=()
while read -r f; do
  case "$f" in /|/etc|/usr|/usr/*bin|/usr/share|/usr/share/doc|/usr/share/man|/usr/share/man/man?|/lib|/lib/systemd|/lib/systemd/system|/etc/logrotate.d) continue ;; esac
  [ -e "$f" ] && left+=("$f")
done < "$listing"
for f in /etc/marlgate /var/log/marlgate; do [ -e "$f" ] && left+=("$f"); done
getent passwd marlgate >/dev/null && left+=("user marlgate")
getent group marlgate >/dev/null && left+=("group marlgate")
[ ${#left[@]} -eq 0 ] || fail "left after purge: ${left[*]}"

echo "package test passed in $(( $(date +%s) - start )) s"
