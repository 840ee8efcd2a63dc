#!/usr/bin/env python3
"""A program's --help and the OPTIONS section of its manual page list the
same options with the same arguments, and the page passes `mandoc -Tlint`.

  manual_options.py PROGRAM PAGE

An option of --help is a line that begins with two spaces and a dash: the
option and its arguments, up to the gap before what it does
("  --store FILE  use the settings store..." gives "--store FILE"). An option
of the page is the tag of an entry (.TP) of its OPTIONS section, as it reads
once the fonts are gone (".BI \\-\\-store " FILE"" gives "--store FILE").
"""

import re
import shutil
import subprocess
import sys

# The macros whose arguments alternate between two fonts and are joined
# without a space; the others join theirs with one.
ALTERNATING = {"BI", "BR", "IB", "IR", "RB", "RI"}


def help_options(text):
    options = []
    for line in text.splitlines():
        m = re.match(r"  (-\S.*?)(?:\s{2,}|$)", line)
        if m:
            options.append(" ".join(m.group(1).split()))
    return options


def roff_arguments(rest):
    """The arguments of a macro line: words, or texts in double quotes (in
    which "" is one quote)."""
    args = []
    for m in re.finditer(r'"((?:[^"]|"")*)"|(\S+)', rest):
        args.append(m.group(1).replace('""', '"') if m.group(1) is not None else m.group(2))
    return args


def plain(text):
    """The text of a roff line without its escapes of fonts and joins."""
    text = re.sub(r"\\f(\(..|\[[^]]*\]|.)", "", text)
    text = text.replace("\\c", "").replace("\\&", "").replace("\\(aq", "'")
    text = text.replace("\\-", "-").replace("\\e", "\\")
    return text


def tag_text(line):
    m = re.match(r"\.(\w+)\s*(.*)", line)
    if not m:
        return plain(line)
    macro, rest = m.groups()
    args = roff_arguments(rest)
    joined = "".join(args) if macro in ALTERNATING else " ".join(args)
    return plain(joined)


def page_options(page):
    options = []
    section = None
    lines = page.splitlines()
    for i, line in enumerate(lines):
        m = re.match(r'\.SH\s+"?([^"]*)"?', line)
        if m:
            section = m.group(1).strip()
            continue
        if section == "OPTIONS" and line.strip() == ".TP" and i + 1 < len(lines):
            options.append(" ".join(tag_text(lines[i + 1]).split()))
    return options


def main():
    program, page_file = sys.argv[1], sys.argv[2]
    if not shutil.which("mandoc"):
        print("SKIPPED: no mandoc (scripts/install-deps.sh installs it)")
        return 77
    failed = False

    lint = subprocess.run(["mandoc", "-Tlint", page_file], capture_output=True, text=True)
    said = (lint.stdout + lint.stderr).strip()
    if lint.returncode != 0 or said:
        print(f"FAILED: mandoc -Tlint {page_file} (exit status {lint.returncode}):\n{said}")
        failed = True

    run = subprocess.run([program, "--help"], capture_output=True, text=True)
    if run.returncode != 0:
        print(f"FAILED: {program} --help ended with {run.returncode}:\n{run.stderr}")
        return 1
    in_help = help_options(run.stdout)
    with open(page_file, encoding="utf-8") as f:
        in_page = page_options(f.read())
    if not in_help:
        print(f"FAILED: {program} --help lists no option:\n{run.stdout}")
        return 1
    if not in_page:
        print(f"FAILED: {page_file} has no OPTIONS section with entries")
        return 1
    for option in in_help:
        if option not in in_page:
            print(f"FAILED: {program} --help lists \"{option}\", the page's OPTIONS do not")
            failed = True
    for option in in_page:
        if option not in in_help:
            print(f"FAILED: the page's OPTIONS list \"{option}\", {program} --help does not")
            failed = True
    if failed:
        return 1
    print(f"{page_file} is clean and its OPTIONS are those of --help: " + ", ".join(in_help))
    return 0


if __name__ == "__main__":
    sys.exit(main())
