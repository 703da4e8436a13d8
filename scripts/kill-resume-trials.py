#!/usr/bin/env python3
"""Kills main_app with SIGKILL at random moments of a many-pack upload, resumes each run with
`main_app --resume last`, and compares what the simulator then holds with one uninterrupted run.

Each run gets a fresh base folder and a fresh simulator (seeded with samples/seed/clashes.json)
inside its own network namespace (sim/with-simulator.sh). Every POST answers a little late or
after a little stall, so that kills land while writes are in flight. A trial is

  equal      the end state is the uninterrupted run's;
  announced  every extra object is named on the resumed run's "May exist twice on the server:" line;
  silent     an extra object is not named there;
  missing    an object of the uninterrupted run is not there.

A trial N that is silent or missing keeps its base folder and simulator data in
/tmp/kill-resume-fail-N (--keep).

  scripts/kill-resume-trials.py [--build build/dev] [--trials 10] [--packs 20] [--random-seed 1]
"""
import argparse
import json
import os
import plistlib
import random
import shutil
import signal
import ssl
import subprocess
import sys
import time
import urllib.request
import uuid
import zipfile
from collections import Counter
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CATEGORIES = ["macos", "windows", "ios", "android", "tvos", "reports"]
ADMIN_PATH = "Applications/Zenthora/Zenthora Admin.app/Contents/MacOS/Zenthora Admin"
CREDENTIALS = "localhost\nzenthora-sim-token\nztadmin\nzenthora-sim-password\n"
COMPLETED = "COMPLETED.  Enjoy your new material once the Update Model has finished"
TWICE = "May exist twice on the server:"


# ---- packs -------------------------------------------------------------------------------

def new_uuids(value, salt):
    """The property list with every PayloadUUID replaced by one derived from it and `salt`."""
    if isinstance(value, dict):
        return {key: (str(uuid.uuid5(uuid.NAMESPACE_URL, salt + str(item))).upper()
                      if key == "PayloadUUID" else new_uuids(item, salt))
                for key, item in value.items()}
    if isinstance(value, list):
        return [new_uuids(item, salt) for item in value]
    return value


def copy_pack(source, target, old_name, new_name):
    """The pack `source` with its collection folder renamed and its profiles given new UUIDs."""
    with zipfile.ZipFile(source) as old, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as new:
        for info in old.infolist():
            parts = info.filename.split("/")
            index = 1 if parts[0] == "__MACOSX" else 0
            if len(parts) > index and parts[index] == old_name:
                parts[index] = new_name
            data = old.read(info)
            if info.filename.endswith(".mobileconfig") and "__MACOSX" not in parts:
                form = plistlib.FMT_BINARY if data.startswith(b"bplist") else plistlib.FMT_XML
                data = plistlib.dumps(new_uuids(plistlib.loads(data), new_name), fmt=form)
            new.writestr(zipfile.ZipInfo("/".join(parts), info.date_time), data)


def make_packs(build, folder, count):
    """`count` packs in folder/<category>/: the samples, then copies named "<pack> Copy N"."""
    samples = [zip_file for category in CATEGORIES
               for zip_file in sorted((build / "samples" / "cache" / category).glob("*.zip"))]
    made = 0
    copy = 1
    while made < count:
        for sample in samples:
            if made == count:
                break
            (folder / sample.parent.name).mkdir(parents=True, exist_ok=True)
            name = sample.stem if copy == 1 else f"{sample.stem} Copy {copy}"
            target = folder / sample.parent.name / (name + ".zip")
            if copy == 1:
                shutil.copyfile(sample, target)
            else:
                copy_pack(sample, target, sample.stem, name)
            made += 1
        copy += 1


def make_base(build, packs, parent):
    """A macOS folder install in parent/base, the packs cached and staged, the Admin stand-in
    in parent/sysroot."""
    program = parent / "base" / "ZenthoraUploader"
    (program / "_internal" / "templates").mkdir(parents=True)
    shutil.copy2(build / "src" / "main_app", program / "main_app")
    shutil.copyfile(ROOT / "templates" / "deployment.json", program / "_internal" / "templates" / "deployment.json")
    if (ROOT / "media").is_dir():
        shutil.copytree(ROOT / "media", program / "_internal" / "media")
    shutil.copytree(packs, parent / "base" / "cache")
    downloads = parent / "base" / "downloads"
    downloads.mkdir()
    for zip_file in sorted(packs.glob("*/*.zip")):
        shutil.copyfile(zip_file, downloads / zip_file.name)
    admin = parent / "sysroot" / ADMIN_PATH
    admin.parent.mkdir(parents=True)
    shutil.copy2(build / "sim" / "zenthora-admin-sim", admin)


