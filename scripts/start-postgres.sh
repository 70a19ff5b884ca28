#!/usr/bin/env bash
# Starts the local PostgreSQL server (loopback only) and makes the test role.
# Prints the environment that the tests read; source its output or eval it.
set -euo pipefail
# Only the final export line goes to stdout; everything the tools print goes to stderr
# (pg_ctlcluster says "Removed stale pid file" after an unclean stop, for instance).
exec 3>&1 1>&2
ver=$(ls /usr/lib/postgresql | sort -n | tail -1)
if ! pg_lsclusters -h 2>/dev/null | grep -q .; then
  pg_createcluster "$ver" main 3>&- >/dev/null
fi
cluster=$(pg_lsclusters -h | head -1)
read -r cver cname cport cstatus _ <<<"$cluster"
# TLS with the machine's self-signed certificate, so that the TLS tests find a
# server that offers it (and whose name is not 127.0.0.1).
if [ ! -f /etc/ssl/certs/ssl-cert-snakeoil.pem ]; then
  make-ssl-cert generate-default-snakeoil 3>&-
fi
tls_changed=no
if [ "$(pg_conftool -s "$cver" "$cname" show ssl 2>/dev/null)" != "on" ]; then
  pg_conftool "$cver" "$cname" set ssl_cert_file /etc/ssl/certs/ssl-cert-snakeoil.pem
  pg_conftool "$cver" "$cname" set ssl_key_file /etc/ssl/private/ssl-cert-snakeoil.key
  pg_conftool "$cver" "$cname" set ssl on
  tls_changed=yes
fi
if [ "$cstatus" != "online" ]; then
  pg_ctlcluster "$cver" "$cname" start 3>&-
elif [ "$tls_changed" = yes ]; then
  pg_ctlcluster "$cver" "$cname" reload 3>&-  # TLS settings take effect on reload
fi
run_psql() { su postgres -c "psql -p $cport -v ON_ERROR_STOP=1 -qAt $*"; }
role=${PORVALI_PG_ROLE:-porvali_test}
pass=${PORVALI_PG_PASSWORD:-porvali_test}
if [ "$(run_psql "-c \"SELECT 1 FROM pg_roles WHERE rolname='$role'\"")" != "1" ]; then
  run_psql "-c \"CREATE ROLE $role LOGIN CREATEDB PASSWORD '$pass'\""
fi
# Dropping a scratch database WITH (FORCE) may have to end other sessions on it.
run_psql "-c \"GRANT pg_signal_backend TO $role\""
echo >&3 "export PGHOST=127.0.0.1 PGPORT=$cport PGUSER=$role PGPASSWORD=$pass PORVALI_TEST_PG=1"
