#!/usr/bin/python3
"""Validates JSON documents against the schema of zova-fwupdate --json.

usage: validate_json.py SCHEMA FILE...   (exit 0 when every file is one valid document)
"""
import json
import sys

import jsonschema


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failed = False
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        try:
            document = json.loads(text)
        except ValueError as e:
            print(f"{path}: not one JSON document: {e}\n{text}")
            failed = True
            continue
        for error in validator.iter_errors(document):
            print(f"{path}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
