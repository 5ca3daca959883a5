#!/usr/bin/env python3
"""Reads and writes Zanovi backup containers with nothing but the standard
library, as a second, separate implementation of the container format for
the tests.

  decrypt_container.py decrypt CONTAINER_FILE PASSWORD OUT_FILE
  decrypt_container.py encrypt PLAINTEXT_FILE PASSWORD OUT_FILE

decrypt writes the plaintext to OUT_FILE, or prints the reader's message and
exits with 1; encrypt writes a new container to OUT_FILE.
"""
import base64
import hashlib
import hmac
import os
import sys

MAGIC = b"ZNVBKP1|"


def derive_keys(password: bytes, salt: bytes):
    key = hashlib.sha256(b"HRT_KEY_B4|" + password + salt).digest()
    for _ in range(4096):
        key = hashlib.sha256(key + password + salt).digest()
    mac_key = hashlib.sha256(b"HRT_TAG_B4|" + key + salt).digest()
    return key, mac_key


def keystream_xor(key: bytes, nonce: bytes, data: bytes) -> bytes:
    out = bytearray(len(data))
    for start in range(0, len(data), 32):
        block = hashlib.sha256(key + nonce + (start // 32).to_bytes(8, "big")).digest()
        for i in range(start, min(start + 32, len(data))):
            out[i] = data[i] ^ block[i - start]
    return bytes(out)


def container_mac(mac_key: bytes, salt: bytes, nonce: bytes, ciphertext: bytes) -> str:
    return hmac.new(mac_key, MAGIC + salt + nonce + ciphertext, hashlib.sha256).hexdigest()


def encrypt(plaintext: bytes, password: bytes) -> bytes:
    salt = os.urandom(16)
    nonce = os.urandom(16)
    key, mac_key = derive_keys(password, salt)
    ciphertext = keystream_xor(key, nonce, plaintext)
    mac = container_mac(mac_key, salt, nonce, ciphertext)
    return (MAGIC + salt.hex().encode() + b"|" + nonce.hex().encode() + b"|" + mac.encode() + b"|"
            + base64.b64encode(ciphertext))


def decrypt(container: bytes, password: bytes) -> bytes:
    text = container.strip()
    if not text.startswith(MAGIC):
        raise ValueError("This file is not a valid Zanovi backup copy.")
    fields = text[len(MAGIC):].split(b"|", 3)
    if len(fields) < 4:
        raise ValueError("This backup file appears incomplete.")
    salt_hex, nonce_hex, mac_hex, body = fields
    if len(salt_hex) != 32 or len(nonce_hex) != 32 or len(mac_hex) != 64:
        raise ValueError("This backup file appears damaged or incomplete.")
    try:
        salt = bytes.fromhex(salt_hex.decode("ascii"))
        nonce = bytes.fromhex(nonce_hex.decode("ascii"))
        ciphertext = base64.b64decode(body, validate=False)
    except ValueError:
        raise ValueError("This backup file appears damaged or incomplete.")
    key, mac_key = derive_keys(password, salt)
    expected = container_mac(mac_key, salt, nonce, ciphertext)
    if not hmac.compare_digest(mac_hex.strip().lower(), expected.encode()):
        raise ValueError("Incorrect backup password or damaged backup file.")
    return keystream_xor(key, nonce, ciphertext)


def main(argv):
    if len(argv) != 5 or argv[1] not in ("decrypt", "encrypt"):
        print(__doc__)
        return 2
    command, source, password, target = argv[1:]
    with open(source, "rb") as f:
        data = f.read()
    password_bytes = password.encode("utf-8")
    try:
        result = decrypt(data, password_bytes) if command == "decrypt" else encrypt(data, password_bytes)
    except ValueError as refusal:
        print(refusal)
        return 1
    with open(target, "wb") as f:
        f.write(result)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