# ---- one run inside the namespace ------------------------------------------------------------

def simulator_get(path):
    context = ssl.create_default_context(cafile=os.environ["SSL_CERT_FILE"])
    with urllib.request.urlopen("https://127.0.0.1" + path, context=context, timeout=5) as answer:
        return json.load(answer)


def update_models():
    log = Path(os.environ["ZENTHORA_SIM_DATA"]) / "requests.jsonl"
    return log.read_text(errors="replace").count('"/_sim/admin/update-model"') if log.exists() else 0


def start_main_app(parent, arguments, output):
    environment = dict(os.environ, ZENTHORA_UPLOADER_HOST="macos", QT_QPA_PLATFORM="offscreen",
                       ZENTHORA_UPLOADER_SYSROOT=str(parent / "sysroot"))
    listing = os.environ.get("ZT_NAME_ORDERED_LISTING")
    if listing:
        environment["LD_PRELOAD"] = listing
        environment["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    process = subprocess.Popen([str(parent / "base" / "ZenthoraUploader" / "main_app"), *arguments],
                               stdin=subprocess.PIPE, stdout=output, stderr=subprocess.STDOUT, env=environment)
    process.stdin.write(CREDENTIALS.encode())
    process.stdin.close()
    return process


def settle(models_before):
    """Waits for the run's model update and for every write a fault holds."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and (update_models() <= models_before or simulator_get("/_sim/held")["held"]):
        time.sleep(0.1)


def inside(parent, kill_at):
    result = {}
    started = time.monotonic()
    with open(parent / "first.out", "wb") as output:
        process = start_main_app(parent, [], output)
        try:
            process.wait(timeout=kill_at)
        except subprocess.TimeoutExpired:
            result["held_at_kill"] = simulator_get("/_sim/held")["held"]
            process.send_signal(signal.SIGKILL)
            result["killed_at"] = time.monotonic() - started
        process.wait()
    result["first_seconds"] = time.monotonic() - started
    result["first_exit"] = process.returncode
    if "killed_at" in result:
        models = update_models()
        with open(parent / "resumed.out", "wb") as output:
            resumed = start_main_app(parent, ["--resume", "last"], output)
            resumed.wait(timeout=600)
        result["resumed_exit"] = resumed.returncode
        settle(models)
    else:
        settle(0)
    (parent / "result.json").write_text(json.dumps(result))


# ---- comparing end states ---------------------------------------------------------------------

def comparable_state(state):
    """The objects with identifiers replaced by the names they point at, and UUIDs left out."""
    text = lambda value: value if isinstance(value, str) else json.dumps(value)
    payload_names = {text(p["id"]): p["name"] for p in state["payloads"]}
    group_names = {text(g["id"]): g["name"] for g in state["query_groups"]}
    comparable = {"custom_fields": state["custom_fields"]}
    for table in ["payloads", "smart_groups", "deployments", "query_groups", "queries"]:
        rows = []
        for row in state[table]:
            row = {k: v for k, v in row.items() if k not in ("id", "payload_uuid", "payload_identifier", "submitted_id")}
            if "source_path" in row:  # the run's own base folder is no part of what was created
                row["source_path"] = row["source_path"].partition("/base/")[2]
            if row.get("parent_id") is not None:
                row["parent_id"] = payload_names.get(text(row["parent_id"]))
            if table == "deployments":
                row["payloads"] = [payload_names.get(text(p)) for p in row["payloads"]]
            if table == "queries":
                row["group"] = group_names.get(text(row["group"]))
            rows.append(json.dumps(row, sort_keys=True))
        comparable[table] = Counter(rows)
    return comparable


def classify(reference, state, output):
    twice = next((line for line in reversed(output.splitlines()) if TWICE in line), "")
    extra, missing, silent = [], [], []
    for table, rows in reference.items():
        if table == "custom_fields":
            if sorted(map(json.dumps, rows)) != sorted(map(json.dumps, state[table])):
                missing.append(f"custom fields differ: {state[table]}")
            continue
        missing += [f"{table}: {row}" for row in (rows - state[table]).elements()]
        for row in (state[table] - rows).elements():
            extra.append(f"{table}: {row}")
            if f'"{json.loads(row).get("name", "")}"' not in twice:
                silent.append(f"{table}: {row}")
    kind = "missing" if missing else "silent" if silent else "announced" if extra else "equal"
    return kind, {"extra": extra, "missing": missing, "silent": silent, "twice_line": twice}


# ---- the trials --------------------------------------------------------------------------------

def run(build, work, packs, faults, name, kill_at):
    parent = work / name
    make_base(build, packs, parent)
    command = [str(build / "sim" / "with-simulator.sh"), "--data", str(parent / "simulator"),
               "--seed", str(build / "samples" / "seed" / "clashes.json"), "--faults", str(faults), "--",
               sys.executable, __file__, "--inside", str(parent)]
    if kill_at is not None:
        command += ["--kill-at", str(kill_at)]
    listing = build / "tests" / "e2e" / "libzt_name_ordered_listing.so"
    environment = dict(os.environ, ZT_NAME_ORDERED_LISTING=str(listing) if listing.exists() else "")
    subprocess.run(command, check=True, env=environment)
    result = json.loads((parent / "result.json").read_text())
    state = json.loads((parent / "simulator" / "state.json").read_text())
    return parent, result, comparable_state(state)


def short(row):
    """"table: name (in parent)" for a row as classify() lists it."""
    table, _, text = row.partition(": ")
    try:
        fields = json.loads(text)
    except ValueError:
        return row
    within = fields.get("parent_id") or fields.get("group")
    return f"{table}: {fields.get('name')!r}" + (f" in {within!r}" if within else "")


def last_lines(path, count=8):
    return path.read_text(errors="replace").splitlines()[-count:] if path.exists() else []


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, default=ROOT / "build" / "dev")
    parser.add_argument("--work", type=Path, default=Path("/tmp/kill-resume-trials"))
    parser.add_argument("--trials", type=int, default=10)
    parser.add_argument("--packs", type=int, default=20)
    parser.add_argument("--random-seed", type=int, default=1)
    parser.add_argument("--latency", type=float, default=0.1, help="seconds every POST is late or stalled")
    parser.add_argument("--keep", default="/tmp/kill-resume-fail-", help="where a failed trial N is kept: KEEP<N>")
    parser.add_argument("--inside", type=Path, help=argparse.SUPPRESS)
    parser.add_argument("--kill-at", type=float, help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    if arguments.inside:
        return inside(arguments.inside, arguments.kill_at)

    build, work = arguments.build.resolve(), arguments.work
    shutil.rmtree(work, ignore_errors=True)
    make_packs(build, work / "packs", arguments.packs)
    steps = [{"late_seconds": arguments.latency}, {"stall_seconds": arguments.latency}] * 500
    faults = work / "faults.json"
    faults.write_text(json.dumps({"rules": [{"method": "POST", "path": path, "steps": steps}
                                            for path in ["/api/*", "/inv/*", "/_sim/admin/*"]]}))

    _, result, reference = run(build, work, work / "packs", faults, "reference", None)
    if COMPLETED not in (work / "reference" / "first.out").read_text(errors="replace"):
        sys.exit("The uninterrupted run did not complete:\n" + "\n".join(last_lines(work / "reference" / "first.out")))
    duration = result["first_seconds"]
    print(f"uninterrupted run: {duration:.1f} s", flush=True)

    chooser = random.Random(arguments.random_seed)
    counts = Counter()
    for trial in range(1, arguments.trials + 1):
        kill_at = chooser.uniform(0, duration)
        parent, result, state = run(build, work, work / "packs", faults, f"trial-{trial}", kill_at)
        if "killed_at" not in result:
            print(f"trial {trial}: ended at {result['first_seconds']:.1f} s before its kill at {kill_at:.1f} s")
            counts["not killed"] += 1
            continue
        output = (parent / "resumed.out").read_text(errors="replace")
        kind, details = classify(reference, state, output)
        if COMPLETED not in output:
            kind = "missing" if kind == "equal" else kind
            details["missing"].append("the resumed run did not complete")
        counts[kind] += 1
        print(f"trial {trial}: killed at {result['killed_at']:.2f} s holding {result['held_at_kill']}: {kind}"
              f" (resumed exit {result['resumed_exit']})", flush=True)
        if kind != "equal":
            (parent / "difference.json").write_text(json.dumps(details, indent=2))
            for what in ("extra", "missing", "silent"):
                for row in details[what]:
                    print(f"  {what}: {short(row)}")
            print(f"  last lines say: {details['twice_line'].strip()}")
            print("  resumed run's last lines:\n    " + "\n    ".join(last_lines(parent / "resumed.out")))
        if kind in ("silent", "missing"):
            kept = Path(f"{arguments.keep}{trial}")
            shutil.rmtree(kept, ignore_errors=True)
            shutil.copytree(parent, kept, symlinks=True)
            print(f"  kept in {kept}")
    print("counts:", dict(counts))


if __name__ == "__main__":
    main()
