#!/usr/bin/env python3
"""Writes the generated seed corpora: bus messages of every kind, message-server
sessions and sub-station frames with correct check digits. Run from anywhere;
the settings-file and window-message seeds are kept by hand."""
import pathlib

HERE = pathlib.Path(__file__).resolve().parent.parent / "corpus"


def track2(digits):
    """';' + digits + '?' + the longitudinal check character."""
    body = ";" + digits + "?"
    x = 0
    for c in body:
        x ^= ord(c) - 48
    return body + chr(x + 48)


def frame(node, seq, ftype, body, receiver="0"):
    """A frame from a sub-station with its XOR check digits."""
    text = "%" + receiver + node + seq + ftype + body + "#"
    x = 0
    for c in text:
        x ^= ord(c)
    return text + "%02d" % (x % 100) + "&"


CARD = track2("6391001234567890=2512")
FRAMES = {
    "type_a": frame("1", "A", "", CARD),
    "type_b": frame("B", "C", "B", "xx" + CARD),
    "type_d_fields": frame("1", "D", "D", CARD + "@V1234<#@N4321<#@P12*3<#@T7*yt<#"),
    "shift_r": frame("2", "E", "F", CARD + "@R95*1<#"),
    "resource_r": frame("2", "F", "F", CARD + "@R95*4<#@N<#"),
    "motion_e": frame("3", "G", "E", "LP1"),
    "short_card": frame("4", "H", "C", track2("1234=5678")),
    "long_card": frame("5", "I", "Z", track2("12345678901234567=89")),
    "no_question": frame("6", "J", "B", ";1234567890"),
    "bad_track": frame("7", "K", "B", ";1234?0"),
    "junk_before": "xyz" + frame("8", "L", "B", CARD),
    "bad_xor": frame("9", "M", "B", CARD)[:-3] + "00&",
}

BUS = {
    "moi": "Moi^-^Tessera01^-^0^KRUVE^",
    "ping": "Ping^-^Visoro01^-^0^Ping^",
    "list": "Server^-^Snoopra^-^0^ListConnections^",
    "add": "Server^-^Nuntio02^-^0^AddConnections^Tessera02^Pontex01^",
    "shutdown": "Server^Tessera01^Nuntio^-^0^Shutdown All Force^",
    "listline": "Server^Snoopra^Nuntio01^-^0^<Tessera01> 127.0.0.1:50000^",
    "getlog": "Log^Nuntio01^Snoopra^-^0^Get^GetLog^",
    "showlog": "Log^Nuntio01^Snoopra^-^0^On^ShowLog^",
    "clearlog": "Log^Nuntio01^Snoopra^-^0^Clear^ClearLog^",
    "nolog": "Log^Snoopra^Nuntio01^-^0^Error: No log found...^",
    "show": "Show^Visoro01^Tessera01^-^0^OK^Matti Meik\xe4l\xe4inen^Yritys Oy^Huom \xa4 t\xe4m\xe4^",
    "crd_pontex": "Crd^Tessera01^Pontex01^-^0^" + FRAMES["type_d_fields"] + "^OK^1^^So=Digito02^",
    "crd_two": "Crd^Tessera01&Tessera02^Pontex01^Nuntio02^0^" + FRAMES["type_a"] + "^OK^1^^So=Digito01^",
    "crd_tempra": "Crd^Tessera01^TEMPRA01^-^0^" + FRAMES["type_b"] + "^OK^1^Lippu=Tessera01^",
    "crd_ans": "Crd^Pontex01^Tessera01^-^0^%B0C3*#42&^ANS^0^",
    "crd_lcd": "Crd^Pontex01^Tessera01^-^0^%B0AC@Tervetuloa~Matti<5$#17&^LCD^0^",
    "crd_klip": "Crd^Tessera01^Pontex01^-^0^P^KLIP^1^",
    "backup": "Backup^AllClients^Arkivo^-^0^Shutdown User^",
    "rly": "RLY^Tessera01^Tillo01^-^0^G^2^1^OK^",
    "liike": "Liike^KinexSrv01^Tessera01^-^0^1B^LP1^-^-^^",
    "empty": "",
    "wire_ping": "IZtWN9mEiaQv4tR5iKQijpMl5mzZGQwkmw==",
}

