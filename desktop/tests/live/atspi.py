#!/usr/bin/python3
"""Finds a control of the program's pages through AT-SPI, as a person using assistive technology would.

  atspi.py center ROLES NAME  prints the centre of the first showing control with one of the roles
                              (a comma-separated list) and that name
  atspi.py focused            prints the name of the innermost focused control
  atspi.py dump               prints every showing control's role, name and extents
  atspi.py states ROLES NAME  prints the states of the first showing control with one of the roles and that name
  atspi.py text               prints the text every showing node holds, one node a line
  atspi.py within TITLE        prints the role, name and text of every node in the window with that
                              title, showing or not (a newly mapped window's containers can lack the
                              showing state for a while, which hides its page from the other modes)
  atspi.py document TITLE      like within, for the page whose document has that title (windows of
                              one program can share a title; their pages' titles differ)
  atspi.py options NAME        prints the name of every option of the first list (combo box) with that
                              name, showing or not, one a line: what an assistive tool offers of it
  atspi.py press ROLES NAME    does the default action of the first such control in any window, showing
                              or not (a screen reader's "activate", for a control scrolled out of view)
  atspi.py wait ROLES NAME S  waits up to S seconds for such a control, looking again at once, for
                              states that last only a moment
  atspi.py waittext REGEX S   waits up to S seconds, looking again at once, for a showing node whose
                              text matches; prints that text
  atspi.py extents REGEX      prints "x y width height" (screen pixels) of the first showing node whose
                              text matches
  atspi.py focus              prints what `focused` prints, asking each page for its focused nodes
                              alone (a quicker look than a walk through every showing node)
  atspi.py textof ROLES NAME   prints the text of the first showing control with one of the roles and
                              that name (what a field holds), asking the pages by role
  atspi.py steadybox ROLES NAME S  prints what `box` prints once two looks a tenth of a second apart
                              find the control in the same place, looking for up to S seconds (a
                              page still laying out moves it); one process for all the looks
  atspi.py tab COUNT [NAME]   presses Tab up to COUNT times, as `focused` printing the focused
                              control's name after each press once the focus has moved; with NAME it
                              stops where that control has the focus (looked at before the first press
                              too), and exits 1 when it never gets there; without, it stops once the
                              first name comes back after more than five presses (a round of the page).
                              One process for the whole walk, each look asking a page once for its
                              focused node, where a `focused` a press walks every showing node.
With ATSPI_WINDOW set, only the windows with that title are looked through: a quicker look, for
states that last less than a walk through every window takes on a busy machine.
Exits 1 when nothing matches.
"""
import os
import re
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node, depth=0, into=lambda node: True):
    """Every node under `node`, depth first; `into` (asked once the node has been handed out) says
    whether to go through its children."""
    if node is None or depth > 60:
        return
    yield node
    if not into(node):
        return
    try:
        count = node.get_child_count()
    except Exception:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        yield from walk(child, depth + 1, into)


def showing(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.SHOWING)
    except Exception:
        return False


def windows():
    desktop = Atspi.get_desktop(0)
    only = os.environ.get("ATSPI_WINDOW")
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        if only is None:
            yield app
            continue
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            if window is not None and window.get_name() == only:
                yield window


def on_screen(node, e):
    """Whether a node's centre lies inside its window (a node scrolled out of its page keeps a place
    outside it)."""
    top = node
    try:
        while top.get_parent() is not None and top.get_parent().get_role_name() != "application":
            top = top.get_parent()
        w = top.get_extents(Atspi.CoordType.SCREEN)
    except Exception:
        return True
    if w.width <= 0 or w.height <= 0:
        return True
    cx, cy = e.x + e.width // 2, e.y + e.height // 2
    return w.x <= cx < w.x + w.width and w.y <= cy < w.y + w.height


def matches_document(node, name):
    """A page by its title; the studio's page also by its address, since its picture editor takes the
    program's plain name as its title, which home has too."""
    if name != "Vestrolux Studio":
        return node.get_name() == name
    try:
        address = node.get_document_attribute_value("URI") or ""
    except Exception:
        address = ""
    if address:
        return "/windows/" not in address
    return node.get_name() == name


ROLES = {Atspi.role_get_name(Atspi.Role(i)): Atspi.Role(i) for i in range(1, int(Atspi.Role.LAST_DEFINED))}


def showing_in_page(document, roles):
    """The showing nodes of a page in one request to it (its collection), in the page's order: walking
    a page node by node costs several round trips a node, seconds for a studio page on a busy machine.
    None when the page cannot answer so."""
    try:
        wanted = [ROLES[r] for r in roles] if roles and all(r in ROLES for r in roles) else []
        rule = Atspi.MatchRule.new(
            Atspi.StateSet.new([Atspi.StateType.SHOWING]), Atspi.CollectionMatchType.ALL,
            {}, Atspi.CollectionMatchType.NONE,
            wanted, Atspi.CollectionMatchType.ANY if wanted else Atspi.CollectionMatchType.NONE,
            [], Atspi.CollectionMatchType.NONE, False)
        return document.get_collection_iface().get_matches(rule, Atspi.CollectionSortOrder.CANONICAL, 0, True)
    except Exception:
        return None


