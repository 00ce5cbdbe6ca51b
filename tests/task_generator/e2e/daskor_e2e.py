#!/usr/bin/env python3
"""Daskor.exe end to end, as a user drives it: started under Wine on an X
server of its own (Xvfb), worked with the mouse and keyboard through xdotool,
looked at through screenshots.

    daskor_e2e.py --exe Daskor.exe --wine-run scripts/wine-run.sh \
                  --picture terminal.bmp --artifacts DIR

The road: the shaped window comes up (a cut-out corner shows the desktop, the
body shows the terminal picture); a drag on the picture moves it; a right
click opens the menu; Preferences changes the port and auto-preload and
writes Daskor.ini; New and Save write a task file; the file, changed on disk,
is opened again and saved under a second name byte for byte; the About box;
Preferences shows what the file holds; Exit. Screenshots of the window, the
menu and every dialog go to the artifacts folder.

The program runs under an English locale (LC_ALL=C.UTF-8: code page 1252);
the test program of the Windows x86 build runs under a Russian one.
"""
import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WINDOW_X, WINDOW_Y = 300, 50
STEP_TIMEOUT = 240  # seconds; Wine's i386 programs may run emulated
ROADS = 3  # runs of the road at most, when Wine stalls (see Stall)

failures = []
passes = 0
failure_shots = None  # the folder for a screenshot of the screen when a window does not come up


def check(condition, what):
    global passes
    if condition:
        passes += 1
        print('ok: ' + what, flush=True)
    else:
        failures.append(what)
        print('FAILED: ' + what, flush=True)
    return condition


def run(*args, timeout=60, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kwargs)


def xdotool(*args, timeout=STEP_TIMEOUT):
    return run('xdotool', *args, timeout=timeout).stdout.strip()


def wait_window(name, timeout=STEP_TIMEOUT):
    """The X window of a top-level window of that title, or None."""
    try:
        out = run('xdotool', 'search', '--sync', '--onlyvisible', '--name', name, timeout=timeout).stdout.split()
        return out[0] if out else None
    except subprocess.TimeoutExpired:
        return None


def wait_gone(window, timeout=STEP_TIMEOUT):
    end = time.time() + timeout
    while time.time() < end:
        if run('xdotool', 'getwindowname', window).returncode != 0:
            return True
        if 'IsViewable' not in run('xwininfo', '-id', window).stdout:
            return True
        time.sleep(0.3)
    return False


def geometry(window):
    out = xdotool('getwindowgeometry', '--shell', window)
    values = dict(line.split('=', 1) for line in out.splitlines() if '=' in line)
    return int(values['X']), int(values['Y']), int(values['WIDTH']), int(values['HEIGHT'])


def screenshot(path, crop=None):
    full = path + '.full.png'
    run('import', '-window', 'root', full)
    if crop:
        x, y, w, h = crop
        run('convert', full, '-crop', '%dx%d+%d+%d' % (w, h, x, y), '+repage', path)
        os.remove(full)
    else:
        os.replace(full, path)
    return path


def pixel(image, x, y):
    out = run('convert', image, '-crop', '1x1+%d+%d' % (x, y), '-depth', '8', 'txt:-').stdout
    m = re.search(r'\((\d+),(\d+),(\d+)', out.splitlines()[-1] if out else '')
    return tuple(int(v) for v in m.groups()) if m else None


def key(*keys):
    xdotool('key', '--delay', '150', *keys)
    time.sleep(0.5)


def type_text(text):
    xdotool('type', '--delay', '60', text)
    time.sleep(0.5)


def windows_path(path):
    return 'Z:' + path.replace('/', '\\')


def wait_file(path, timeout=STEP_TIMEOUT, size=None):
    end = time.time() + timeout
    while time.time() < end:
        if os.path.exists(path) and (size is None or os.path.getsize(path) == size):
            time.sleep(0.5)
            return True
        time.sleep(0.3)
    return False


def popup_menu(x, y, wait=2):
    """The program's menu, by a right click on the picture of the window at (x, y)."""
    xdotool('mousemove', str(x + 130), str(y + 200))
    xdotool('click', '3')
    time.sleep(wait)


