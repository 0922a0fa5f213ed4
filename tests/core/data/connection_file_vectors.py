#!/usr/bin/env python3
"""Reference texts of the connection file format, computed independently of
the C++ code with the standard library only.

A file is the profile list as indented JSON (four spaces, members sorted by
name, UTF-8 without escapes, a line break at the end), XOR-ed byte by byte
with the SHA-256 digest of the UTF-8 key text, then standard Base64 on one
line. The C++ test builds the same fixture and compares its output with the
lines printed here: "<case name>\t<base64>".
"""

import base64
import hashlib
import json

BUILT_IN_SALT = "PelvorConnSalt_7Q2m9K4xZ"


def profile(**fields):
    p = {
        "defaultDatabase": "",
        "displayName": "",
        "group": "",
        "host": "",
        "httpUrl": "",
        "httpUseBase64": False,
        "password": "",
        "port": 3306,
        "sshAuthMethod": "",
        "sshHost": "",
        "sshKeyPath": "",
        "sshPassphrase": "",
        "sshPassword": "",
        "sshPort": 22,
        "sshUser": "",
        "useHttp": False,
        "useSsh": False,
        "username": "",
    }
    for name, value in fields.items():
        assert name in p, name
        p[name] = value
    return p


FULL = profile(
    displayName="Prod \u2013 H\u00e0 N\u1ed9i \"main\"",
    host="db.example.com",
    port=3307,
    username="admin",
    password="p@ss\\w\u00f6rd/\u2713\t",
    defaultDatabase="shop",
    useSsh=True,
    sshHost="bastion.example.com",
    sshPort=2222,
    sshUser="tunnel",
    sshPassword="ssh pw",
    sshAuthMethod="Password and Public Key",
    sshKeyPath="/home/u/.ssh/id_ed25519",
    sshPassphrase="phrase \U0001F511",
    useHttp=True,
    httpUrl="https://tunnel.example.com/t.php",
    httpUseBase64=True,
    group="Work",
)

LOCAL = profile(displayName="local", host="127.0.0.1", username="root")


def json_text(profiles):
    if not profiles:
        return "[\n]\n"
    return json.dumps(profiles, indent=4, sort_keys=True, ensure_ascii=False) + "\n"


def encipher(plain, key):
    digest = hashlib.sha256(key.encode("utf-8")).digest()
    data = plain.encode("utf-8")
    out = bytes(b ^ digest[i % len(digest)] for i, b in enumerate(data))
    return base64.b64encode(out).decode("ascii")


CASES = [
    ("two-profiles-built-in-salt", json_text([FULL, LOCAL]), BUILT_IN_SALT),
    ("two-profiles-password", json_text([FULL, LOCAL]), "m\u1eadt kh\u1ea9u \u2603"),
    ("empty-list-built-in-salt", json_text([]), BUILT_IN_SALT),
    ("plain-text", "h\u00e9llo \u2713", "k"),
]

if __name__ == "__main__":
    for name, text, key in CASES:
        print(name + "\t" + encipher(text, key))
