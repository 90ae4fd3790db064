#!/usr/bin/env bash
# The TLS bridge end to end: dovecot serves POP3S on 995 and STLS on 110 in the server's namespace with
# a certificate from a CA made here; `bramvell run --headless`, without network capabilities (so the
# bridge runs alone), serves four accounts on the client namespace's loopback, and curl retrieves
# through them as a plain POP3 client. Good mail must arrive byte-identical to a direct TLS retrieval,
# spam must be answered with the "-ERR Filtered by Bramvell" line and deleted on the server, and a
# certificate for another address or from an untrusted CA must be refused with "-ERR".
#
#   tls-bridge.sh PATH/TO/bramvell
set -euo pipefail
bramvell=$1
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/filter-lib.sh"
e2e_require_root "the TLS bridge test"
bv_require_tools "the TLS bridge test" openssl setpriv

OTHER_ADDR=10.231.0.3  # the server's second address, not in its certificate

e2e_setup
bv_init "$bramvell"
ip -n "$E2E_SERVER_NS" addr add "$OTHER_ADDR/24" dev "$E2E_SERVER_IF"

# A CA of the test's own and the server's certificate for its first address; a second CA that signed
# nothing the server has.
pki=$E2E_DIR/pki
mkdir -p "$pki"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Bramvell test CA" \
  -keyout "$pki/ca.key" -out "$pki/ca.crt" 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Someone else's CA" \
  -keyout "$pki/other-ca.key" -out "$pki/other-ca.crt" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=$E2E_SERVER_ADDR" -keyout "$pki/server.key" \
  -out "$pki/server.csr" 2>/dev/null
printf 'subjectAltName = IP:%s\n' "$E2E_SERVER_ADDR" >"$pki/server.ext"
openssl x509 -req -in "$pki/server.csr" -CA "$pki/ca.crt" -CAkey "$pki/ca.key" -CAcreateserial -days 2 \
  -extfile "$pki/server.ext" -out "$pki/server.crt" 2>/dev/null

# dovecot as for the plain tests, with TLS: STLS on 110, implicit TLS on 995, both addresses.
dir=$E2E_DIR/dovecot
mkdir -p "$dir/mail/$E2E_USER/new" "$dir/mail/$E2E_USER/cur" "$dir/mail/$E2E_USER/tmp"
sed -e "s#@DIR@#$dir#g" -e "s#@ADDR@#$E2E_SERVER_ADDR, $OTHER_ADDR#g" -e '/^ssl = no$/d' \
  "$E2E_LIB_DIR/dovecot-pop3.conf.in" >"$dir/dovecot.conf"
cat >>"$dir/dovecot.conf" <<CONF
ssl = yes
ssl_cert = <$pki/server.crt
ssl_key = <$pki/server.key
ssl_min_protocol = TLSv1.2
service pop3-login {
  inet_listener pop3 {
    port = 110
  }
  inet_listener pop3s {
    port = 995
    ssl = yes
  }
}
CONF
echo "$E2E_USER:{PLAIN}$E2E_PASSWORD" >"$dir/users"

