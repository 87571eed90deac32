#!/usr/bin/env python3
"""Summarises a process's memory for benchmarks/memory-after-close.

  memory_map.py SMAPS           RssAnon by kind of mapping, resident file pages by library
  memory_map.py --heap STACKS   live heap by what allocated it (heaptrack_print -F ... with
                                --flamegraph-cost-type leaked: "frame;frame;... bytes" lines)"""
import collections
import os
import re
import sys


def mappings(path):
    maps = []
    for line in open(path):
        m = re.match(r'^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \d+\s*(.*)$', line)
        if m:
            maps.append(dict(start=int(m.group(1), 16), end=int(m.group(2), 16), perms=m.group(3),
                             name=m.group(4).strip()))
            continue
        key, _, value = line.partition(':')
        if value.strip().endswith(' kB'):
            maps[-1][key] = int(value.split()[0])
    return maps


def anon_kind(maps, i):
    m = maps[i]
    name = m['name']
    if name == '[heap]':
        return 'malloc main arena ([heap])'
    if name == '[stack]':
        return 'main thread stack'
    if 'JSGCHeap' in name:
        return 'QML JavaScript heap (memfd)'
    if name.startswith('/'):
        return 'written pages of libraries (relocations, .data, .bss)'
    if name:
        return name
    prev = maps[i - 1] if i else None
    after = maps[i + 1] if i + 1 < len(maps) else None
    guarded = prev and prev['perms'] == '---p' and not prev['name'] and prev['end'] == m['start']
    # glibc's thread arenas are 64 MB reservations, 64 MB aligned, the unused rest inaccessible.
    if m['start'] % (64 << 20) == 0 and after and after['perms'] == '---p' and after['start'] == m['end']:
        return 'malloc thread arenas'
    if guarded and prev['end'] - prev['start'] == 4096:
        return 'thread stacks'
    return 'other anonymous mappings'


def library_group(path):
    base = os.path.basename(path)
    if base.startswith('memfd:xorg'):
        return 'X shared memory (a window\'s backing store)'
    if '/qt6/qml/' in path:
        return 'QML module plugins'
    if '/qt6/plugins/' in path:
        return 'Qt plugins (xcb, image formats, ...)'
    if re.match(r'libQt6(Quick|Qml|Svg)', base):
        return 'Qt Quick, QML, Controls, Svg'
    if base.startswith('libQt6'):
        return 'Qt Core, Gui, Widgets, Network, DBus, Multimedia, XcbQpa'
    if base in ('quorvane', 'bare-tray'):
        return base + ' (the binary)'
    if re.search(r'\.(ttf|otf)$|fontconfig', path):
        return 'font files, fontconfig caches'
    return base


def summarise_smaps(path):
    maps = mappings(path)
    kinds = collections.Counter()
    for i, m in enumerate(maps):
        if m.get('Anonymous'):
            kinds[anon_kind(maps, i)] += m['Anonymous']
    print(f'RssAnon {sum(kinds.values())} kB:')
    for kind, kb in kinds.most_common():
        print(f'  {kb:7d} kB  {kind}')
    files = collections.Counter()
    for m in maps:
        if m['name'].startswith('/') and 'JSGCHeap' not in m['name']:
            files[library_group(m['name'])] += m.get('Rss', 0) - m.get('Anonymous', 0)
    print(f'file and shared pages {sum(files.values())} kB, the largest:')
    for group, kb in files.most_common(25):
        print(f'  {kb:7d} kB  {group}')


# Walking from the allocation outwards, the first frame naming one of these decides.
HEAP_GROUPS = [
    ('app fonts read into memory', ['QFontDatabase::addApplicationFont']),
    ('font engines, glyph caches, shaping', ['QFreetypeFace', 'QFontEngine', 'hb_', 'Fc', 'QFontDatabase',
                                             'QFontconfig', 'FT_']),
    ('images (pixmap cache, SVG)', ['QQuickPixmap', 'QImage', 'QSvg', 'QIcon', 'QPixmap']),
    ('QML types and type data', ['qmlregister', 'qml_register_types', 'QQmlMetaType', 'QQmlTypeLoader',
                                 'QQmlImports', 'QQmlPropertyCache', 'QQmlTypeData', 'QQmlDataBlob',
                                 'QQmlDirParser', 'QQmlType']),
    ('QML objects, bindings, JS values', ['QQmlObjectCreator', 'QQmlBinding', 'QV4::', 'QQmlJavaScriptExpression',
                                          'QQmlPropertyCapture', 'QQmlComponent', 'QQmlContext']),
    ('Qt Quick scene and windows', ['QQuickWindow', 'QQuickView', 'QSG', 'QQuickItem']),
    ('decoded sound effects', ['QSample', 'QSoundEffect', 'QWaveDecoder']),
    ('X11 connection, keymaps', ['xcb_', 'QXcb', 'XOpenDisplay', 'xkb_', '_XlcCreateLC', '_XOpenLC']),
    ('D-Bus, secret store, GLib', ['QDBus', 'dbus_', 'g_bus', 'g_dbus', 'secret_', 'g_type', 'g_object']),
    ('static initialisers of libraries', ['_dl_init']),
]


def heap_group(frames):
    if any('QQmlEngine::QQmlEngine' in f for f in frames):
        return 'QML engine set-up (global object, wrappers)'
    for frame in reversed(frames):
        for group, patterns in HEAP_GROUPS:
            if any(p in frame for p in patterns):
                return group
    return 'other'


def summarise_heap(path):
    groups = collections.Counter()
    for line in open(path):
        stack, _, size = line.rstrip('\n').rpartition(' ')
        frames = [f.strip().split(' (')[0] for f in stack.split(';') if f.strip()]
        groups[heap_group(frames)] += int(size)
    print(f'live heap {sum(groups.values()) // 1024} kB:')
    for group, size in groups.most_common():
        print(f'  {size // 1024:7d} kB  {group}')


if __name__ == '__main__':
    if len(sys.argv) == 3 and sys.argv[1] == '--heap':
        summarise_heap(sys.argv[2])
    elif len(sys.argv) == 2:
        summarise_smaps(sys.argv[1])
    else:
        sys.exit(__doc__)