def focused_in_page(document):
    """The showing, focused nodes of a page in one request to it; None when it cannot answer so."""
    try:
        rule = Atspi.MatchRule.new(
            Atspi.StateSet.new([Atspi.StateType.SHOWING, Atspi.StateType.FOCUSED]), Atspi.CollectionMatchType.ALL,
            {}, Atspi.CollectionMatchType.NONE, [], Atspi.CollectionMatchType.NONE,
            [], Atspi.CollectionMatchType.NONE, False)
        return document.get_collection_iface().get_matches(rule, Atspi.CollectionSortOrder.CANONICAL, 0, True)
    except Exception:
        return None


OUTER_ROLES = ("frame", "document web", "application")


def innermost_focused():
    """What `focused` names, found as it finds it (the last focused showing node that is not a window,
    a page or the program), with each page asked only for its focused nodes."""
    found = None
    asked = set()
    for top in windows():
        for node in walk(top, into=lambda node: node not in asked):
            try:
                role = node.get_role_name()
            except Exception:
                continue
            if role == "document web":
                inner = focused_in_page(node)
                if inner is not None:
                    asked.add(node)
                    for each in inner:
                        try:
                            if each.get_role_name() not in OUTER_ROLES:
                                found = each
                        except Exception:
                            continue
                    continue
            try:
                if role not in OUTER_ROLES and showing(node) and node.get_state_set().contains(Atspi.StateType.FOCUSED):
                    found = node
            except Exception:
                continue
    return found


def focus_key(node):
    """What tells one focused control from the next: its role, name and place."""
    if node is None:
        return None
    try:
        e = node.get_extents(Atspi.CoordType.SCREEN)
        return (node.get_role_name(), node.get_name(), e.x, e.y, e.width, e.height)
    except Exception:
        return None


def tab_through(count, name=None, settle=2.0):
    """Presses Tab up to `count` times; see the usage. After a press the focus is looked at again until
    it has moved (or `settle` seconds have passed: a press that leaves it where it was)."""
    node = innermost_focused()
    if name is not None and node is not None and node.get_name() == name:
        print(name)
        return 0
    names = []
    for _ in range(count):
        before = focus_key(node)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Tab"], check=False)
        deadline = time.monotonic() + settle
        while True:
            node = innermost_focused()
            if focus_key(node) != before or time.monotonic() >= deadline:
                break
            time.sleep(0.02)
        current = "" if node is None else node.get_name()
        print(current, flush=True)
        names.append(current)
        if name is not None and current == name:
            return 0
        if name is None and len(names) > 5 and current == names[0]:
            return 0
    return 1 if name is not None else 0


def controls(roles=None):
    """Every showing node; with roles, at least every showing node with one of them (callers still
    check the role): the program's own windows are walked, each page is asked at once."""
    asked = set()  # pages answered in one request: their nodes are not walked
    for top in windows():
        for node in walk(top, into=lambda node: node not in asked):
            try:
                role = node.get_role_name()
            except Exception:
                # A node of a web process that has ended (a page closed and opened again) stays in
                # its window's tree for a while, and every question to it fails: it shows nothing.
                continue
            if role == "document web":
                found = showing_in_page(node, roles)
                if found is not None:
                    asked.add(node)
                    if showing(node):
                        yield node
                    yield from found
                    continue
            if showing(node):
                yield node


def text_of(node):
    try:
        iface = node.get_text_iface()
        return "" if iface is None else iface.get_text(0, iface.get_character_count())
    except Exception:
        return ""


def texts_of_nodes():
    for node in controls():
        try:
            text = node.get_text_iface()
            if text is not None:
                yield node, text.get_text(0, text.get_character_count())
        except Exception:
            continue


def texts():
    for _, text in texts_of_nodes():
        yield text


def box_of(roles, name):
    """(x, y, width, height) on the screen of the first showing control with one of the roles and
    that name that has a size, or None."""
    for node in controls(roles):
        if node.get_role_name() in roles and node.get_name() == name:
            e = node.get_extents(Atspi.CoordType.SCREEN)
            if e.width > 0 and e.height > 0:
                return e.x, e.y, e.width, e.height
    return None