class Stall(Exception):
    """The program made a window and never showed it: Wine's i386 half under
    qemu-user now and then stops for good in the middle of a common file
    dialog (two of its threads each waiting on the server). The road is then
    run again with a new program."""


def summon(title, press, tries=3, wait=80):
    """The window of that title, brought up by press(attempt) (keys or a menu
    choice; attempt counts from 0). A program still busy with what came before
    may lose the keys: while no such window exists, press() is done again, a
    bounded number of times."""
    for attempt in range(tries):
        press(attempt)
        window = wait_window(title, timeout=wait)
        if window is not None:
            if attempt:
                print('(%s came up at attempt %d)' % (title, attempt + 1), flush=True)
            return window
        if run('xdotool', 'search', '--name', title).stdout.split():
            raise Stall(title)
    print('(%s did not come up; the keyboard focus is on X window %s; the windows:' % (title, xdotool('getwindowfocus')),
          flush=True)
    for line in run('xwininfo', '-root', '-children').stdout.splitlines():
        if '"' in line:
            window = line.split()[0]
            state = re.search(r'Map State: (\w+)', run('xwininfo', '-id', window).stdout)
            print('   ', line.strip(), state.group(1) if state else '?', flush=True)
    print(')', flush=True)
    if failure_shots:
        screenshot(os.path.join(failure_shots, 'daskor_e2e_not_shown_%d.png' % len(failures)))
    return None


def menu_choice(x, y, letter, shot=None, opened=False):
    """A press for summon(): the menu of the window at (x, y) (already open at
    the first attempt when `opened`), its screenshot, then the item's letter.
    A later attempt first closes the menu the one before may have left open."""
    def press(attempt):
        if attempt:
            key('Escape')
        if attempt or not opened:
            popup_menu(x, y)
            if shot:
                screenshot(shot, (x, y, 420, 638))
        key(letter)
    return press


def look_and_close(window, shown, shot, closed):
    """A dialog that came up: its screenshot, then Escape closes it."""
    if not check(window is not None, shown):
        return
    time.sleep(2)
    screenshot(shot, geometry(window))
    key('Escape')
    check(wait_gone(window), closed)


def settings_file(prefix):
    users = os.path.join(prefix, 'drive_c', 'users')
    name = os.environ.get('USER') or 'root'
    for candidate in [os.path.join(users, name)] + glob.glob(os.path.join(users, '*')):
        roaming = os.path.join(candidate, 'AppData', 'Roaming')
        if os.path.isdir(roaming):
            return os.path.join(roaming, 'Velmora', 'Daskor.ini')
    return None


