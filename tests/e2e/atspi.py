#!/usr/bin/python3
"""The program's windows read as a screen reader reads them, through the
accessibility bus, and pressed with real X input (xdotool) where the bus
says a control is on the screen.

    atspi.py buttons TITLE [--role ROLE]   names of the window's push buttons, one a line
    atspi.py labels TITLE [--role ROLE]    texts of the window's labels, one a line
    atspi.py items TITLE [--role ROLE]     names of the window's list items (the map's
                                           items), one a line
    atspi.py text TITLE [--role ROLE]      what the window's text boxes hold, one box after another
    atspi.py names TITLE --kind KIND [--role ROLE]
                                           names of the window's controls of that kind
                                           ("table cell" ...), one a line
    atspi.py press TITLE BUTTON [--role ROLE]
                                           clicks the button of that name
    atspi.py click TITLE NAME --kind KIND [--role ROLE]
                                           clicks the control of that name and kind
                                           ("table cell", "list item" ...)
    atspi.py menu NAME [NAME ...]          clicks through the menus by caption,
                                           e.g. 城市基本信息录入 初始化库内数据

TITLE is a window's whole title; ROLE narrows it to one kind of window
(frame, dialog, alert ...), as a message box and the main window may share
a title. Each command waits up to --timeout seconds (default 10) for what
it looks for. The program must run with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
on the same session bus (see atspi.sh).
"""

import argparse
import subprocess
import sys
import time

import pyatspi


class NotFound(Exception):
    pass


def _children(acc):
    try:
        return [c for c in acc if c is not None]
    except Exception:  # a window that went away while it was read
        return []


def _role(acc):
    try:
        return acc.getRoleName()
    except Exception:
        return ""


def _showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def windows(title, role=None):
    """The showing top-level windows of every application with this title."""
    found = []
    for app in _children(pyatspi.Registry.getDesktop(0)):
        for win in _children(app):
            if win.name == title and (role is None or _role(win) == role) and _showing(win):
                found.append(win)
    return found


def descendants(acc, role):
    """Every showing descendant of acc with the given role, in tree order."""
    found = []
    for child in _children(acc):
        if not _showing(child):
            continue
        if _role(child) == role:
            found.append(child)
        found.extend(descendants(child, role))
    return found


def wait_for(what, find, timeout):
    """Polls find() until it returns something true, or raises NotFound."""
    deadline = time.monotonic() + timeout
    while True:
        result = find()
        if result:
            return result
        if time.monotonic() > deadline:
            raise NotFound(what)
        time.sleep(0.1)


def window(title, role, timeout):
    return wait_for("window '%s'%s" % (title, " (%s)" % role if role else ""),
                    lambda: (windows(title, role) or [None])[0], timeout)


def names(title, role, kind, timeout):
    """The names of the window's controls of one kind, once it has any."""
    win = window(title, role, timeout)
    return wait_for("%s in '%s'" % (kind, title), lambda: [c.name for c in descendants(win, kind)], timeout)


def click(acc):
    """A real left click in the middle of the control, where the bus says it is."""
    box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if box.width <= 0 or box.height <= 0:
        raise NotFound("'%s' has no place on the screen" % acc.name)
    x, y = box.x + box.width // 2, box.y + box.height // 2
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)
    time.sleep(0.1)
    subprocess.run(["xdotool", "click", "1"], check=True)


def press(title, role, button, timeout, kind="push button"):
    win = window(title, role, timeout)
    click(wait_for("%s '%s' in '%s'" % (kind, button, title),
                   lambda: next((b for b in descendants(win, kind) if b.name == button), None), timeout))


def texts(title, role, timeout):
    """The whole text of each of the window's text boxes."""
    win = window(title, role, timeout)
    boxes = wait_for("text boxes in '%s'" % title, lambda: descendants(win, "text"), timeout)
    found = []
    for box in boxes:
        try:
            text = box.queryText()
            found.append(text.getText(0, text.characterCount))
        except NotImplementedError:
            pass
    return found


def _menu_item(caption):
    for app in _children(pyatspi.Registry.getDesktop(0)):
        for win in _children(app):
            for item in descendants(win, "menu item"):
                box = item.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                if item.name == caption and box.width > 0 and box.height > 0:
                    return item
    return None


def menu(captions, timeout):
    """Opens each menu of the path in turn and clicks its last command."""
    for caption in captions:
        click(wait_for("menu item '%s'" % caption, lambda: _menu_item(caption), timeout))
        time.sleep(0.2)  # the menu opens


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["buttons", "labels", "items", "names", "text", "press", "click", "menu"])
    parser.add_argument("names", nargs="+")
    parser.add_argument("--role")
    parser.add_argument("--kind")
    parser.add_argument("--timeout", type=float, default=10)
    args = parser.parse_args(argv)
    try:
        if args.command in ("buttons", "labels", "items"):
            kind = {"buttons": "push button", "labels": "label", "items": "list item"}[args.command]
            print("\n".join(names(args.names[0], args.role, kind, args.timeout)))
        elif args.command == "names":
            if not args.kind:
                parser.error("names needs --kind")
            print("\n".join(names(args.names[0], args.role, args.kind, args.timeout)))
        elif args.command == "text":
            print("\n".join(texts(args.names[0], args.role, args.timeout)))
        elif args.command in ("press", "click"):
            if len(args.names) != 2:
                parser.error("%s needs TITLE and NAME" % args.command)
            if args.command == "click" and not args.kind:
                parser.error("click needs --kind")
            press(args.names[0], args.role, args.names[1], args.timeout, args.kind or "push button")
        else:
            menu(args.names, args.timeout)
    except NotFound as missing:
        print("atspi.py: not found: %s" % missing, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
