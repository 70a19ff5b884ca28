#!/usr/bin/python3
"""A loopback FTP server for the backup and restore tests.

ftpserver.py ROOT USER PASSWORD [--plain] [--perm PERMS] [--certdir DIR] [--cut-uploads BYTES [--cut-says-complete]]

Serves ROOT to USER on 127.0.0.1 at a free port. Without --plain the server
speaks explicit TLS (AUTH TLS) and requires it, with a certificate made for
127.0.0.1 in --certdir (its file cert.pem is what the client trusts). Prints
"PORT <n>" once it listens; stops when its standard input closes. With
--cut-uploads the server breaks off every upload after that many bytes, as a
server killed mid-upload does, and leaves the part it got; with
--cut-says-complete it then answers that the transfer is complete.
"""
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def make_certificate(folder):
    from OpenSSL import crypto
    key = crypto.PKey()
    key.generate_key(crypto.TYPE_RSA, 2048)
    cert = crypto.X509()
    cert.get_subject().CN = "127.0.0.1"
    cert.set_serial_number(1)
    cert.gmtime_adj_notBefore(-60)
    cert.gmtime_adj_notAfter(3600)
    cert.set_issuer(cert.get_subject())
    cert.set_pubkey(key)
    cert.add_extensions([
        crypto.X509Extension(b"subjectAltName", False, b"IP:127.0.0.1"),
        crypto.X509Extension(b"basicConstraints", True, b"CA:TRUE"),
    ])
    cert.sign(key, "sha256")
    cert_path = os.path.join(folder, "cert.pem")
    key_path = os.path.join(folder, "key.pem")
    with open(cert_path, "wb") as f:
        f.write(crypto.dump_certificate(crypto.FILETYPE_PEM, cert))
    with open(key_path, "wb") as f:
        f.write(crypto.dump_privatekey(crypto.FILETYPE_PEM, key))
    return cert_path, key_path


class EarlyHandshakeDTP(TLS_DTPHandler):
    """Data channel that takes the client's TLS handshake before the transfer
    command (curl starts it at once; the stock channel closes on it)."""

    def readable(self):
        if self._ssl_accepting or self._ssl_want_read:
            return True
        if not self.receive and not self._initialized:
            return False
        return super().readable()


def cutting(dtp_class, limit, says_complete):
    """The data channel class `dtp_class` that breaks off uploads at `limit` bytes."""

    class Cutting(dtp_class):
        ac_in_buffer_size = 1024  # small reads, so that the cut comes early

        def handle_read_event(self):
            super().handle_read_event()
            if self.receive and not self._closed and self.tot_bytes_received >= limit:
                self.transfer_finished = False
                reply = "226 Transfer complete." if says_complete else "426 Transfer aborted."
                self._resp = (reply, lambda *a: None)
                self.close()

    return Cutting


def main():
    args = sys.argv[1:]
    root, user, password = args[0], args[1], args[2]
    plain = "--plain" in args
    perm = args[args.index("--perm") + 1] if "--perm" in args else "elradfmw"
    certdir = args[args.index("--certdir") + 1] if "--certdir" in args else root

    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm=perm)
    if plain:
        handler = FTPHandler
    else:
        handler = TLS_FTPHandler
        handler.certfile, handler.keyfile = make_certificate(certdir)
        # TLS 1.2: this server cannot take the client's session resumption
        # on the data connection under TLS 1.3.
        from OpenSSL import SSL
        handler.ssl_options = SSL.OP_NO_SSLv2 | SSL.OP_NO_SSLv3 | SSL.OP_NO_TLSv1_3
        handler.dtp_handler = EarlyHandshakeDTP
        handler.tls_control_required = True
        handler.tls_data_required = True
    if "--cut-uploads" in args:
        handler.dtp_handler = cutting(handler.dtp_handler, int(args[args.index("--cut-uploads") + 1]),
                                       "--cut-says-complete" in args)
    handler.authorizer = authorizer
    handler.passive_ports = None
    handler.banner = "test server"
    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)

    def stop_when_stdin_closes():
        sys.stdin.read()
        server.close_all()
        os._exit(0)

    threading.Thread(target=stop_when_stdin_closes, daemon=True).start()
    server.serve_forever(timeout=0.2)


if __name__ == "__main__":
    main()