def read_lines(path):
    with open(path, 'rb') as f:
        data = f.read()
    check(b'\n' not in data, 'Daskor.ini lines end in a carriage return alone')
    return data.decode('latin-1').split('\r')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--exe', required=True)
    parser.add_argument('--wine-run', required=True)
    parser.add_argument('--picture', required=True, help='the terminal picture the program shows (BMP)')
    parser.add_argument('--artifacts', required=True)
    args = parser.parse_args()

    # An X server of our own: the keyboard focus belongs to this test alone.
    if os.environ.get('DASKOR_E2E_XVFB') != '1':
        env = dict(os.environ, DASKOR_E2E_XVFB='1')
        command = ['xvfb-run', '-a', '-s', '-screen 0 1024x768x24', sys.executable] + sys.argv
        return subprocess.run(command, env=env).returncode

    prefix = os.environ.get('WINEPREFIX') or os.environ.get('TAM_WINEPREFIX') or \
        os.path.expanduser('~/.cache/tamsel-wine')
    os.environ['WINEPREFIX'] = prefix
    os.makedirs(args.artifacts, exist_ok=True)
    global failure_shots
    failure_shots = args.artifacts
    art = lambda name: os.path.join(args.artifacts, name)
    wine64 = shutil.which('wine64') or '/usr/lib/wine/wine64'
    # Window frames drawn by Wine itself (there is no window manager here).
    run(wine64, 'reg', 'add', r'HKCU\Software\Wine\AppDefaults\Daskor.exe\X11 Driver', '/v', 'Managed',
        '/t', 'REG_SZ', '/d', 'N', '/f', timeout=120, env=dict(os.environ, WINEDEBUG='-all'))

    ini = settings_file(prefix)
    env = dict(os.environ, LC_ALL='C.UTF-8', WINEDEBUG='-all')
    global passes
    for attempt in range(1, ROADS + 1):
        failures.clear()
        passes = 0
        if ini and os.path.exists(ini):
            os.remove(ini)
        work = tempfile.mkdtemp(prefix='daskor-e2e-')
        task = os.path.join(work, 'shop.Q95')
        copy = os.path.join(work, 'copy.Q95')
        program = subprocess.Popen([args.wine_run, args.exe], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        stalled = None
        try:
            road(args, art, ini, task, copy)
        except Stall as stall:
            stalled = stall
        finally:
            if stalled is None and program.poll() is None:
                try:
                    program.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    pass
            if program.poll() is None:
                os.killpg(program.pid, signal.SIGKILL)
                program.wait()
            shutil.rmtree(work, ignore_errors=True)
        if stalled is None:
            break
        print('(road %d of %d: the program made the window "%s" and never showed it: Wine stalled; '
              'the road runs again)' % (attempt, ROADS, stalled), flush=True)
        if attempt == ROADS:
            check(False, 'the road ends without a stall of Wine')
        time.sleep(5)
    print('%d passed, %d failed' % (passes, len(failures)))
    return 1 if failures else 0


def road(args, art, ini, task, copy):
    main = wait_window('^Daskor$')
    if not check(main is not None, 'the main window comes up'):
        return
    time.sleep(2)
    check(geometry(main) == (WINDOW_X, WINDOW_Y, 260, 638), 'at (300, 50), 260 x 638')

    # The shaped window: the desktop shows through the cut-out corner.
    shot = screenshot(art('daskor_e2e_main.png'), (WINDOW_X, WINDOW_Y, 260, 638))
    background = pixel(args.picture, 0, 0)
    check(background == (255, 0, 255), "the picture's background colour is at (0, 0)")
    corner = pixel(shot, 2, 2)
    check(corner is not None and corner != background, 'a cut-out corner shows the desktop, not the picture')
    for x, y in ((130, 100), (80, 494), (130, 600)):
        check(pixel(shot, x, y) == pixel(args.picture, x, y), 'the picture shows at (%d, %d)' % (x, y))

    # A left click on a key records it; a drag outside the keys moves the window.
    # An emulated program that is still busy after it came up sees the button
    # go up before it starts to move the window: then the drag is done again.
    for _ in range(3):
        xdotool('mousemove', str(WINDOW_X + 130), str(WINDOW_Y + 30))
        xdotool('mousedown', '1')
        time.sleep(1)
        xdotool('mousemove', str(WINDOW_X + 170), str(WINDOW_Y + 60))
        time.sleep(1)
        xdotool('mousemove', str(WINDOW_X + 190), str(WINDOW_Y + 90))
        time.sleep(1)
        xdotool('mouseup', '1')
        time.sleep(3)
        x, y, _, _ = geometry(main)
        if (x, y) != (WINDOW_X, WINDOW_Y):
            break
    check((x, y) == (WINDOW_X + 60, WINDOW_Y + 60), 'a drag on the picture moves the window (now at %d, %d)' % (x, y))

    # The menu by a right click; Preferences by its letter.
    popup_menu(x, y, wait=3)
    under_menu = pixel(args.picture, 140, 215)
    for _ in range(20):
        drawn = pixel(screenshot(art('daskor_e2e_menu.png'), (x, y, 420, 638)), 140, 215)
        if drawn is not None and drawn != under_menu:
            break
        time.sleep(3)
    check(drawn is not None and drawn != under_menu, 'the popup menu is drawn over the picture')
    prefs = summon('^DASKOR Preferences$', menu_choice(x, y, 'p', opened=True))
    if not check(prefs is not None, 'the menu opens Preferences'):
        return
    time.sleep(2)
    # Auto-preload on; the port: Tab from the first box to the port field.
    key('alt+a')
    key('Tab', 'Tab', 'Tab')
    key('ctrl+a')
    type_text('4001')
    screenshot(art('daskor_e2e_preferences.png'), geometry(prefs))
    key('Return')
    check(wait_gone(prefs), 'OK closes Preferences')
    time.sleep(2)
    check(geometry(main)[:2] == (WINDOW_X, WINDOW_Y), 'the window is back at its start position')
    if check(ini is not None and wait_file(ini), 'Daskor.ini is written'):
        lines = read_lines(ini)
        check(lines[1] == '1', 'auto-preload stored')
        check('[UPLOAD]' in lines and lines[lines.index('[UPLOAD]') + 1] == '4001', 'the port stored after [UPLOAD]')
        check('[DOWNLOAD]' in lines and '[UPLOADFILE]' in lines, 'the transfer sections follow the wait time')

    # A new task saved: Ctrl+N, Ctrl+S and the save dialog.
    xdotool('mousemove', str(WINDOW_X + 80), str(WINDOW_Y + 494))

    def keys_to_main(*keys):
        def press(_attempt):
            xdotool('click', '1')  # key 11 of the picture: gives the window the focus
            time.sleep(1)
            key(*keys)
        return press

    look_and_close(summon(r'^Daskor - \[ New file \]$', keys_to_main('ctrl+n')),
                   'Ctrl+N shows the task editor on a new task',
                   art('daskor_e2e_editor_new.png'), 'Escape closes the task editor')
    time.sleep(2)
    save = summon('^Save As$', keys_to_main('ctrl+s'))
    if not check(save is not None, 'Ctrl+S on a new task asks for a name'):
        return
    time.sleep(2)
    type_text(windows_path(task))
    screenshot(art('daskor_e2e_save_as.png'), geometry(save))
    key('Return')
    check(wait_file(task, size=135916), 'the task file is written (135916 bytes)')
    check(wait_gone(save), 'the save dialog closes')
    with open(task, 'rb') as f:
        saved = f.read()
    check(saved[:10] == b'V500R4.005', 'the task file starts with its version id')

    # Changed on disk, opened again, saved under a second name: the same bytes.
    changed = bytearray(saved)
    description = 111_000  # inside the task, not a header byte
    changed[description] = (changed[description] + 1) % 256
    with open(task, 'wb') as f:
        f.write(changed)
    time.sleep(2)
    opened = summon('^Open$', keys_to_main('ctrl+o'))
    if not check(opened is not None, 'Ctrl+O shows the open dialog'):
        return
    time.sleep(2)
    type_text(windows_path(task))
    key('Return')
    check(wait_gone(opened), 'the open dialog closes')
    look_and_close(wait_window(r'^Daskor - \[.*shop\.Q95 \]$'), 'the opened task is shown in the task editor',
                   art('daskor_e2e_editor_opened.png'), 'Escape closes the task editor again')
    time.sleep(3)
    x, y, _, _ = geometry(main)
    # The main window may take a while to be active again after the editor
    # (emulated Wine): the menu is asked for again, a bounded number of times.
    save = summon('^Save As$', menu_choice(x, y, 'a', shot=art('daskor_e2e_menu_recent.png')))  # Save As...
    if not check(save is not None, 'Save As from the menu'):
        return
    time.sleep(2)
    type_text(windows_path(copy))
    key('Return')
    check(wait_file(copy, size=135916), 'the task is saved under the second name')
    with open(copy, 'rb') as f:
        check(f.read() == bytes(changed), 'the reopened task is saved byte for byte')

    # The About box.
    xdotool('mousemove', str(x + 80), str(y + 494))
    time.sleep(2)
    look_and_close(summon('^The Vx0 Daskor$', keys_to_main('F1')), 'F1 shows the About box', art('daskor_e2e_about.png'),
                   'the About box closes')

    # Preferences again: read back from the file.
    popup_menu(x, y)
    key('p')
    look_and_close(wait_window('^DASKOR Preferences$'), 'Preferences once more',
                   art('daskor_e2e_preferences_again.png'), 'Escape closes Preferences')

    # Exit from the menu; the settings file is written at exit.
    popup_menu(x, y)
    key('x')
    check(wait_gone(main), 'Exit closes the program')
    time.sleep(2)
    if check(ini is not None and os.path.exists(ini), 'Daskor.ini is there after Exit'):
        lines = read_lines(ini)
        check(lines[0] == windows_path(task), 'the last task is the one opened')
        check(lines[4] == windows_path(task), 'and it heads the recent files')


if __name__ == '__main__':
    sys.exit(main())
