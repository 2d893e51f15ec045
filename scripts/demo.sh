#!/usr/bin/env bash
# The demo on a fresh machine: installs the packages, builds marlgate, makes a
# small FidoNet node (two JAM echoes and a *.MSG echo tossed by crashmail from
# generated packets, one in Russian and one in English, and a *.MSG netmail
# folder; the gateway reads its areas from crashmail's own prefs)
# and runs the gateway's services on 127.0.0.1 in the foreground: news on 1119,
# mail in on 2525, mail out on 1110. A watcher runs crashmail whenever the gateway leaves its flag
# file, so postings come back in their groups and letters arrive as netmail.
#   scripts/demo.sh [NODE_DIR]        default: build/demo-node (made afresh)
# MG_DEMO_PORT, MG_DEMO_SMTP_PORT and MG_DEMO_POP3_PORT pick other ports.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build=build/demo
node=${1:-build/demo-node}
port=${MG_DEMO_PORT:-1119}
smtp_port=${MG_DEMO_SMTP_PORT:-2525}
pop3_port=${MG_DEMO_POP3_PORT:-1110}
# The services the demo runs; each is started by the one host.
services=MgsNNTP,MgsSMTP,MgsPOP3

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMG_BENCH=OFF >/dev/null
cmake --build "$build" -j "${MG_JOBS:-$(nproc)}" --target marlgate mgutil ftnpkt_tool squish_tool

rm -rf "$node"
python3 tests/e2e/news_node.py make "$node" "$build" --port "$port" --profile demo --areas crashmail >/dev/null
node=$(cd "$node" && pwd)
mkdir -p "$node/trash"
cat >>"$node/marlgate.cfg" <<CFG
; The demo listens on this machine only: anonymous posting is on
NNTPBindAddress 127.0.0.1
SMTPBindAddress 127.0.0.1
POP3BindAddress 127.0.0.1
; Mail in and out: logins from users.cfg, netmail for the tosser
SMTPPort $smtp_port
SMTPAuthRequired
SMTPLogFileName smtp.log
SMTPLogLevel 2
SMTPMaxMessageSize 1048576
DefaultInternetGate 2:5020/1
POP3Port $pop3_port
POP3MailBox $node/netmail
POP3TrashFolder $node/trash
POP3LogFileName pop3.log
POP3LogLevel 2
CFG

cat <<TEXT

Demo node: $node
  marlgate.cfg   main settings (NNTPPort $port, SMTPPort $smtp_port, POP3Port $pop3_port, DefaultGroups *)
  crashmail.prefs  the tosser's areas, read by the gateway too: RU.FIDONET and EN.FIDONET (JAM),
                 SQ.ARCHIVE (*.MSG), each with its DESCRIPTION and GROUP
  users.cfg      "Ivan Petrov" / secret (point 2:5020/9999.1, writes in CP1251), reader / reader (2:5020/9999.2)
  netmail/       the node's netmail (*.MSG), filled by crashmail

News on 127.0.0.1:$port. Try:
  python3 -c "import nntplib; s = nntplib.NNTP('127.0.0.1', $port); print(s.list()[1]); print(s.group('EN.FIDONET')); print(*s.article(1)[1].lines, sep='\n')"
  perl -MNet::NNTP -e '\$n = Net::NNTP->new("127.0.0.1", Port => $port); print "\$_ @{\$n->list->{\$_}}\n" for sort keys %{\$n->list}'
  or point a newsreader (slrn, tin, Thunderbird) at news://127.0.0.1:$port/ ; a posting is
  tossed within seconds and shows up in its group.

Mail in (SMTP, login required) on 127.0.0.1:$smtp_port. Send netmail to the point 2:5020/9999.2:
  swaks --server 127.0.0.1:$smtp_port --auth LOGIN --auth-user reader --auth-password reader \\
        --from reader@example.com --to Reader@p2.f9999.n5020.z2.fidonet.org --header 'Subject: Hello'
  curl smtp://127.0.0.1:$smtp_port --user reader:reader --mail-from reader@example.com \\
       --mail-rcpt Sysop@f9999.n5020.z2.fidonet.org --upload-file - <<< \$'Subject: Hi\\n\\nHello, node!'
  python3 -c "import smtplib; s = smtplib.SMTP('127.0.0.1', $smtp_port); s.login('reader', 'reader'); s.sendmail('reader@example.com', ['Ivan_Petrov@p1.f9999.n5020.z2.fidonet.org'], 'Subject: Hi\r\n\r\nHello, Ivan!\r\n')"
  Within seconds the letter is netmail in $node/netmail:
  $build/bin/mgutil dump-base --text msg $node/netmail
Mail out (POP3) on 127.0.0.1:$pop3_port: each user collects the netmail of its point:
  curl pop3://127.0.0.1:$pop3_port/1 --user reader:reader
  python3 -c "import poplib; p = poplib.POP3('127.0.0.1', $pop3_port); p.user('reader'); p.pass_('reader'); print(p.list()); print(*p.retr(1)[1], sep='\\n')"

Ctrl-C stops it. Logs: $node/nntp.log, $node/smtp.log, $node/pop3.log, $node/crashmail.log

TEXT
"$build/bin/marlgate" --config "$node/marlgate.cfg" --start "$services" &
gateway=$!
trap 'kill $gateway 2>/dev/null; wait $gateway 2>/dev/null' INT TERM EXIT
scripts/demo-tosser.sh "$node/toss.now" "$node/crashmail.prefs" "$gateway" &
wait $gateway
