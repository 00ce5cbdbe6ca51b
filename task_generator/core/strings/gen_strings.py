#!/usr/bin/env python3
"""Builds the built-in English string table from strings_en.txt.

Writes the C++ table (an include file of {id, "text"} rows, sorted by id) and
the Windows resource script with the same texts as a STRINGTABLE, so the two
cannot drift.

Line format:  ID "text" [pad N]
  The text may hold \\n (line feed), \\\\ and \\". "pad N" fills the text with
  blanks up to N characters (the width of its terminal text-table item).
"""
import re
import sys

LINE = re.compile(r'^(\d+)\s+"((?:[^"\\]|\\.)*)"(?:\s+pad\s+(\d+))?\s*$')


def unescape(text, where):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == '\\':
            n = text[i + 1]
            if n not in 'n\\"':
                sys.exit(f'{where}: unknown escape \\{n}')
            out.append({'n': '\n', '\\': '\\', '"': '"'}[n])
            i += 2
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def parse(path):
    texts = {}
    with open(path, encoding='ascii') as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line.strip() or line.startswith('#'):
                continue
            m = LINE.match(line)
            where = f'{path}:{number}'
            if not m:
                sys.exit(f'{where}: not a string line')
            sid = int(m.group(1))
            text = unescape(m.group(2), where)
            if m.group(3):
                width = int(m.group(3))
                if len(text) > width:
                    sys.exit(f'{where}: text longer than its pad width {width}')
                text = text.ljust(width)
            if not 1 <= sid <= 65535:
                sys.exit(f'{where}: id out of range')
            if sid in texts:
                sys.exit(f'{where}: id {sid} given twice')
            if not text:
                sys.exit(f'{where}: empty text')
            texts[sid] = text
    return texts


def c_literal(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"').replace('\n', '\\n') + '"'


def rc_literal(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '""').replace('\n', '\\n') + '"'


def write_if_changed(path, content):
    try:
        with open(path, encoding='ascii') as f:
            if f.read() == content:
                return
    except OSError:
        pass
    with open(path, 'w', encoding='ascii', newline='\n') as f:
        f.write(content)


def main():
    source, cpp_out, rc_out = sys.argv[1:4]
    texts = parse(source)
    ids = sorted(texts)
    header = '// Generated from strings_en.txt by gen_strings.py; do not edit.\n'
    write_if_changed(cpp_out, header + ''.join(f'{{{i}, {c_literal(texts[i])}}},\n' for i in ids))
    write_if_changed(rc_out, header + 'STRINGTABLE\nBEGIN\n' +
                     ''.join(f'  {i}, {rc_literal(texts[i])}\n' for i in ids) + 'END\n')


if __name__ == '__main__':
    main()
