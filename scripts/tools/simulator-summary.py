#!/usr/bin/env python3
"""Part of scripts/demo.sh: a short account of what the server simulator holds after a run,
next to what its seed held before, and of the dashboard files the run wrote.

    simulator-summary.py STATE_JSON SEED_JSON DASHBOARD_FOLDER
"""
import json
import pathlib
import sys


def load(path):
    with open(path, encoding="utf-8") as file:
        return json.load(file)


def ids(objects):
    return {item["id"] for item in objects if "id" in item}


def dashboard_targets(panels):
    """The first target of every panel and of every sub-panel, as the run re-pointed them."""
    found = []
    for panel in panels or []:
        for holder in [panel] + list(panel.get("panels") or []):
            targets = holder.get("targets") or []
            if targets and "target" in targets[0]:
                found.append(str(targets[0]["target"]))
    return found


def main(state_path, seed_path, dashboard_folder):
    state = load(state_path)
    seed = load(seed_path)
    payloads = state.get("payloads", [])
    by_id = {item["id"]: item for item in payloads}
    seeded_payloads = ids(seed.get("payloads", []))

    fields = state.get("custom_fields", [])
    seeded_fields = {item["field_name"] for item in seed.get("custom_fields", [])}
    new_fields = [item for item in fields if item["field_name"] not in seeded_fields]
    print(f"Custom fields: {len(fields)}, of which {len(new_fields)} new "
          f"(list saved {state.get('custom_field_saves', 0)} times)")
    for item in new_fields:
        print(f"    {item['field_name']}  \"{item.get('display_name', '')}\"")

    groups = state.get("smart_groups", [])
    print(f"Smart groups: {len(groups)}")
    for group in groups:
        print(f"    {group['id']}  {group['name']}")

    fileset_groups = [item for item in payloads
                      if item.get("payload_type") == "fileset_group" and item["id"] not in seeded_payloads]
    print(f"Fileset groups created: {len(fileset_groups)}")
    for group in fileset_groups:
        print(f"    {group['id']}  {group['name']}")
        for member in payloads:
            if member.get("parent_id") == group["id"]:
                print(f"        {member['payload_type']:<8} {member['id']}  {member['name']}")
    loose = [item for item in payloads if item.get("payload_type") == "profile"
             and item["id"] not in seeded_payloads and item.get("parent_id") is None]
    if loose:
        print("Profiles in no fileset group:")
        for item in loose:
            print(f"        profile  {item['id']}  {item['name']}")

    deployments = state.get("deployments", [])
    print(f"Deployments: {len(deployments)}")
    for deployment in deployments:
        names = ", ".join(by_id.get(ref, {}).get("name", str(ref)) for ref in deployment.get("payloads", []))
        print(f"    {deployment['id']}  {deployment['name']}  (fileset group: {names})")

    queries = state.get("queries", [])
    seeded_query_groups = ids(seed.get("query_groups", []))
    query_groups = state.get("query_groups", [])
    print(f"Query groups: {len(query_groups)}, queries: {len(queries)}")
    for group in query_groups:
        label = " (from the seed)" if group["id"] in seeded_query_groups else ""
        print(f"    {group['id']}  {group['name']}{label}")
        for query in queries:
            if query.get("group") == group["id"]:
                print(f"        {query['id']}  {query['name']}")

    folder = pathlib.Path(dashboard_folder)
    files = sorted(folder.iterdir()) if folder.is_dir() else []
    print(f"Dashboards written: {len(files)} in {folder}")
    for path in files:
        try:
            targets = dashboard_targets(load(path).get("panels"))
            print(f"    {path.name}  (query references: {', '.join(targets) or 'none'})")
        except (ValueError, AttributeError):
            print(f"    {path.name}  (not a JSON object)")

    print(f"Model updates started: {len(state.get('model_updates', []))}")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