# Message-server sessions: first byte = mode (0 single, 1 master, 2 client) plus
# log switches (0x10 messages, 0x20 enciphered, 0x40 pings); then lines.
NUNTIO = {
    "single_route": "\x00" + "\n".join([
        "Show^Snoopra^A^-^0^OK^name^",
        "Crd^A&Nuntio02^A^-^0^" + FRAMES["type_a"] + "^OK^",
        "Crd^Nobody&Nuntio02^A^-^0^x^OK^",
        "Backup^AllClients^A^-^0^Shutdown User^",
        "Ping^-^A^-^0^Ping^"]),
    "master_remote": "\x01" + "\n".join([
        ">Server^-^Nuntio02^-^0^AddConnections^Tessera02^Pontex01^",
        "Crd^Tessera02^A^-^0^" + FRAMES["type_b"] + "^OK^1^^So=Digito01^",
        ">Crd^Pontex01^Tessera02^Nuntio02^0^%B0C3*#42&^ANS^0^",
        ">Server^-^Nuntio02^-^0^AddConnections^",
        "Server^-^A^-^0^AddConnections^X^Y^"]),
    "client_forward": "\x02" + "\n".join([
        "Crd^Tessera09^A^-^0^x^OK^",
        "Moi^-^Pontex01^-^0^KRUVE^",
        "Crd^Tessera09^Pontex01^-^0^x^OK^"]),
    "log_commands": "\x31" + "\n".join([
        "Log^Nuntio01^A^-^0^On^ShowLog^",
        "Log^Nuntio01^A^-^0^x^GetLog^",
        "Server^-^A^-^0^ListConnections^",
        "Log^Nuntio01^A^-^0^x^ClearLog^",
        "Log^Nuntio01^A^-^0^Off^ShowLog^"]),
    "raw_lines": "\x70" + "\n".join([
        "~not base64 at all",
        "~" + "Zm9v\b\b\b\bIZtWN9mEiaQv4tR5iKQijpMl5mzZGQwkmw==\r",
        "~\r\r\r",
        "Moi^-^Renamed^-^0^KRUVE^",
        "Show^Visoro01^Tessera01^-^0^OK^impostor^",
        "~" + "x" * 600]),
}


def write(folder, items, encoding="cp1252"):
    out = HERE / folder
    out.mkdir(parents=True, exist_ok=True)
    for name, text in items.items():
        (out / name).write_bytes(text.encode(encoding))


if __name__ == "__main__":
    write("busline", BUS)
    write("nuntio", NUNTIO, "latin-1")
    # Card number settings first: position 9, length 16, company 1234.
    settings = "\x09\x00\x00\x00\x10\x00"
    write("stationframe", {k: settings + v for k, v in FRAMES.items()}, "latin-1")
    write("stationframe", {"company_first": "\x01\x00\x00\x00\x0c\x01" + FRAMES["short_card"]}, "latin-1")
    # Serial reception: frames in one stream with noise, line ends and a tail.
    stream = {
        "two_frames": FRAMES["type_a"] + FRAMES["motion_e"],
        "noise": "\x00\x1f\r\n" + FRAMES["type_b"] + "\xff\x80" + FRAMES["short_card"][:10],
        "crlf_inside": FRAMES["type_d_fields"][:12] + "\r\n" + FRAMES["type_d_fields"][12:],
        "tail_only": FRAMES["resource_r"][:-1],
        "long_noise": "9" * 300 + "&" + FRAMES["shift_r"],
    }
    write("reception", stream, "latin-1")