def main():
    if sys.argv[1] == "focused":
        # The innermost focused control: a window's frame and document hold the focus state too.
        found = None
        for node in controls():
            if node.get_state_set().contains(Atspi.StateType.FOCUSED):
                if node.get_role_name() not in ("frame", "document web", "application"):
                    found = node
        if found is None:
            return 1
        print(found.get_name())
        return 0
    if sys.argv[1] == "focus":
        node = innermost_focused()
        if node is None:
            return 1
        print(node.get_name())
        return 0
    if sys.argv[1] == "tab":
        return tab_through(int(sys.argv[2]), sys.argv[3] if len(sys.argv) > 3 else None)
    if sys.argv[1] == "dump":
        for node in controls():
            e = node.get_extents(Atspi.CoordType.SCREEN)
            print(f"{node.get_role_name()!r} {node.get_name()!r} {e.x},{e.y} {e.width}x{e.height}")
        return 0
    if sys.argv[1] == "document":
        for top in windows():
            for node in walk(top):
                if node.get_role_name() == "document web" and matches_document(node, sys.argv[2]):
                    for inner in walk(node):
                        print(f"{inner.get_role_name()!r} {inner.get_name()!r} {text_of(inner)!r}")
                    return 0
        return 1
    if sys.argv[1] == "within":
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            for j in range(app.get_child_count() if app is not None else 0):
                window = app.get_child_at_index(j)
                if window is None or window.get_name() != sys.argv[2]:
                    continue
                for node in walk(window):
                    print(f"{node.get_role_name()!r} {node.get_name()!r} {text_of(node)!r}")
                return 0
        return 1
    if sys.argv[1] == "options":
        for top in windows():
            for node in walk(top):
                if node.get_role_name() == "combo box" and node.get_name() == sys.argv[2]:
                    for inner in walk(node):
                        if inner.get_role_name() == "menu item":
                            print(inner.get_name())
                    return 0
        return 1
    if sys.argv[1] == "text":
        for text in texts():
            print(text)
        return 0
    if sys.argv[1] == "extents":
        pattern = re.compile(sys.argv[2])
        for node, text in texts_of_nodes():
            if pattern.search(text):
                e = node.get_extents(Atspi.CoordType.SCREEN)
                print(e.x, e.y, e.width, e.height)
                return 0
        return 1
    if sys.argv[1] == "waittext":
        pattern, deadline = re.compile(sys.argv[2]), time.monotonic() + float(sys.argv[3])
        while time.monotonic() < deadline:
            for text in texts():
                if pattern.search(text):
                    print(text)
                    return 0
            # A line the page has scrolled out of view (a long dialog, a side column) is brought into
            # view as a person scrolls to read it; the next look finds it showing.
            for top in windows():
                hidden = next((n for n in walk(top) if not showing(n) and pattern.search(text_of(n))), None)
                if hidden is not None:
                    try:
                        hidden.scroll_to(Atspi.ScrollType.ANYWHERE)
                    except Exception:
                        pass
                    break
        return 1
    roles, name = sys.argv[2].split(","), sys.argv[3]
    if sys.argv[1] == "press":
        for top in windows():
            for node in walk(top):
                if node.get_role_name() in roles and node.get_name() == name:
                    return 0 if node.get_action_iface().do_action(0) else 1
        return 1
    if sys.argv[1] == "states":
        for node in controls(roles):
            if node.get_role_name() in roles and node.get_name() == name:
                states = node.get_state_set().get_states()
                print(" ".join(Atspi.StateType(s).value_nick for s in states))
                return 0
        return 1
    if sys.argv[1] == "textof":
        for node in controls(roles):
            if node.get_role_name() in roles and node.get_name() == name:
                print(text_of(node))
                return 0
        return 1
    if sys.argv[1] == "box":
        found = box_of(roles, name)
        if found is None:
            return 1
        print(*found)
        return 0
    if sys.argv[1] == "steadybox":
        deadline, seen = time.monotonic() + float(sys.argv[4]), None
        while time.monotonic() < deadline:
            found = box_of(roles, name)
            if found is not None and found == seen:
                print(*found)
                return 0
            seen = found
            time.sleep(0.1)
        return 1
    if sys.argv[1] == "wait":
        deadline = time.monotonic() + float(sys.argv[4])
        while time.monotonic() < deadline:
            if any(n.get_role_name() in roles and n.get_name() == name for n in controls(roles)):
                return 0
        return 1
    hidden = None
    for node in controls(roles):
        if node.get_role_name() in roles and node.get_name() == name:
            e = node.get_extents(Atspi.CoordType.SCREEN)
            if e.width > 0 and e.height > 0:
                if on_screen(node, e):
                    print(e.x + e.width // 2, e.y + e.height // 2)
                    return 0
                hidden = hidden or node
    # A control the page has scrolled out of view (a long side column, a panel below the fold) is
    # brought into view as a person would scroll to it; the caller reads its place again next time.
    if hidden is None:
        hidden = next((n for top in windows() for n in walk(top)
                       if n.get_role_name() in roles and n.get_name() == name), None)
    if hidden is not None:
        try:
            hidden.scroll_to(Atspi.ScrollType.ANYWHERE)
        except Exception:
            pass
    return 1


if __name__ == "__main__":
    sys.exit(main())