files=("$BV_DATA"/mailbox/*.eml)
bv_make_large_ham "$E2E_DIR/large.eml" 10485760
files+=("$E2E_DIR/large.eml")
for file in "${files[@]}"; do
  e2e_add_message "$file"
done
total=${#files[@]}
chown -R 65534:65534 "$dir/mail"
e2e_server dovecot -c "$dir/dovecot.conf"
direct_url() { echo "pop3s://$E2E_USER:$E2E_PASSWORD@$E2E_SERVER_ADDR/$1"; }
direct() { e2e_client curl -s -S --fail --max-time 60 --cacert "$pki/ca.crt" "$@"; }
for ((tries = 0; tries < 50; tries++)); do
  [[ -s $dir/run/master.pid ]] && E2E_DOVECOT_PID=$(cat "$dir/run/master.pid") && direct "$(direct_url "")" >/dev/null 2>&1 && break
  sleep 0.1
done
direct "$(direct_url "")" >/dev/null || bv_fail "dovecot does not serve POP3S: $(cat "$dir/dovecot.log")"

mkdir -p "$E2E_DIR/direct" "$E2E_DIR/bridged"
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
for ((n = 1; n <= total; n++)); do
  start=$EPOCHREALTIME
  direct -o "$E2E_DIR/direct/$n" "$(direct_url "$n")"
  direct_seconds=$(seconds "$start" "$EPOCHREALTIME")
done
e2e_log "direct TLS retrieval of $total messages; the 10 MB one in $direct_seconds s"

bv_train "$BV_DATA/train/spam" "$BV_DATA/train/ham"
bv_bramvell classify --tsv "${files[@]}" >"$E2E_DIR/classify.tsv"
bv_bramvell account add pop3s --server "$E2E_SERVER_ADDR" --security tls --ca-file "$pki/ca.crt" >/dev/null
bv_bramvell account add stls --server "$E2E_SERVER_ADDR:110" --security starttls --ca-file "$pki/ca.crt" >/dev/null
bv_bramvell account add othername --server "$OTHER_ADDR" --security tls --listen 1112 --ca-file "$pki/ca.crt" >/dev/null
bv_bramvell account add untrusted --server "$E2E_SERVER_ADDR" --security tls --listen 1113 \
  --ca-file "$pki/other-ca.crt" >/dev/null
bv_bramvell account list | grep -q 'port 1111, no encryption' || bv_fail "account list: $(bv_bramvell account list)"

# Without CAP_NET_ADMIN and CAP_NET_RAW the packet filter cannot start; the bridge runs all the same.
BV_LOG=$E2E_DIR/bridge.log
ready=$E2E_DIR/bridge.ready
e2e_start_in_client "$BV_LOG" setpriv --bounding-set -net_admin,-net_raw --inh-caps -net_admin,-net_raw -- \
  "$bramvell" --home "$BV_HOME" run --headless --verbose --ready-file "$ready"
BV_PID=$E2E_LAST_PID
e2e_wait_for_file "$ready" "$BV_PID" || bv_fail "the bridge did not start"
grep -q 'The packet filter is off; the TLS bridge filters its accounts alone' "$BV_LOG" ||
  bv_fail "no line saying the packet filter is off"

bridged() { e2e_client curl -v -s --max-time 60 -o "$2" "pop3://$E2E_USER:$E2E_PASSWORD@127.0.0.1:$1/$3" 2>"$4"; }
for refused in "1112 IP address mismatch" "1113 unable to get local issuer certificate"; do
  port=${refused%% *}
  status=0
  bridged "$port" "$E2E_DIR/refused-$port" "" "$E2E_DIR/refused-$port.err" || status=$?
  ((status != 0)) || bv_fail "port $port: the bridge served a server it should have refused"
  got=$(bv_err_line "$E2E_DIR/refused-$port.err")
  [[ $got == "-ERR Bramvell cannot reach "*"securely: the server's certificate is not trusted: ${refused#* }" ]] ||
    bv_fail "port $port: curl got '$got'"
  grep -q '^> USER' "$E2E_DIR/refused-$port.err" && bv_fail "port $port: the client's name went to the bridge"
done
e2e_log "another address's certificate and an untrusted CA refused with -ERR"

spam_seen=0
# From the last message down: a deletion renumbers only the messages after it in the next session.
for ((n = total; n >= 1; n--)); do
  port=$((1110 + n % 2))  # implicit TLS and STLS in turn
  line=$(grep -F -- "${files[n - 1]}"$'\t' "$E2E_DIR/classify.tsv")
  status=0
  start=$EPOCHREALTIME
  bridged "$port" "$E2E_DIR/bridged/$n" "$n" "$E2E_DIR/bridged-$n.err" || status=$?
  ((n == total)) && bridged_seconds=$(seconds "$start" "$EPOCHREALTIME")
  if [[ $(cut -f 2 <<<"$line") == ham ]]; then
    ((status == 0)) || bv_fail "good message $n through port $port: curl status $status"
    cmp -s "$E2E_DIR/direct/$n" "$E2E_DIR/bridged/$n" || bv_fail "good message $n through port $port differs"
  else
    spam_seen=$((spam_seen + 1))
    want="-ERR Filtered by Bramvell - message from $(bv_header "${files[n - 1]}" From) has a Spam probability of $(cut -f 4 <<<"$line")%"
    got=$(bv_err_line "$E2E_DIR/bridged-$n.err")
    [[ $got == "$want" ]] || bv_fail "spam message $n through port $port: curl got '$got', expected '$want'"
  fi
done
((spam_seen >= 2)) || bv_fail "only $spam_seen spam fixtures"
ratio=$(awk -v a="$bridged_seconds" -v b="$direct_seconds" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 0.001) }')
e2e_log "good mail byte-identical over TLS and STLS; the 10 MB message in $bridged_seconds s (direct $direct_seconds s, ratio $ratio)"
# Timing on a shared machine varies; only a gross slowdown fails.
awk -v r="$ratio" -v b="$bridged_seconds" 'BEGIN { exit !(r <= 2.5 || b < 1.0) }' || bv_fail "the bridge is $ratio times slower"

# The UIDL's first eight hex digits are dovecot's UID: the number each message had at the start.
listed=$(direct -X UIDL "$(direct_url "")" | tr -d '\r' | while read -r _ uid; do echo $((16#${uid:0:8})); done | xargs)
for ((n = 1; n <= total; n++)); do
  kept=0
  grep -qw "$n" <<<"$listed" && kept=1
  if [[ ${files[n - 1]} == *-spam-* ]]; then
    ((kept == 0)) || bv_fail "spam message $n is still on the server (list: $listed)"
  else
    ((kept == 1)) || bv_fail "good message $n was deleted (list: $listed)"
  fi
done
[[ $(find "$BV_HOME/quarantine" -type f | wc -l) == "$spam_seen" ]] || bv_fail "expected $spam_seen quarantine copies"
bv_stop_filter || bv_fail "bramvell run --headless did not end with status 0"
grep -c 'classified spam' "$BV_LOG" | grep -qx "$spam_seen" || bv_fail "the verbose run did not report $spam_seen spam"
echo "PASSED: $total messages through the TLS bridge; $spam_seen spam deleted; bad certificates refused"
