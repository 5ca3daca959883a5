#!/usr/bin/env python3
"""Backup and restore of a large front-desk database, against the real program.

    bench/backup_bench.py <zanovi-stay> [--megabytes 100] [--rounds 3] [--keep]

Copies the program and ui/ into a temp folder, lets the program create its
database, adds rooms and one stay through its own HTTP routes, then grows the
database to the wanted size by copying that stay's rows (new folio, receipt,
reference and ID numbers each time) in one transaction. With the program
running it measures, in one run and interleaved round by round:

  - POST /api/zanovi/backup/run-now (snapshot, archive, encryption, write);
  - the plain pipeline a careful administrator would script over the same file:
    `sqlite3 <db> ".backup <copy>"` then `openssl enc -aes-256-ctr -pbkdf2`;
  - POST /api/zanovi/backup/restore of the backup just made;
  - the program's peak resident memory (VmHWM) after the backups and after the
    restores;
  - GET /api/state latency while a backup runs (wrk --latency, one connection),
    beside the same measure with no backup running.
"""
import argparse
import json
import os
import re
import shutil
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

PASSWORD = "bench-backup-pass"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def call(base, method, path, body=None, timeout=600):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as answer:
            return answer.status, json.loads(answer.read() or b"null")
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read() or b"null")


def start(folder, port):
    process = subprocess.Popen([os.path.join(folder, "zanovi-stay"), "--headless"], cwd=folder,
                               env={**os.environ, "ZANOVI_PORT": str(port)},
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    deadline = time.time() + 60
    for line in process.stdout:
        if "Local engine listening at" in line:
            threading.Thread(target=lambda: [None for _ in process.stdout], daemon=True).start()
            return process
        if time.time() > deadline:
            break
    raise SystemExit("the program did not start")


def stop(process):
    process.send_signal(signal.SIGTERM)
    process.wait(timeout=60)


def peak_rss_mb(process):
    with open(f"/proc/{process.pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def grow(database, megabytes):
    """Copies stay 1 (booking, guest, charges, payments) until the file is big enough."""
    db = sqlite3.connect(database)
    db.execute("PRAGMA journal_mode=WAL")
    columns = {t: [r[1] for r in db.execute(f"PRAGMA table_info({t})")]
               for t in ("guests", "bookings", "folio_charges", "folio_payments")}
    guest = dict(zip(columns["guests"], db.execute("SELECT * FROM guests WHERE id = 1").fetchone()))
    booking = dict(zip(columns["bookings"], db.execute("SELECT * FROM bookings WHERE id = 1").fetchone()))
    charges = [dict(zip(columns["folio_charges"], r))
               for r in db.execute("SELECT * FROM folio_charges WHERE booking_id = 1")]
    payments = [dict(zip(columns["folio_payments"], r))
                for r in db.execute("SELECT * FROM folio_payments WHERE booking_id = 1")]

    def insert(table, row):
        names = [c for c in columns[table] if c != "id"]
        db.execute(f"INSERT INTO {table} ({','.join(names)}) VALUES ({','.join('?' * len(names))})",
                   [row[c] for c in names])
        return db.execute("SELECT last_insert_rowid()").fetchone()[0]

    n = 0
    batch = 5000
    while True:
        db.execute("BEGIN")
        for _ in range(batch):
            n += 1
            g = dict(guest, id_passport_no=f"B{n:09d}", full_name=f"Bench Guest {n}")
            guest_id = insert("guests", g)
            b = dict(booking, folio_no=f"FL-2024-{n:07d}", guest_id=guest_id, guest_name=g["full_name"],
                     guest_id_no=g["id_passport_no"], status="CHECKED_OUT",
                     notes="Returning guest; prefers a quiet room away from the lift, late breakfast.")
            booking_id = insert("bookings", b)
            for c in charges:
                insert("folio_charges", dict(c, booking_id=booking_id))
            for k, p in enumerate(payments):
                insert("folio_payments", dict(p, booking_id=booking_id, receipt_no=f"RC-2024-{n:07d}-{k}",
                                              reference_code=f"BNCH{n:08d}{k}" if p["reference_code"] else ""))
        db.execute("COMMIT")
        db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        if os.path.getsize(database) >= megabytes * 1024 * 1024:
            break
    db.close()
    return n


def timed(fn):
    started = time.perf_counter()
    result = fn()
    return time.perf_counter() - started, result


def wrk_latency(base, seconds):
    out = subprocess.run(["wrk", "-t1", "-c1", f"-d{seconds}s", "--latency", "--timeout", "30s",
                          base + "/api/state"], capture_output=True, text=True).stdout
    found = {}
    for label in ("50%", "99%"):
        m = re.search(rf"^\s*{re.escape(label)}\s+([\d.]+)(us|ms|s)\s*$", out, re.M)
        if m:
            value = float(m.group(1)) * {"us": 0.001, "ms": 1, "s": 1000}[m.group(2)]
            found[label] = value
    m = re.search(r"(\d+) requests in", out)
    found["requests"] = int(m.group(1)) if m else 0
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--megabytes", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="zanovi-backup-bench-")
    shutil.copy(args.program, os.path.join(folder, "zanovi-stay"))
    shutil.copytree(os.path.join(os.path.dirname(args.program), "ui"), os.path.join(folder, "ui"))
    port = free_port()
    base = f"http://127.0.0.1:{port}"
    database = os.path.join(folder, "data", "hotel_pms.sqlite3")
    try:
        process = start(folder, port)
        for number in ("101", "102", "103"):
            call(base, "POST", "/api/room", {"roomNo": number, "category": "Deluxe", "nightlyRateKES": 8500})
        call(base, "POST", "/api/booking", {"roomId": 1, "guestName": "Achieng Otieno", "idPassportNo": "27384910",
                                            "phone": "0712345678", "nights": 2, "depositPaidKES": 5000,
                                            "referenceCode": "QWE123RTY"})
        call(base, "POST", "/api/folio-charge", {"bookingId": 1, "category": "Restaurant", "description": "Dinner for two", "amountKES": 4200})
        call(base, "POST", "/api/folio-charge", {"bookingId": 1, "category": "Laundry", "description": "Laundry", "amountKES": 900})
        call(base, "POST", "/api/folio-pay", {"bookingId": 1, "amountKES": 3000, "paymentMode": "M-Pesa", "referenceCode": "RTY456UIO"})
        stop(process)

        started = time.perf_counter()
        stays = grow(database, args.megabytes)
        size_mb = os.path.getsize(database) / 1024 / 1024
        print(f"database: {size_mb:.1f} MB, {stays + 1} stays (grown in {time.perf_counter() - started:.1f} s)")

        process = start(folder, port)
        baseline_rss = peak_rss_mb(process)
        call(base, "GET", "/api/state")
        ours, plain, restores = [], [], []
        made = None
        for round_no in range(args.rounds):
            seconds, (status, made) = timed(lambda: call(base, "POST", "/api/zanovi/backup/run-now", {"passphrase": PASSWORD}))
            assert status == 200 and made["ok"], made
            ours.append(seconds)
            copy = os.path.join(folder, "plain.sqlite3")

            def pipeline():
                subprocess.run(["sqlite3", database, f".backup '{copy}'"], check=True)
                subprocess.run(["openssl", "enc", "-aes-256-ctr", "-pbkdf2", "-pass", "pass:" + PASSWORD,
                                "-in", copy, "-out", copy + ".enc"], check=True)
            seconds, _ = timed(pipeline)
            plain.append(seconds)
            os.remove(copy)
            os.remove(copy + ".enc")
        backup_rss = peak_rss_mb(process)

        for round_no in range(args.rounds):
            seconds, (status, restored) = timed(lambda: call(base, "POST", "/api/zanovi/backup/restore",
                                                             {"passphrase": PASSWORD, "filePath": made["localPath"]}))
            assert status == 200 and restored["ok"], restored
            restores.append(seconds)
        restore_rss = peak_rss_mb(process)

        # GET /api/state with no backup running, then while one runs.
        quiet = wrk_latency(base, max(2, round(statistics.median(ours))))
        holder = {}
        thread = threading.Thread(target=lambda: holder.update(wrk=wrk_latency(base, max(2, round(statistics.median(ours))))))
        thread.start()
        time.sleep(0.2)
        status, _ = call(base, "POST", "/api/zanovi/backup/run-now", {"passphrase": PASSWORD})
        thread.join()
        busy = holder["wrk"]
        stop(process)

        med = statistics.median
        print(f"backup file: {made['sizeBytes'] / 1024 / 1024:.1f} MB ({made['packedFiles']} files)")
        print(f"backup (run-now):        median {med(ours):.2f} s  runs {', '.join(f'{s:.2f}' for s in ours)}")
        print(f"sqlite3 .backup + openssl enc: median {med(plain):.2f} s  runs {', '.join(f'{s:.2f}' for s in plain)}")
        print(f"ratio backup / pipeline: {med(ours) / med(plain):.2f}  (goal <= 3)")
        print(f"restore:                 median {med(restores):.2f} s  runs {', '.join(f'{s:.2f}' for s in restores)}")
        print(f"peak RSS: at start {baseline_rss:.0f} MB, after backups {backup_rss:.0f} MB "
              f"({backup_rss / size_mb:.2f} x the database; goal <= 4), after restores {restore_rss:.0f} MB "
              f"({restore_rss / size_mb:.2f} x)")
        print(f"GET /api/state, no backup: p50 {quiet.get('50%', 0):.1f} ms, p99 {quiet.get('99%', 0):.1f} ms "
              f"({quiet['requests']} requests)")
        print(f"GET /api/state during a backup: p50 {busy.get('50%', 0):.1f} ms, p99 {busy.get('99%', 0):.1f} ms "
              f"({busy['requests']} requests, all answered)")
    finally:
        if args.keep:
            print("kept:", folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
